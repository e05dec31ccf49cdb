// Lua raises errors with longjmp. Every function below that may be left by an error (the
// steps run under lua_cpcall, the library wrappers, the hook) keeps no C++ object with a
// destructor alive while it calls Lua; C++ containers are touched only in small noexcept
// helpers that call no Lua.
#include "KRT_LuaSandbox.h"

#include "KRTAssert.h"
#include "script/KRT_ScriptEngine.h"
#include "KRTError.h"
#include "UtfConverter.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

namespace lua_sandbox {

// Instructions between two calls of the count hook while the budget is not spent.
constexpr int kHookStep = 1000;
// At most this many compiled scripts stay cached, and their texts take at most this share
// of the memory limit.
constexpr size_t kMaxCachedScripts = 256;
constexpr size_t kCacheShareOfMemory = 4;

const char* const kBaseFunctions[] = {
    "assert",   "error",  "ipairs",       "next",         "pairs",    "pcall",
    "rawequal", "rawget", "rawset",       "select",       "setmetatable", "getmetatable",
    "tonumber", "tostring", "type",       "unpack",       "_VERSION",
};
const char* const kOsFunctions[] = {"time", "clock", "date"};
// Library tables copied whole into each environment, minus what is dropped below.
const char* const kLibraries[] = {"string", "table", "math", "coroutine"};
const char* const kDroppedStringFunctions[] = {"dump", "gfind"};

void AssignNoexcept(std::string& out, const char* text, size_t length) noexcept {
    try {
        out.assign(text, length);
    } catch (...) {
        out.clear();
    }
}

KRT_LuaSandbox& SandboxOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<KRT_LuaSandbox*>(ud);
}

[[noreturn]] int Panic(lua_State*) {
    // Every host-side use of the state is protected: reaching here is a programming error.
    ::KRTPlatform::AssertionFailed("unprotected Lua error", __FILE__, __LINE__);
}

void LogLine(const char* text, size_t length) noexcept {
    try {
        if (KRTError* error = KRTError::getSingletonPtr())
            error->SubmitLog(700, L"ScriptEngine", L"%s",
                             UtfConverter::FromUtf8(std::string(text, length)).c_str());
    } catch (...) {
    }
}

} // namespace lua_sandbox

// What one protected step needs and gives back.
struct KRT_LuaSandbox::Call {
    Call(KRT_LuaSandbox* sandbox, int (*function)(lua_State*, Call&))
        : self(sandbox), step(function) {}

    KRT_LuaSandbox* self;
    int (*step)(lua_State*, Call&);
    const std::string* source = nullptr;
    const char* name = nullptr;
    const std::vector<KrtLuaVariant>* args = nullptr;
    lua_CFunction function = nullptr;
    int ref = LUA_NOREF;      // a reference the step made
    int ref2 = LUA_NOREF;
    int ref3 = LUA_NOREF;
    const std::vector<const char*>* emptyFirst = nullptr; // globals made empty functions first
    bool fresh = false;       // the chunk was compiled by this step
    int scriptStatus = 0;     // status of the script's own run
    std::string error;
};

// ---- the library wrappers ----

namespace lua_sandbox {

// Pushes the current environment, or the template's empty stand-in when there is none.
void PushCurrentEnvironment(lua_State* L, int currentRef) {
    if (currentRef == LUA_NOREF || currentRef == LUA_REFNIL)
        lua_newtable(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, currentRef);
}

bool IsForbiddenEnvironment(lua_State* L, int index, int currentRef) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    if (lua_rawequal(L, index, LUA_GLOBALSINDEX))
        return true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, SandboxOf(L).EnvironmentSetRef());
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    const bool isEnvironment = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    if (!isEnvironment)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, currentRef);
    const bool current = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    return !current;
}

// Pushes the function a getfenv or setfenv argument names (a function or a stack level);
// pushes nothing and answers false for level 0.
bool PushFunctionArgument(lua_State* L) {
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        return true;
    }
    const int level = luaL_optint(L, 1, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (level == 0)
        return false;
    lua_Debug ar;
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
    return true;
}

// The environment of a script function; the caller's own environment stands in for the
// state's globals, for C functions and for the environment of another object.
int GetFenv(lua_State* L) {
    const int currentRef = SandboxOf(L).CurrentEnvironmentRef();
    if (!PushFunctionArgument(L) || lua_iscfunction(L, -1)) {
        PushCurrentEnvironment(L, currentRef);
        return 1;
    }
    lua_getfenv(L, -1);
    if (IsForbiddenEnvironment(L, -1, currentRef)) {
        lua_pop(L, 1);
        PushCurrentEnvironment(L, currentRef);
    }
    return 1;
}

