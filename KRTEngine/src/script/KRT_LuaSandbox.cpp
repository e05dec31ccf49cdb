// Lua raises errors with longjmp. Every function below that may be left by an error (the
// steps run under lua_cpcall, the hook, the budget functions) keeps no C++ object with a
// destructor alive while it calls Lua; C++ containers are touched only outside them.
#include "KRT_LuaSandbox.h"

#include "KRT_LuaBudget.h"
#include "KRT_LuaChargedCalls.h"
#include "KRT_LuaChunkLoader.h"
#include "KRT_LuaSceneLibraries.h"

#include "KRTAssert.h"
#include "script/KRT_ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lua_sandbox {

// Instructions between two calls of the count hook, whatever the state holds: the hook keeps
// the instruction budget. A single instruction can copy or compare texts as long as the state
// holds, which no count of instructions sees: the time limit stops that, through the watchdog,
// which arms the hook to come at the next instruction once the call's time is up.
constexpr int kHookStep = 10000;

// At most this many compiled scripts stay cached per scene, and their texts take at most
// this share of the memory limit; a full cache starts again empty.
constexpr size_t kMaxCachedScripts = 256;
constexpr size_t kCacheShareOfMemory = 4;
// A scene past half its memory limit after a call is collected once it grew by this share
// of the limit since its last collection.
constexpr size_t kGrowthBeforeCollecting = 8;

void AssignNoexcept(std::string& out, const char* text, size_t length) noexcept {
    try {
        out.assign(text, length);
    } catch (...) {
        out.clear();
    }
}

void LogNote(const char* text) noexcept {
    lua_scene_libraries::LogLine(text, std::strlen(text));
}

[[noreturn]] int Panic(lua_State*) {
    // Every host-side use of a state is protected: reaching here is a programming error.
    ::KRTPlatform::AssertionFailed("unprotected Lua error", __FILE__, __LINE__);
}

int EmptyFunction(lua_State*) {
    return 0;
}

} // namespace lua_sandbox

struct KRT_LuaSandbox::Scene {
    explicit Scene(KRT_LuaSandbox& owner) : sandbox(owner) {}
    ~Scene() {
        if (L != nullptr)
            lua_close(L); // gives every byte back through Allocate
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    KRT_LuaSandbox& sandbox;
    std::weak_ptr<KRT_IPlayableObject> owner;
    lua_State* L = nullptr;
    size_t bytes = 0;
    // Registry references: the empty handler; the table of compiled scripts by text.
    int emptyFunctionRef = LUA_NOREF;
    int cacheRef = LUA_NOREF;
    size_t cachedScripts = 0;
    size_t cachedBytes = 0;
    // What the state held after its last collection between calls.
    size_t bytesCollected = 0;
    // The thread running the scene's code during a call (null between calls).
    lua_State* running = nullptr;
};

// What one protected step needs and gives back.
struct KRT_LuaSandbox::Call {
    Call(Scene& on, int (*function)(lua_State*, Call&)) : scene(on), step(function) {}

    Scene& scene;
    int (*step)(lua_State*, Call&);
    const std::string* source = nullptr;
    const char* name = nullptr;
    const std::vector<KrtLuaVariant>* args = nullptr;
    const std::vector<const char*>* emptyFirst = nullptr; // globals made empty functions first
    const std::vector<std::pair<const char*, lua_CFunction>>* functions = nullptr;
    int scriptStatus = 0; // status of the script's own run
    std::string error;
};

namespace lua_sandbox {

KRT_LuaSandbox::Scene& SceneOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<KRT_LuaSandbox::Scene*>(ud);
}

// The error object on the stack top as text; the step runs protected, so converting a
// number may allocate.
void TakeError(lua_State* L, KRT_LuaSandbox::Call& call) {
    size_t length = 0;
    const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
    if (text == nullptr)
        AssignNoexcept(call.error, KRT_LuaSandbox::kNonStringError,
                       std::strlen(KRT_LuaSandbox::kNonStringError));
    else
        AssignNoexcept(call.error, text, length);
    lua_pop(L, 1);
}

// ---- protected steps ----

// Sets the host functions as globals, each charged for its work (KRT_LuaChargedCalls).
void SetHostFunctions(lua_State* L, const KRT_LuaSandbox::Call& call) {
    for (const auto& function : *call.functions) {
        lua_charged::PushClosure(L, function.second, 0, lua_charged::Cost::kHost);
        lua_setglobal(L, function.first);
    }
}

// The libraries, the host functions, the empty handler and the script cache of a new state.
int SetupStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    lua_scene_libraries::Open(L);
    SetHostFunctions(L, call);
    lua_pushcfunction(L, EmptyFunction);
    call.scene.emptyFunctionRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    call.scene.cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int RegisterStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    SetHostFunctions(L, call);
    return 0;
}

