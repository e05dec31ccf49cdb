// The script engine's operations: binding a script to a playable object, running it and
// calling its handlers. The state and its walls are KRT_LuaSandbox; the host functions are
// KRT_LuaHostFunctions.
#include "script/KRT_ScriptEngine.h"

#include "KRT_LuaHostFunctions.h"
#include "KRT_LuaSandbox.h"
#include "KRT_ScriptWatchdog.h"

#include "KRTError.h"
#include "UtfConverter.h"
#include "playback/KRT_IPlayableObject.h"
#include "scene/KRT_FrameTime.h"

#include <algorithm>

const std::vector<KrtLuaVariant> KRT_ScriptEngine::EMPTY_ARG_LIST;

namespace script_engine {

// The handlers the engine calls. Each script run starts with all seven empty, so that a
// handler a script does not define never runs one left over from an earlier script.
const std::vector<const char*> kHandlerNames = {
    "OnLMouseUp",   "OnLMouseDown", "OnRMouseUp",  "OnRMouseDown",
    "OnMouseEnter", "OnMouseLeave", "OnMouseMove",
};

// Marks this thread as the one running a script for as long as it lives.
class RunningThread {
public:
    explicit RunningThread(std::atomic<std::thread::id>& slot) : m_slot(slot) {
        m_slot.store(std::this_thread::get_id());
    }
    ~RunningThread() { m_slot.store(std::thread::id()); }
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;

private:
    std::atomic<std::thread::id>& m_slot;
};

// The scripts a scene runs in a frame share the scene's time of that frame: a call ends at
// the latest when the time left below the scene's cap has passed on the clock (one look at
// the clock), however little processor time it used meanwhile (a busy machine, a wait inside
// a host call), and none is made once it is spent. Outside any scene's work a call has its
// own limit alone.
class FrameTimeCap {
public:
    explicit FrameTimeCap(KRT_LuaSandbox& sandbox)
        : m_sandbox(sandbox), m_pFrameTime(KRT_FrameTime::Current()) {
        if (m_pFrameTime) {
            const std::chrono::nanoseconds left = m_pFrameTime->Left(L"scripts");
            m_bAllowed = left > std::chrono::nanoseconds::zero();
            m_sandbox.SetCallDeadline(KRT_ScriptWatchdog::Clock::now() + left);
        }
    }
    ~FrameTimeCap() {
        if (!m_pFrameTime)
            return;
        m_sandbox.SetCallDeadline(KRT_ScriptWatchdog::Clock::time_point::max());
    }
    FrameTimeCap(const FrameTimeCap&) = delete;
    FrameTimeCap& operator=(const FrameTimeCap&) = delete;

    bool Allowed() const { return m_bAllowed; }

private:
    KRT_LuaSandbox& m_sandbox;
    KRT_FrameTime* const m_pFrameTime;
    bool m_bAllowed = true;
};

} // namespace script_engine

KRT_ScriptEngine::KRT_ScriptEngine()
    : m_pWatchdog(std::make_unique<KRT_ScriptWatchdog>()),
      m_pSandbox(std::make_unique<KRT_LuaSandbox>(*m_pWatchdog, kDefaultMemoryLimit,
                                                 kDefaultInstructionLimit, kDefaultTimeLimit,
                                                 kCountInstructionsAfter)) {
    InitKRTScriptFunctions();
}

KRT_ScriptEngine::~KRT_ScriptEngine() = default;

int KRT_ScriptEngine::InitKRTScriptFunctions() {
    KRT_LockGuard guard(m_lock);
    const lua_host::HostFunction* functions = lua_host::Functions();
    for (int i = 0; i < lua_host::FunctionCount(); ++i)
        m_pSandbox->RegisterGlobal(functions[i].name, functions[i].function);
    return 1;
}

void KRT_ScriptEngine::LogFailure(const std::string& message) {
    if (KRTError* error = KRTError::getSingletonPtr())
        error->SubmitLog(700, L"ScriptEngine", L"%s", UtfConverter::FromUtf8(message).c_str());
}