// Changes the environment of a script function, never to the state's globals or another
// object's environment, never of a C function or of the thread.
int SetFenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    const int currentRef = SandboxOf(L).CurrentEnvironmentRef();
    if (!PushFunctionArgument(L))
        return luaL_error(L, "'setfenv' cannot change the environment of the thread");
    if (lua_iscfunction(L, -1))
        return luaL_error(L, "'setfenv' cannot change the environment of a host function");
    if (IsForbiddenEnvironment(L, 2, currentRef))
        return luaL_error(L, "'setfenv' cannot install that environment");
    lua_pushvalue(L, 2);
    if (lua_setfenv(L, -2) == 0)
        return luaL_error(L, "'setfenv' cannot change the environment of given object");
    return 1;
}

// Compiles text chunks only, into the caller's environment.
int LoadText(lua_State* L, const char* text, size_t length, const char* chunkName) {
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(L);
        lua_pushliteral(L, "binary chunks are not accepted");
        return 2;
    }
    if (luaL_loadbuffer(L, text, length, chunkName) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    PushCurrentEnvironment(L, SandboxOf(L).CurrentEnvironmentRef());
    lua_setfenv(L, -2);
    return 1;
}

int LoadString(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    return LoadText(L, text, length, name);
}

// load(reader): the pieces are gathered first, then compiled as one text.
int Load(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
            return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return LoadText(L, text, length, name);
}

// xpcall whose handler runs after the error has unwound, under the budget like any other
// script code (a handler running inside the error would run without the count hook).
int XPCall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(L, 1);
        lua_replace(L, 1);
        lua_remove(L, 2);
        return lua_gettop(L);
    }
    lua_pushvalue(L, 2);
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// print writes to the log rather than to standard output, which the host may own.
int Print(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            luaL_addchar(&buffer, '\t');
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    LogLine(text, length);
    return 0;
}

// string.rep of an empty text would loop in C as often as asked without growing anything.
int Rep(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Number count = luaL_checknumber(L, 2);
    if (length == 0 || !(count >= 1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (count * static_cast<lua_Number>(length) > static_cast<lua_Number>(SandboxOf(L).MemoryLimit()))
        return luaL_error(L, "not enough memory");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Copies t[key] into dst[key] when it is there.
void CopyField(lua_State* L, int src, int dst, const char* key) {
    lua_getfield(L, src, key);
    lua_setfield(L, dst, key);
}

// A shallow copy of the table on the stack top, pushed above it.
void PushShallowCopy(lua_State* L, int index) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
}

// A handler that does nothing. One host function serves every environment: getfenv
// answers the caller's own environment for it and setfenv refuses it.
int EmptyFunction(lua_State*) {
    return 0;
}

} // namespace lua_sandbox

// ---- protected steps ----

namespace lua_sandbox {

// Sets each named global of the current environment to the empty function.
void MakeEmpty(lua_State* L, KRT_LuaSandbox& self, const std::vector<const char*>& names) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, self.CurrentEnvironmentRef());
    if (!lua_istable(L, -1))
        luaL_error(L, "no script environment");
    lua_rawgeti(L, LUA_REGISTRYINDEX, self.EmptyFunctionRef());
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
}

int EmptyStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    MakeEmpty(L, *call.self, *call.emptyFirst);
    return 0;
}

} // namespace lua_sandbox

namespace lua_sandbox {

int OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
    return 0;
}

// Builds the template from the opened libraries and hides the string metatable.
int SetupStep(lua_State* L, KRT_LuaSandbox::Call& call);

} // namespace lua_sandbox

int KRT_LuaSandbox::ProtectedEntry(lua_State* L) {
    Call& call = *static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return call.step(L, call);
}