// Sets each named global to the empty function.
void MakeEmpty(lua_State* L, const KRT_LuaSandbox::Scene& scene,
               const std::vector<const char*>& names) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, scene.emptyFunctionRef);
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pop(L, 1);
}

int EmptyStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    MakeEmpty(L, call.scene, *call.emptyFirst);
    return 0;
}

int CollectStep(lua_State* L, KRT_LuaSandbox::Call&) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Pushes the compiled chunk of the source, from the cache or compiled now (and cached when
// it fits); false with the error taken when it does not compile.
bool PushChunk(lua_State* L, KRT_LuaSandbox::Call& call) {
    KRT_LuaSandbox::Scene& scene = call.scene;
    const std::string& source = *call.source;
    lua_rawgeti(L, LUA_REGISTRYINDEX, scene.cacheRef);
    lua_pushlstring(L, source.data(), source.size());
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 1);
    const int status = lua_chunk::Load(L, source.data(), source.size(), "line");
    if (status != 0) {
        lua_remove(L, -2);
        call.scriptStatus = status;
        TakeError(L, call);
        return false;
    }
    const size_t byteLimit = KRT_LuaSandbox::MemoryLimitOf(L) / kCacheShareOfMemory;
    if (source.size() <= byteLimit) {
        if (scene.cachedScripts + 1 > kMaxCachedScripts ||
            scene.cachedBytes + source.size() > byteLimit) {
            lua_newtable(L);
            lua_replace(L, -3);
            lua_pushvalue(L, -2);
            lua_rawseti(L, LUA_REGISTRYINDEX, scene.cacheRef);
            scene.cachedScripts = 0;
            scene.cachedBytes = 0;
        }
        lua_pushlstring(L, source.data(), source.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        ++scene.cachedScripts;
        scene.cachedBytes += source.size();
    }
    lua_remove(L, -2);
    return true;
}

// Compiles the source (or takes it from the cache) and runs it in the scene's globals.
int RunStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    if (call.emptyFirst != nullptr)
        MakeEmpty(L, call.scene, *call.emptyFirst);
    if (!PushChunk(L, call))
        return 0;
    // A script that changed its chunk's environment changed it for that run only.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfenv(L, -2);
    const int status = lua_pcall(L, 0, 0, 0);
    if (status != 0) {
        call.scriptStatus = status;
        TakeError(L, call);
    }
    return 0;
}

void PushArgument(lua_State* L, const KrtLuaVariant& arg) {
    switch (arg.type) {
    case KrtLuaVariant::BOOLEAN:
        lua_pushboolean(L, arg.value.b ? 1 : 0);
        break;
    case KrtLuaVariant::INTEGER:
        lua_pushinteger(L, arg.value.i);
        break;
    case KrtLuaVariant::NUMBER:
        lua_pushnumber(L, arg.value.d);
        break;
    case KrtLuaVariant::STRING:
        if (arg.value.s != nullptr)
            lua_pushstring(L, arg.value.s);
        else
            lua_pushnil(L);
        break;
    case KrtLuaVariant::LIGHTUSERDATA:
        lua_pushlightuserdata(L, arg.value.p);
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

int CallStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    lua_getfield(L, LUA_GLOBALSINDEX, call.name);
    const std::vector<KrtLuaVariant>& args = *call.args;
    constexpr size_t kMostArguments = 1000;
    const size_t count = args.size() < kMostArguments ? args.size() : kMostArguments;
    luaL_checkstack(L, static_cast<int>(count), "too many arguments");
    for (size_t i = 0; i < count; ++i)
        PushArgument(L, args[i]);
    const int status = lua_pcall(L, static_cast<int>(count), 0, 0);
    if (status != 0) {
        call.scriptStatus = status;
        TakeError(L, call);
    }
    return 0;
}

} // namespace lua_sandbox

// ---- the budget ----

