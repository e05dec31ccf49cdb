#pragma once
// The Lua state scene scripts run in, and the walls around it.
//
// - Libraries: the base library without dofile, loadfile, collectgarbage and newproxy, with
//   loadstring and load refusing binary chunks, print writing to the log and xpcall calling
//   its handler after the error has unwound; string without dump; table; math; os with
//   time, clock and date only; coroutine. No io, package, debug or require.
// - Time: a count hook charges every call from the host with the instructions it runs; past
//   the budget it raises an error, and keeps raising at every instruction until the host's
//   call returns, so a script's own pcall cannot swallow the stop.
// - Memory: the allocator refuses to grow the state beyond its limit; every host-side
//   operation on the state runs under lua_cpcall, so running out of memory is an ordinary
//   error and never reaches the panic handler.
// - Isolation: each playable object has its own table of globals, filled from a template
//   with copies of the library tables. getfenv and setfenv never hand out or install the
//   state's real globals or another object's environment, and the string metatable is
//   hidden, so no environment reaches another.
//
// Nothing here is thread-safe: the script engine serialises every use.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct lua_State;
struct KrtLuaVariant;
class KRT_IPlayableObject;
typedef int (*lua_CFunction)(lua_State*);

class KRT_LuaSandbox {
public:
    KRT_LuaSandbox(size_t memoryLimit, uint64_t instructionLimit);
    ~KRT_LuaSandbox();
    KRT_LuaSandbox(const KRT_LuaSandbox&) = delete;
    KRT_LuaSandbox& operator=(const KRT_LuaSandbox&) = delete;

    // False when the state could not be made (no memory): every later call fails.
    bool IsOpen() const { return m_pState != nullptr; }

    // Adds a function to the template of every environment made from now on.
    bool RegisterGlobal(const char* name, lua_CFunction function);

    // Makes the object's environment current, creating it on first use. Environments of
    // objects that are gone are dropped on the way. False (with a message) on failure.
    bool SelectEnvironment(const std::shared_ptr<KRT_IPlayableObject>& object,
                           std::string& error);
    // Sets the named globals of the current environment to a function that does nothing.
    bool MakeEmptyFunctions(const std::vector<const char*>& names, std::string& error);
    // Compiles the text (once per distinct text) and runs it in the current environment,
    // after making the globals of emptyFirst empty functions.
    bool RunScript(const std::string& source, std::string& error,
                   const std::vector<const char*>* emptyFirst = nullptr);
    // Calls the global of the current environment with the arguments; a global that is not
    // a function fails like Lua's own call does.
    bool CallGlobal(const char* name, const std::vector<KrtLuaVariant>& args, std::string& error);

    // For the library wrappers, which run inside a script.
    int CurrentEnvironmentRef() const { return m_iCurrentEnvRef; }
    int TemplateRef() const { return m_iTemplateRef; }
    int EnvironmentSetRef() const { return m_iEnvSetRef; }
    int EmptyFunctionRef() const { return m_iEmptyFunctionRef; }
    size_t MemoryLimit() const { return m_uiMemoryLimit; }

    void SetInstructionLimit(uint64_t instructions) { m_uiInstructionLimit = instructions; }
    void SetMemoryLimit(size_t bytes) { m_uiMemoryLimit = bytes; }
    size_t GetMemoryInUse() const { return m_uiBytes; }
    size_t GetCachedScriptCount() const { return m_cache.size(); }

    // The text that replaces an error object that is not a string.
    static constexpr const char* kNonStringError = "script error (the error object is not a string)";
    static constexpr const char* kMemoryLimitNote =
        "script globals dropped: they held most of the script memory";
    static constexpr const char* kInstructionLimitError = "script stopped: instruction limit reached";

    // One protected step: what it needs and gives back.
    struct Call;

private:
    struct CachedChunk {
        int ref;
        std::list<std::string>::iterator lru;
    };
    struct Environment {
        std::weak_ptr<KRT_IPlayableObject> owner;
        int ref;
    };

    static void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* L, struct lua_Debug* ar);
    static int ProtectedEntry(lua_State* L);

    // Runs call.step under lua_cpcall with the budget armed; false with call.error set when
    // it failed.
    bool Protected(Call& call);
    void BeginBudget();
    void EndBudget();
    static void LogStop();

    // The chunk function of the source on the stack top (compiled or from the cache).
    static int PushChunk(lua_State* L, KRT_LuaSandbox& self, const std::string& source);
    void EvictChunks(size_t incoming);
    void DropExpiredEnvironments();
    void DropCurrentEnvironment();
    // Clean-up after a script ran with that status.
    void AfterRun(int status);
    static std::string ErrorText(lua_State* L, int index);

    lua_State* m_pState = nullptr;
    size_t m_uiBytes = 0;
    size_t m_uiMemoryLimit;
    uint64_t m_uiInstructionLimit;
    uint64_t m_uiInstructionsUsed = 0;
    bool m_bStopped = false;

    // Registry references (LUA_NOREF is -2): the template every environment is copied from,
    // the weak-keyed set of every environment, the current environment.
    int m_iTemplateRef = -2;
    int m_iEnvSetRef = -2;
    int m_iEmptyFunctionRef = -2;
    int m_iCurrentEnvRef = -2;
    std::map<const KRT_IPlayableObject*, Environment> m_environments;

    std::unordered_map<std::string, CachedChunk> m_cache;
    std::list<std::string> m_lru; // most recently used first
    size_t m_uiCachedBytes = 0;
};