int lua_sandbox::SetupStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);

    lua_newtable(L); // 1: template
    for (const char* name : kBaseFunctions)
        CopyField(L, LUA_GLOBALSINDEX, 1, name);

    lua_getglobal(L, "tostring");
    lua_pushcclosure(L, Print, 1);
    lua_setfield(L, 1, "print");
    const struct {
        const char* name;
        lua_CFunction function;
    } wrappers[] = {{"getfenv", GetFenv}, {"setfenv", SetFenv}, {"loadstring", LoadString},
                    {"load", Load},       {"xpcall", XPCall}};
    for (const auto& wrapper : wrappers) {
        lua_pushcfunction(L, wrapper.function);
        lua_setfield(L, 1, wrapper.name);
    }

    for (const char* library : kLibraries) {
        lua_getglobal(L, library);
        PushShallowCopy(L, -1);
        lua_setfield(L, 1, library);
        lua_pop(L, 1);
    }
    lua_getfield(L, 1, "string"); // 2
    for (const char* name : kDroppedStringFunctions) {
        lua_pushnil(L);
        lua_setfield(L, 2, name);
    }
    lua_getfield(L, 2, "rep");
    lua_pushcclosure(L, Rep, 1);
    lua_setfield(L, 2, "rep");
    // Methods of strings ("x"):upper() come from the template's string table, which no
    // script can reach; getmetatable("") answers false.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1) != 0) { // 4: the string metatable
        lua_pushvalue(L, 2);
        lua_setfield(L, 4, "__index");
        lua_pushboolean(L, 0);
        lua_setfield(L, 4, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 2);

    lua_newtable(L); // 2: os
    lua_getglobal(L, "os");
    for (const char* name : kOsFunctions)
        CopyField(L, 3, 2, name);
    lua_pop(L, 1);
    lua_setfield(L, 1, "os");

    // The state's own globals keep nothing a script could use, should one ever reach them.
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "getfenv", "setfenv",
                             "newproxy", "collectgarbage", "os", "string", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }

    call.ref = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    call.ref2 = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, EmptyFunction);
    call.ref3 = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// ---- the sandbox ----

void* KRT_LuaSandbox::Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* self = static_cast<KRT_LuaSandbox*>(ud);
    if (newSize == 0) {
        std::free(block);
        self->m_uiBytes -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && self->m_uiBytes + (newSize - oldSize) > self->m_uiMemoryLimit)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown == nullptr)
        return nullptr;
    self->m_uiBytes = self->m_uiBytes - oldSize + newSize;
    return grown;
}

void KRT_LuaSandbox::CountHook(lua_State* L, lua_Debug*) {
    KRT_LuaSandbox& self = lua_sandbox::SandboxOf(L);
    self.m_uiInstructionsUsed += static_cast<uint64_t>(lua_gethookcount(L));
    if (!self.m_bStopped && self.m_uiInstructionsUsed <= self.m_uiInstructionLimit)
        return;
    // From now on every instruction of this call raises again, whatever catches it.
    self.m_bStopped = true;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    lua_pushstring(L, kInstructionLimitError);
    lua_error(L);
}

KRT_LuaSandbox::KRT_LuaSandbox(size_t memoryLimit, uint64_t instructionLimit)
    : m_uiMemoryLimit(memoryLimit), m_uiInstructionLimit(instructionLimit) {
    // Only one sandbox exists at a time (the script engine is a singleton); the template
    // references are per state.
    m_pState = lua_newstate(&KRT_LuaSandbox::Allocate, this);
    if (m_pState == nullptr)
        return;
    lua_atpanic(m_pState, lua_sandbox::Panic);
    Call call{this, lua_sandbox::SetupStep};
    if (!Protected(call)) {
        lua_close(m_pState);
        m_pState = nullptr;
        return;
    }
    m_iTemplateRef = call.ref;
    m_iEnvSetRef = call.ref2;
    m_iEmptyFunctionRef = call.ref3;
}

KRT_LuaSandbox::~KRT_LuaSandbox() {
    if (m_pState != nullptr)
        lua_close(m_pState);
}

bool KRT_LuaSandbox::Protected(Call& call) {
    if (m_pState == nullptr) {
        call.error = "the script state is not available";
        return false;
    }
    m_uiInstructionsUsed = 0;
    m_bStopped = false;
    lua_sethook(m_pState, CountHook, LUA_MASKCOUNT, lua_sandbox::kHookStep);
    const int status = lua_cpcall(m_pState, &KRT_LuaSandbox::ProtectedEntry, &call);
    lua_sethook(m_pState, nullptr, 0, 0);
    m_bStopped = false;
    if (status == 0)
        return call.scriptStatus == 0;
    call.scriptStatus = status;
    // The error object of a failed step: only a real string is read here, outside any
    // protection (converting a number would allocate).
    if (lua_type(m_pState, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(m_pState, -1, &length);
        lua_sandbox::AssignNoexcept(call.error, text, length);
    } else {
        call.error = kNonStringError;
    }
    lua_pop(m_pState, 1);
    return false;
}

namespace lua_sandbox {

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

int RegisterStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, SandboxOf(L).TemplateRef());
    lua_pushcfunction(L, call.function);
    lua_setfield(L, -2, call.name);
    return 0;
}

