#pragma once
// The Lua states scene scripts run in, and the walls around them.
//
// - Isolation: every playable object has a Lua state of its own, made on its first script
//   and closed once the object is gone. A scene's globals are its state's globals, so no
//   function a script can hold, however it was kept, runs with another table of globals;
//   nothing (tables, the string metatable, compiled chunks) is shared between scenes.
// - Libraries: KRT_LuaSceneLibraries (no io, package, debug or require; bounded pattern
//   matching and table functions).
// - Time: a count hook charges every call from the host with the instructions it runs once
//   the call has used countAfter of its processor time (before that the call runs at a bare
//   state's speed, and the time it may take so is bounded), and every C function a script
//   reaches is charged for its work from the start (KRT_LuaChargedCalls, lua_budget); past
//   the budget the script is stopped: the error is raised again at every
//   instruction and by every pcall, xpcall and coroutine.resume until the host's call returns.
//   The call's processor time is the watchdog's (KRT_ScriptWatchdog, one for all scenes): it
//   raises the call's flag and arms the hook for the next instruction once the time is up,
//   and the hook, every charge and the loops in C look at that flag, never at a clock. So
//   what keeping the limits costs does not grow with what a state holds.
// - Memory: each scene's allocator refuses to grow its state beyond the memory limit. A scene
//   that ran out of memory, or keeps most of its limit between calls, loses its state (its
//   memory is given back at once). All scenes together keep at most kScenesAtFullMemory
//   limits: before a scene runs, the largest others are closed until its whole limit fits.
//   Every host-side operation on a state runs under lua_cpcall, so running out of memory is
//   an ordinary error and never reaches the panic handler.
//
// Nothing here is thread-safe: the script engine serialises every use.
#include "KRT_ScriptWatchdog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
struct KrtLuaVariant;
class KRT_IPlayableObject;
typedef int (*lua_CFunction)(lua_State*);

class KRT_LuaSandbox {
public:
    static constexpr size_t kScenesAtFullMemory = 4;

    // The watchdog outlives the sandbox.
    KRT_LuaSandbox(KRT_ScriptWatchdog& watchdog, size_t memoryLimit, uint64_t instructionLimit,
                   std::chrono::nanoseconds timeLimit, std::chrono::nanoseconds countAfter);
    ~KRT_LuaSandbox();
    KRT_LuaSandbox(const KRT_LuaSandbox&) = delete;
    KRT_LuaSandbox& operator=(const KRT_LuaSandbox&) = delete;

    // Adds a function to the globals of every scene's state.
    void RegisterGlobal(const char* name, lua_CFunction function);

    // Makes the object's state current, creating it on first use. States of objects that
    // are gone are closed on the way. False (with a message) on failure.
    bool SelectEnvironment(const std::shared_ptr<KRT_IPlayableObject>& object, std::string& error);
    // Sets the named globals of the current state to a function that does nothing.
    bool MakeEmptyFunctions(const std::vector<const char*>& names, std::string& error);
    // Compiles the text (once per distinct text and scene) and runs it in the current
    // state, after making the globals of emptyFirst empty functions.
    bool RunScript(const std::string& source, std::string& error,
                   const std::vector<const char*>* emptyFirst = nullptr);
    // Calls the global of the current state with the arguments; a global that is not a
    // function fails like Lua's own call does.
    bool CallGlobal(const char* name, const std::vector<KrtLuaVariant>& args, std::string& error);
    // Closes the states of objects that are gone.
    void DropExpiredScenes();

    void SetInstructionLimit(uint64_t instructions) { m_uiInstructionLimit = instructions; }
    void SetMemoryLimit(size_t bytes) { m_uiMemoryLimit = bytes; }
    void SetTimeLimit(std::chrono::nanoseconds processorTime) { m_timeLimit = processorTime; }
    // Calls from now on stop at this time on the watchdog's clock too, whatever processor
    // time they used: the end of the frame's share of the scene the script runs for
    // (KRT_ScriptWatchdog::Clock::time_point::max() for none).
    void SetCallDeadline(KRT_ScriptWatchdog::Clock::time_point deadline) {
        m_callDeadline = deadline;
    }
    // Bytes held by every scene's state.
    size_t GetMemoryInUse() const { return m_uiBytes; }

    // The budget of the running call, for library functions (see KRT_LuaBudget.h).
    static uint64_t InstructionsLeft(lua_State* L);
    static void ChargeInstructions(lua_State* L, uint64_t count);
    static void RaiseIfStopped(lua_State* L);
    static void CheckTime(lua_State* L);
    static bool OutOfTime(lua_State* L);
    static size_t MemoryLimitOf(lua_State* L);
    static void SwitchTo(lua_State* thread);

    // The text that replaces an error object that is not a string.
    static constexpr const char* kNonStringError =
        "script error (the error object is not a string)";
    static constexpr const char* kMemoryLimitNote =
        "script globals dropped: they held most of the script memory";
    static constexpr const char* kSharedMemoryNote =
        "script globals of another scene dropped: the scenes' scripts held too much memory";
    static constexpr const char* kInstructionLimitError =
        "script stopped: instruction limit reached";
    static constexpr const char* kTimeLimitError = "script stopped: time limit reached";

    // One scene's state; one protected step on it.
    struct Scene;
    struct Call;

private:
    using SceneMap = std::map<const KRT_IPlayableObject*, std::unique_ptr<Scene>>;

    static void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* L, struct lua_Debug* ar);
    // The scene whose thread L runs instructions (in the count hook), with L recorded as its
    // running thread.
    static Scene& Running(lua_State* L);
    // Makes thread the scene's running thread, the one the watchdog arms.
    static void Watch(Scene& scene, lua_State* thread);
    static int ProtectedEntry(lua_State* L);
    // Whether the running call is stopped, past its budget or out of time.
    bool MustStop() const {
        return m_stopReason != nullptr || m_uiInstructionsUsed > m_uiInstructionLimit ||
               m_call.OutOfTime();
    }
    [[noreturn]] static void Stop(lua_State* L);

    // Runs call.step on the scene's state under lua_cpcall with a fresh budget; false with
    // call.error set when it failed.
    bool Protected(Scene& scene, Call& call);
    std::unique_ptr<Scene> OpenScene(const std::shared_ptr<KRT_IPlayableObject>& object,
                                     std::string& error);
    void Drop(SceneMap::iterator scene);
    void DropCurrent();
    // Closes the largest other scenes until the running one's whole limit fits.
    void MakeRoomFor(const Scene& running);
    // Clean-up after a script ran with that status.
    void AfterRun(int status);

    KRT_ScriptWatchdog& m_watchdog;
    // The running call, as the watchdog sees it.
    KRT_ScriptWatchdog::Call m_call;
    size_t m_uiMemoryLimit;
    uint64_t m_uiInstructionLimit;
    uint64_t m_uiInstructionsUsed = 0;
    std::chrono::nanoseconds m_timeLimit;
    KRT_ScriptWatchdog::Clock::time_point m_callDeadline =
        KRT_ScriptWatchdog::Clock::time_point::max();
    // Processor time a call runs before its instructions are counted.
    std::chrono::nanoseconds m_countAfter;
    // Why the running call was stopped (null while it was not).
    const char* m_stopReason = nullptr;
    size_t m_uiBytes = 0;
    std::vector<std::pair<const char*, lua_CFunction>> m_hostFunctions;
    SceneMap m_scenes;
    Scene* m_pCurrent = nullptr;
};
