#pragma once
// The scene-script engine of the process, made and deleted by the engine runtime. It holds
// one Lua state in which the scripts of interactive containers and script tags run, binds
// each run to a playable object, station and channel, calls the scripts' mouse handlers and
// serves the host functions ("quelm_...") that scripts call.
//
// Scripts come from packages and are hostile. They run in a sandbox (KRT_LuaSandbox): a
// reduced library, an instruction budget per call, a memory ceiling, and a Lua state of its
// own per playable object, so one scene can neither reach another scene's globals or memory
// nor the host beyond the host functions.
//
// Every operation takes the engine's lock; a call made from inside a running script (a host
// function that comes back here) is refused rather than deadlocking.
#include "KRTSingleton.h"
#include "KRT_Lock.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class KRT_IPlayableObject;
class KRT_LuaSandbox;
class KRT_ScriptWatchdog;

// One argument of CallLuaFunction.
struct KrtLuaVariant {
    enum Type : int {
        BOOLEAN = 1,
        INTEGER = 2,
        NUMBER = 3,
        STRING = 4, // a zero-terminated narrow (UTF-8) string
        LIGHTUSERDATA = 5,
    };
    int type = 0; // any other type is passed as nil
    union {
        bool b;
        int i;
        double d;
        const char* s;
        void* p;
    } value{};
};

class KRT_ScriptEngine : public KRT_Singleton<KRT_ScriptEngine> {
public:
    static const std::vector<KrtLuaVariant> EMPTY_ARG_LIST;

    // Instructions one host call may run before the script is stopped.
    static constexpr uint64_t kDefaultInstructionLimit = 10'000'000;
    // Bytes one scene's Lua state may hold, compiled-script cache included (all scenes
    // together hold at most a few times this).
    static constexpr size_t kDefaultMemoryLimit = size_t{32} << 20;
    // Processor time one host call may take: a backstop for work that no instruction
    // counts (copying and comparing whole strings), far above what the instruction limit
    // allows ordinary scripts.
    static constexpr std::chrono::nanoseconds kDefaultTimeLimit = std::chrono::seconds(2);
    // Processor time a host call runs before its instructions are counted. Counting makes a
    // plain loop about a fifth slower, and most calls end sooner; this is about the time
    // the instruction limit allows at plain speed, so a call the limit stops has run for at
    // most this plus the limit.
    static constexpr std::chrono::nanoseconds kCountInstructionsAfter =
        std::chrono::milliseconds(20);

    KRT_ScriptEngine();
    ~KRT_ScriptEngine();
    KRT_ScriptEngine(const KRT_ScriptEngine&) = delete;
    KRT_ScriptEngine& operator=(const KRT_ScriptEngine&) = delete;

    // Makes the sixteen host functions globals of every script environment; 1.
    int InitKRTScriptFunctions();
    // Binds the script to the object, station and channel and runs it in the object's
    // environment; 1 when it compiled and ran, 0 otherwise (the reason is logged, code 700).
    int ExecuteScript(const std::wstring& script, std::shared_ptr<KRT_IPlayableObject> object,
                      uint32_t stationId, uint32_t channelId);
    // Calls the global of that name of the current object's environment; 1. A failing
    // handler is logged (code 700).
    int CallLuaFunction(const char* name, const std::vector<KrtLuaVariant>& args,
                        const std::wstring& interactiveName);
    // Redefines the seven mouse handlers of the current environment as empty functions; 1.
    int ClearFunction();
    // Forgets the playable object the last script belonged to, and closes the script states
    // of objects that are gone.
    void Release();

    // The binding the host functions act on.
    std::shared_ptr<KRT_IPlayableObject> GetCurrentObject() const;
    uint32_t GetCurrentStation() const { return m_uiCurrentStation; }
    uint32_t GetCurrentChannel() const { return m_uiCurrentChannel; }
    const std::wstring& GetCurrentInteractiveName() const { return m_wsCurrentInteractiveName; }

    // Limits of the sandbox (the memory limit is per scene); a limit of 0 keeps the
    // current one.
    void SetInstructionLimit(uint64_t instructions);
    void SetMemoryLimit(size_t bytes);
    void SetTimeLimit(std::chrono::nanoseconds processorTime);
    // Bytes held by the scripts of every scene.
    size_t GetMemoryInUse();

private:
    // True when this thread already runs a script: the call is refused and logged.
    bool Reentered(const char* what);
    void LogFailure(const std::string& message);

    KRT_Lock m_lock;
    std::atomic<std::thread::id> m_runningThread{};
    std::wstring m_wsCurrentInteractiveName;
    // The last script run and its UTF-8 text: an object runs the same script at every event.
    std::wstring m_wsLastScript;
    std::string m_lastScriptSource;
    // Holds every scene's calls to the time limit; made before the sandbox, gone after it.
    std::unique_ptr<KRT_ScriptWatchdog> m_pWatchdog;
    std::unique_ptr<KRT_LuaSandbox> m_pSandbox;
    std::shared_ptr<KRT_IPlayableObject> m_spCurrentObject;
    uint32_t m_uiCurrentStation = 0;
    uint32_t m_uiCurrentChannel = 0;
};