// A new environment: the template with each library table copied, and _G naming itself.
int NewEnvironmentStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, SandboxOf(L).TemplateRef()); // 1
    lua_newtable(L);                                  // 2
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_istable(L, -1)) {
            PushShallowCopy(L, -1);
            lua_remove(L, -2);
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, 2);
    }
    lua_pushvalue(L, 2);
    lua_setfield(L, 2, "_G");
    lua_rawgeti(L, LUA_REGISTRYINDEX, SandboxOf(L).EnvironmentSetRef());
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    call.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int UnrefStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    luaL_unref(L, LUA_REGISTRYINDEX, call.ref);
    return 0;
}

int CollectStep(lua_State* L, KRT_LuaSandbox::Call&) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

} // namespace lua_sandbox

bool KRT_LuaSandbox::RegisterGlobal(const char* name, lua_CFunction function) {
    Call call{this, lua_sandbox::RegisterStep};
    call.name = name;
    call.function = function;
    return Protected(call);
}

void KRT_LuaSandbox::DropExpiredEnvironments() {
    for (auto it = m_environments.begin(); it != m_environments.end();) {
        if (!it->second.owner.expired()) {
            ++it;
            continue;
        }
        Call call{this, lua_sandbox::UnrefStep};
        call.ref = it->second.ref;
        Protected(call);
        if (m_iCurrentEnvRef == it->second.ref)
            m_iCurrentEnvRef = LUA_NOREF;
        it = m_environments.erase(it);
    }
}

bool KRT_LuaSandbox::SelectEnvironment(const std::shared_ptr<KRT_IPlayableObject>& object,
                                       std::string& error) {
    DropExpiredEnvironments();
    const auto found = m_environments.find(object.get());
    if (found != m_environments.end()) {
        m_iCurrentEnvRef = found->second.ref;
        return true;
    }
    Call call{this, lua_sandbox::NewEnvironmentStep};
    if (!Protected(call)) {
        error = call.error;
        m_iCurrentEnvRef = LUA_NOREF;
        return false;
    }
    m_environments[object.get()] = Environment{object, call.ref};
    m_iCurrentEnvRef = call.ref;
    return true;
}

void KRT_LuaSandbox::DropCurrentEnvironment() {
    for (auto it = m_environments.begin(); it != m_environments.end(); ++it) {
        if (it->second.ref != m_iCurrentEnvRef)
            continue;
        Call call{this, lua_sandbox::UnrefStep};
        call.ref = it->second.ref;
        Protected(call);
        m_environments.erase(it);
        break;
    }
    m_iCurrentEnvRef = LUA_NOREF;
    Call collect{this, lua_sandbox::CollectStep};
    Protected(collect);
}

void KRT_LuaSandbox::AfterRun(int status) {
    // A scene that ran out of memory, or whose globals still fill most of the state once the
    // garbage is gone (its own pcall may have caught the error), loses its globals, so that
    // it cannot starve the other scenes.
    if (status == LUA_ERRMEM) {
        DropCurrentEnvironment();
        return;
    }
    if (m_uiBytes <= m_uiMemoryLimit / 2)
        return;
    Call collect{this, lua_sandbox::CollectStep};
    Protected(collect);
    if (m_uiBytes > m_uiMemoryLimit / 4 * 3) {
        lua_sandbox::LogLine(kMemoryLimitNote, std::strlen(kMemoryLimitNote));
        DropCurrentEnvironment();
    }
}

namespace lua_sandbox {

// Compiles the source (or takes it from the cache) and runs it in the current environment.
int RunStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    KRT_LuaSandbox& self = *call.self;
    const std::string& source = *call.source;
    if (call.emptyFirst != nullptr)
        MakeEmpty(L, self, *call.emptyFirst);
    if (call.ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, call.ref);
    } else {
        if (!source.empty() && source[0] == LUA_SIGNATURE[0]) {
            lua_pushliteral(L, "binary chunks are not accepted");
            call.scriptStatus = LUA_ERRSYNTAX;
            TakeError(L, call);
            return 0;
        }
        const int status = luaL_loadbuffer(L, source.data(), source.size(), "line");
        if (status != 0) {
            call.scriptStatus = status;
            TakeError(L, call);
            return 0;
        }
        lua_pushvalue(L, -1);
        call.ref = luaL_ref(L, LUA_REGISTRYINDEX);
        call.fresh = true;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, self.CurrentEnvironmentRef());
    if (!lua_istable(L, -1))
        return luaL_error(L, "no script environment");
    lua_setfenv(L, -2);
    lua_pushvalue(L, -1);
    const int status = lua_pcall(L, 0, 0, 0);
    if (status != 0) {
        call.scriptStatus = status;
        TakeError(L, call);
    }
    // The cached chunk must not keep the environment alive once the object is gone.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfenv(L, -2);
    return 0;
}