bool KRT_ScriptEngine::Reentered(const char* what) {
    if (m_runningThread.load() != std::this_thread::get_id())
        return false;
    LogFailure(std::string(what) + ": refused while a script runs");
    return true;
}

int KRT_ScriptEngine::ClearFunction() {
    if (Reentered("ClearFunction"))
        return 1;
    KRT_LockGuard guard(m_lock);
    script_engine::RunningThread running(m_runningThread);
    std::string error;
    if (!m_pSandbox->MakeEmptyFunctions(script_engine::kHandlerNames, error))
        LogFailure(error);
    return 1;
}

int KRT_ScriptEngine::ExecuteScript(const std::wstring& script,
                                    std::shared_ptr<KRT_IPlayableObject> object,
                                    uint32_t stationId, uint32_t channelId) {
    if (Reentered("ExecuteScript"))
        return 0;
    KRT_LockGuard guard(m_lock);
    script_engine::RunningThread running(m_runningThread);
    // Without an object nothing is bound and nothing runs; the handlers live in the
    // environment of each object, so no other object's handlers are touched.
    if (!object)
        return 0;
    std::string error;
    m_spCurrentObject = std::move(object);
    m_uiCurrentStation = stationId;
    m_uiCurrentChannel = channelId;
    if (!m_pSandbox->SelectEnvironment(m_spCurrentObject, error)) {
        LogFailure(error);
        return 0;
    }
    if (script != m_wsLastScript) {
        m_lastScriptSource = UtfConverter::ToUtf8(script);
        m_wsLastScript = script;
    }
    if (!script.empty() && m_lastScriptSource.empty()) {
        LogFailure("the script is not valid text");
        return 0;
    }
    const script_engine::FrameTimeCap cap(*m_pSandbox);
    if (!cap.Allowed())
        return 0;
    if (!m_pSandbox->RunScript(m_lastScriptSource, error, &script_engine::kHandlerNames)) {
        LogFailure(error);
        return 0;
    }
    return 1;
}

int KRT_ScriptEngine::CallLuaFunction(const char* name, const std::vector<KrtLuaVariant>& args,
                                      const std::wstring& interactiveName) {
    if (name == nullptr || Reentered("CallLuaFunction"))
        return 1;
    KRT_LockGuard guard(m_lock);
    script_engine::RunningThread running(m_runningThread);
    m_wsCurrentInteractiveName = interactiveName;
    const script_engine::FrameTimeCap cap(*m_pSandbox);
    if (!cap.Allowed())
        return 1;
    std::string error;
    if (!m_pSandbox->CallGlobal(name, args, error))
        LogFailure(error);
    return 1;
}

void KRT_ScriptEngine::Release() {
    KRT_LockGuard guard(m_lock);
    m_spCurrentObject.reset();
    // The scripts of objects that are gone give their memory back now.
    m_pSandbox->DropExpiredScenes();
}

std::shared_ptr<KRT_IPlayableObject> KRT_ScriptEngine::GetCurrentObject() const {
    // Read by the host functions, on the thread that holds the lock.
    return m_spCurrentObject;
}

void KRT_ScriptEngine::SetInstructionLimit(uint64_t instructions) {
    KRT_LockGuard guard(m_lock);
    if (instructions != 0)
        m_pSandbox->SetInstructionLimit(instructions);
}

void KRT_ScriptEngine::SetMemoryLimit(size_t bytes) {
    KRT_LockGuard guard(m_lock);
    if (bytes != 0)
        m_pSandbox->SetMemoryLimit(bytes);
}

void KRT_ScriptEngine::SetTimeLimit(std::chrono::nanoseconds processorTime) {
    KRT_LockGuard guard(m_lock);
    if (processorTime.count() != 0)
        m_pSandbox->SetTimeLimit(processorTime);
}

size_t KRT_ScriptEngine::GetMemoryInUse() {
    KRT_LockGuard guard(m_lock);
    return m_pSandbox->GetMemoryInUse();
}