namespace lua_budget {

uint64_t Left(lua_State* L) {
    return KRT_LuaSandbox::InstructionsLeft(L);
}

void Charge(lua_State* L, uint64_t count) {
    KRT_LuaSandbox::ChargeInstructions(L, count);
}

void RaiseIfStopped(lua_State* L) {
    KRT_LuaSandbox::RaiseIfStopped(L);
}

void CheckTime(lua_State* L) {
    KRT_LuaSandbox::CheckTime(L);
}

bool OutOfTime(lua_State* L) {
    return KRT_LuaSandbox::OutOfTime(L);
}

void SwitchTo(lua_State* thread) {
    KRT_LuaSandbox::SwitchTo(thread);
}

size_t MemoryLimit(lua_State* L) {
    return KRT_LuaSandbox::MemoryLimitOf(L);
}

} // namespace lua_budget

KRT_LuaSandbox::Scene& KRT_LuaSandbox::Running(lua_State* L) {
    // A thread that runs instructions is the running one, whether or not coroutine.resume
    // said so (its own charged wrapper charges the resumer after it did).
    Scene& scene = lua_sandbox::SceneOf(L);
    if (scene.running != L)
        Watch(scene, L);
    return scene;
}

void KRT_LuaSandbox::Watch(Scene& scene, lua_State* thread) {
    scene.running = thread;
    KRT_LuaSandbox& self = scene.sandbox;
    self.m_watchdog.SwitchTo(self.m_call, thread);
}

void KRT_LuaSandbox::SwitchTo(lua_State* thread) {
    Watch(lua_sandbox::SceneOf(thread), thread);
}

uint64_t KRT_LuaSandbox::InstructionsLeft(lua_State* L) {
    const KRT_LuaSandbox& self = lua_sandbox::SceneOf(L).sandbox;
    if (self.m_stopReason != nullptr || self.m_uiInstructionsUsed >= self.m_uiInstructionLimit)
        return 0;
    return self.m_uiInstructionLimit - self.m_uiInstructionsUsed;
}

void KRT_LuaSandbox::ChargeInstructions(lua_State* L, uint64_t count) {
    KRT_LuaSandbox& self = lua_sandbox::SceneOf(L).sandbox;
    self.m_uiInstructionsUsed += count;
    if (self.MustStop())
        Stop(L);
}

bool KRT_LuaSandbox::OutOfTime(lua_State* L) {
    return lua_sandbox::SceneOf(L).sandbox.m_call.OutOfTime();
}

void KRT_LuaSandbox::CheckTime(lua_State* L) {
    if (OutOfTime(L))
        Stop(L);
}

void KRT_LuaSandbox::RaiseIfStopped(lua_State* L) {
    if (lua_sandbox::SceneOf(L).sandbox.m_stopReason != nullptr)
        Stop(L);
}

size_t KRT_LuaSandbox::MemoryLimitOf(lua_State* L) {
    return lua_sandbox::SceneOf(L).sandbox.m_uiMemoryLimit;
}

void KRT_LuaSandbox::Stop(lua_State* L) {
    // From now on every instruction of this thread raises again, whatever catches it.
    Scene& scene = lua_sandbox::SceneOf(L);
    KRT_LuaSandbox& self = scene.sandbox;
    if (self.m_stopReason == nullptr)
        self.m_stopReason = self.m_uiInstructionsUsed > self.m_uiInstructionLimit
                                ? kInstructionLimitError
                                : kTimeLimitError;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    if (scene.running != L)
        Watch(scene, L);
    lua_pushstring(L, self.m_stopReason);
    lua_error(L);
    std::abort(); // lua_error does not return
}

void KRT_LuaSandbox::CountHook(lua_State* L, lua_Debug*) {
    const int step = lua_gethookcount(L);
    KRT_LuaSandbox& self = Running(L).sandbox;
    self.m_call.NoteCounted();
    self.m_uiInstructionsUsed += static_cast<uint64_t>(step);
    if (self.MustStop())
        Stop(L);
    // Back to the usual step after the watchdog armed the hook, or in a thread stopped in an
    // earlier call. Should the watchdog arm the hook again just now, it does so again soon.
    if (step != lua_sandbox::kHookStep)
        lua_sethook(L, CountHook, LUA_MASKCOUNT, lua_sandbox::kHookStep);
}

// ---- the sandbox ----