void PushArgument(lua_State* L, const KrtLuaVariant& arg) {
    switch (arg.type) {
    case KrtLuaVariant::BOOLEAN: lua_pushboolean(L, arg.value.b ? 1 : 0); break;
    case KrtLuaVariant::INTEGER: lua_pushinteger(L, arg.value.i); break;
    case KrtLuaVariant::NUMBER: lua_pushnumber(L, arg.value.d); break;
    case KrtLuaVariant::STRING:
        if (arg.value.s != nullptr)
            lua_pushstring(L, arg.value.s);
        else
            lua_pushnil(L);
        break;
    case KrtLuaVariant::LIGHTUSERDATA: lua_pushlightuserdata(L, arg.value.p); break;
    default: lua_pushnil(L); break;
    }
}

int CallStep(lua_State* L, KRT_LuaSandbox::Call& call) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, call.self->CurrentEnvironmentRef());
    if (!lua_istable(L, -1))
        return luaL_error(L, "no script environment");
    lua_getfield(L, -1, call.name);
    const std::vector<KrtLuaVariant>& args = *call.args;
    luaL_checkstack(L, static_cast<int>(args.size() < 1000 ? args.size() : 1000), "too many arguments");
    int count = 0;
    for (const KrtLuaVariant& arg : args) {
        if (count == 1000)
            break;
        PushArgument(L, arg);
        ++count;
    }
    const int status = lua_pcall(L, count, 0, 0);
    if (status != 0) {
        call.scriptStatus = status;
        TakeError(L, call);
    }
    return 0;
}

} // namespace lua_sandbox

void KRT_LuaSandbox::EvictChunks(size_t incoming) {
    const size_t byteLimit = m_uiMemoryLimit / lua_sandbox::kCacheShareOfMemory;
    while (!m_lru.empty() && (m_cache.size() + 1 > lua_sandbox::kMaxCachedScripts ||
                              m_uiCachedBytes + incoming > byteLimit)) {
        const auto found = m_cache.find(m_lru.back());
        Call call{this, lua_sandbox::UnrefStep};
        call.ref = found->second.ref;
        Protected(call);
        m_uiCachedBytes -= found->first.size();
        m_cache.erase(found);
        m_lru.pop_back();
    }
}

bool KRT_LuaSandbox::MakeEmptyFunctions(const std::vector<const char*>& names, std::string& error) {
    Call call{this, lua_sandbox::EmptyStep};
    call.emptyFirst = &names;
    const bool ok = Protected(call);
    if (!ok)
        error = call.error;
    return ok;
}

bool KRT_LuaSandbox::RunScript(const std::string& source, std::string& error,
                               const std::vector<const char*>* emptyFirst) {
    Call call{this, lua_sandbox::RunStep};
    call.source = &source;
    call.emptyFirst = emptyFirst;
    const auto cached = m_cache.find(source);
    if (cached != m_cache.end()) {
        call.ref = cached->second.ref;
        m_lru.splice(m_lru.begin(), m_lru, cached->second.lru);
    }
    const bool ok = Protected(call);
    if (call.fresh) {
        // Too large a text for the cache runs uncached.
        if (source.size() <= m_uiMemoryLimit / lua_sandbox::kCacheShareOfMemory) {
            EvictChunks(source.size());
            m_lru.push_front(source);
            m_cache.emplace(source, CachedChunk{call.ref, m_lru.begin()});
            m_uiCachedBytes += source.size();
        } else {
            Call drop{this, lua_sandbox::UnrefStep};
            drop.ref = call.ref;
            Protected(drop);
        }
    }
    if (!ok)
        error = call.error;
    AfterRun(call.scriptStatus);
    return ok;
}

bool KRT_LuaSandbox::CallGlobal(const char* name, const std::vector<KrtLuaVariant>& args,
                                std::string& error) {
    Call call{this, lua_sandbox::CallStep};
    call.name = name;
    call.args = &args;
    const bool ok = Protected(call);
    if (!ok)
        error = call.error;
    AfterRun(call.scriptStatus);
    return ok;
}