void* KRT_LuaSandbox::Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    Scene& scene = *static_cast<Scene*>(ud);
    KRT_LuaSandbox& self = scene.sandbox;
    if (newSize == 0) {
        std::free(block);
        scene.bytes -= oldSize;
        self.m_uiBytes -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && scene.bytes + (newSize - oldSize) > self.m_uiMemoryLimit)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown == nullptr)
        return nullptr;
    scene.bytes = scene.bytes - oldSize + newSize;
    self.m_uiBytes = self.m_uiBytes - oldSize + newSize;
    return grown;
}

KRT_LuaSandbox::KRT_LuaSandbox(KRT_ScriptWatchdog& watchdog, size_t memoryLimit,
                               uint64_t instructionLimit, std::chrono::nanoseconds timeLimit,
                               std::chrono::nanoseconds countAfter)
    : m_watchdog(watchdog), m_uiMemoryLimit(memoryLimit), m_uiInstructionLimit(instructionLimit),
      m_timeLimit(timeLimit), m_countAfter(countAfter) {
    m_watchdog.Attach(m_call);
}

KRT_LuaSandbox::~KRT_LuaSandbox() {
    m_watchdog.Detach(m_call);
    m_pCurrent = nullptr;
    m_scenes.clear();
}

int KRT_LuaSandbox::ProtectedEntry(lua_State* L) {
    Call& call = *static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return call.step(L, call);
}

bool KRT_LuaSandbox::Protected(Scene& scene, Call& call) {
    m_uiInstructionsUsed = 0;
    m_stopReason = nullptr;
    // The count begins when the watchdog arms the hook, unless the call is counted from its
    // start.
    if (m_countAfter > std::chrono::nanoseconds::zero())
        lua_sethook(scene.L, nullptr, 0, 0);
    else
        lua_sethook(scene.L, CountHook, LUA_MASKCOUNT, lua_sandbox::kHookStep);
    scene.running = scene.L;
    m_watchdog.Begin(m_call, scene.L, CountHook, m_timeLimit, m_callDeadline, m_countAfter);
    const int status = lua_cpcall(scene.L, &KRT_LuaSandbox::ProtectedEntry, &call);
    m_watchdog.End(m_call);
    scene.running = nullptr;
    m_stopReason = nullptr;
    if (status == 0)
        return call.scriptStatus == 0;
    call.scriptStatus = status;
    // The error object of a failed step: only a real string is read here, outside any
    // protection (converting a number would allocate).
    if (lua_type(scene.L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(scene.L, -1, &length);
        lua_sandbox::AssignNoexcept(call.error, text, length);
    } else {
        call.error = kNonStringError;
    }
    lua_pop(scene.L, 1);
    return false;
}

void KRT_LuaSandbox::RegisterGlobal(const char* name, lua_CFunction function) {
    m_hostFunctions.emplace_back(name, function);
    const std::vector<std::pair<const char*, lua_CFunction>> added{{name, function}};
    for (auto& entry : m_scenes) {
        Call call{*entry.second, lua_sandbox::RegisterStep};
        call.functions = &added;
        Protected(*entry.second, call);
    }
}

std::unique_ptr<KRT_LuaSandbox::Scene>
KRT_LuaSandbox::OpenScene(const std::shared_ptr<KRT_IPlayableObject>& object, std::string& error) {
    auto scene = std::make_unique<Scene>(*this);
    scene->owner = object;
    scene->L = lua_newstate(&KRT_LuaSandbox::Allocate, scene.get());
    if (scene->L == nullptr) {
        error = "the script state could not be created";
        return nullptr;
    }
    lua_atpanic(scene->L, lua_sandbox::Panic);
    Call call{*scene, lua_sandbox::SetupStep};
    call.functions = &m_hostFunctions;
    if (!Protected(*scene, call)) {
        error = call.error;
        return nullptr;
    }
    return scene;
}

void KRT_LuaSandbox::Drop(SceneMap::iterator scene) {
    if (scene->second.get() == m_pCurrent)
        m_pCurrent = nullptr;
    m_scenes.erase(scene);
}

void KRT_LuaSandbox::DropCurrent() {
    for (auto it = m_scenes.begin(); it != m_scenes.end(); ++it) {
        if (it->second.get() == m_pCurrent) {
            Drop(it);
            return;
        }
    }
    m_pCurrent = nullptr;
}

void KRT_LuaSandbox::DropExpiredScenes() {
    for (auto it = m_scenes.begin(); it != m_scenes.end();) {
        const auto next = std::next(it);
        if (it->second->owner.expired())
            Drop(it);
        it = next;
    }
}

void KRT_LuaSandbox::MakeRoomFor(const Scene& running) {
    const size_t limit = m_uiMemoryLimit;
    const size_t total =
        limit > SIZE_MAX / kScenesAtFullMemory ? SIZE_MAX : limit * kScenesAtFullMemory;
    while (m_uiBytes - running.bytes > total - limit) {
        auto largest = m_scenes.end();
        for (auto it = m_scenes.begin(); it != m_scenes.end(); ++it)
            if (it->second.get() != &running &&
                (largest == m_scenes.end() || it->second->bytes > largest->second->bytes))
                largest = it;
        if (largest == m_scenes.end())
            return;
        lua_sandbox::LogNote(kSharedMemoryNote);
        Drop(largest);
    }
}

bool KRT_LuaSandbox::SelectEnvironment(const std::shared_ptr<KRT_IPlayableObject>& object,
                                       std::string& error) {
    DropExpiredScenes();
    m_pCurrent = nullptr;
    const auto found = m_scenes.find(object.get());
    if (found != m_scenes.end()) {
        m_pCurrent = found->second.get();
    } else {
        std::unique_ptr<Scene> scene = OpenScene(object, error);
        if (!scene)
            return false;
        m_pCurrent = scene.get();
        m_scenes.emplace(object.get(), std::move(scene));
    }
    MakeRoomFor(*m_pCurrent);
    return true;
}

void KRT_LuaSandbox::AfterRun(int status) {
    // A scene that ran out of memory, or whose globals still fill most of its limit once the
    // garbage is gone (its own pcall may have caught the error), starts again empty.
    if (m_pCurrent == nullptr)
        return;
    if (status == LUA_ERRMEM) {
        DropCurrent();
        return;
    }
    // A collection visits all the state holds: a scene that keeps much is collected again
    // once it grew by a kGrowthBeforeCollecting-th of its limit, not after every call.
    Scene& scene = *m_pCurrent;
    const size_t kept = m_uiMemoryLimit / 4 * 3;
    if (scene.bytes <= m_uiMemoryLimit / 2 ||
        (scene.bytes <= kept &&
         scene.bytes - std::min(scene.bytes, scene.bytesCollected) <
             m_uiMemoryLimit / lua_sandbox::kGrowthBeforeCollecting))
        return;
    Call collect{scene, lua_sandbox::CollectStep};
    Protected(scene, collect);
    scene.bytesCollected = scene.bytes;
    if (scene.bytes > kept) {
        lua_sandbox::LogNote(kMemoryLimitNote);
        DropCurrent();
    }
}

bool KRT_LuaSandbox::MakeEmptyFunctions(const std::vector<const char*>& names, std::string& error) {
    if (m_pCurrent == nullptr) {
        error = "no script environment";
        return false;
    }
    Call call{*m_pCurrent, lua_sandbox::EmptyStep};
    call.emptyFirst = &names;
    const bool ok = Protected(*m_pCurrent, call);
    if (!ok)
        error = call.error;
    AfterRun(call.scriptStatus);
    return ok;
}

bool KRT_LuaSandbox::RunScript(const std::string& source, std::string& error,
                               const std::vector<const char*>* emptyFirst) {
    if (m_pCurrent == nullptr) {
        error = "no script environment";
        return false;
    }
    Call call{*m_pCurrent, lua_sandbox::RunStep};
    call.source = &source;
    call.emptyFirst = emptyFirst;
    const bool ok = Protected(*m_pCurrent, call);
    if (!ok)
        error = call.error;
    AfterRun(call.scriptStatus);
    return ok;
}

bool KRT_LuaSandbox::CallGlobal(const char* name, const std::vector<KrtLuaVariant>& args,
                                std::string& error) {
    if (m_pCurrent == nullptr) {
        error = "no script environment";
        return false;
    }
    Call call{*m_pCurrent, lua_sandbox::CallStep};
    call.name = name;
    call.args = &args;
    const bool ok = Protected(*m_pCurrent, call);
    if (!ok)
        error = call.error;
    AfterRun(call.scriptStatus);
    return ok;
}
