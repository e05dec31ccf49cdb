// Each host function is two halves. The Lua half reads its arguments (which may raise a Lua
// error, out of memory converting a number) and pushes its result, holding nothing but plain
// values. The engine half does the C++ work between the two, catches everything, and leaves
// a text result in a buffer that outlives the call.
//
// What a script stores through a host function (scene variables, channel variables, callback
// records, messages waiting for the collector) has bounds in count and bytes. A call that
// would pass one stores nothing: the engine half leaves a refusal, and the Lua half raises it
// as the script's error. Texts are measured before they are converted, so a text refused for
// its length alone is never copied.
#include "KRT_LuaHostFunctions.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "UtfConverter.h"
#include "output/KRT_ServerChannel.h"
#include "playback/KRT_IPlayableObject.h"
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_SceneInstance.h"
#include "playback/KRT_VariableMap.h"
#include "runtime/KRT_CallbackRecord.h"
#include "runtime/KRT_Engine.h"
#include "runtime/KRT_ICollectorController.h"
#include "script/KRT_ScriptEngine.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>

namespace lua_host {

// The arguments as Lua saw them: only plain values, pointing into the Lua stack.
struct Args {
    static constexpr int kCount = 2;
    bool present[kCount] = {}; // a string or a number
    const char* text[kCount] = {};
    size_t length[kCount] = {};
    double number[kCount] = {};
    bool truth[kCount] = {};
};

void Read(lua_State* L, Args& args) {
    for (int i = 0; i < Args::kCount; ++i) {
        const int index = i + 1;
        args.number[i] = lua_tonumber(L, index);
        args.truth[i] = lua_toboolean(L, index) != 0;
        args.present[i] = lua_isstring(L, index) != 0;
        if (args.present[i])
            args.text[i] = lua_tolstring(L, index, &args.length[i]);
    }
}

// The text result of the last host function; the script engine serialises all calls.
std::string g_result;
double g_number = 0.0;
// Why the running host function stored nothing, raised as the script's error; empty when
// it did not refuse.
std::string g_refusal;

std::wstring Wide(const Args& args, int i) {
    if (!args.present[i])
        return std::wstring();
    return UtfConverter::FromUtf8(std::string(args.text[i], args.length[i]));
}

// The most characters argument i can convert to (UTF-8 that does not convert gives none).
size_t Characters(const Args& args, int i) {
    size_t count = 0;
    for (size_t at = 0; at < args.length[i]; ++at)
        count += (static_cast<unsigned char>(args.text[i][at]) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

void Refuse(const char* function, const std::string& why) {
    g_refusal = std::string(function) + ": " + why;
}

std::string Full(const char* store, size_t names, size_t bytes) {
    return std::string(store) + " are full (at most " + std::to_string(names) + " names and " +
           std::to_string(bytes) + " bytes)";
}

// Whether a variable of arguments 0 and 1 could ever fit a store of maxBytes.
bool CouldFit(const Args& args, size_t maxBytes) {
    return KRT_VariableMap::Cost(Characters(args, 0), Characters(args, 1)) <= maxBytes;
}

std::shared_ptr<KRT_IPlayableObject> CurrentObject() {
    KRT_ScriptEngine* engine = KRT_ScriptEngine::getSingletonPtr();
    return engine ? engine->GetCurrentObject() : nullptr;
}

std::shared_ptr<KRT_ISceneInstance> CurrentScene() {
    const std::shared_ptr<KRT_IPlayableObject> object = CurrentObject();
    return object ? object->AsSceneInstance() : nullptr;
}

// Runs the engine half; nothing it throws reaches Lua.
template <typename F> void Guarded(F&& work) noexcept {
    g_refusal.clear();
    try {
        work();
    } catch (...) {
        g_result.clear();
        g_number = 0.0;
    }
}

// Raises the refusal of the engine half as the script's error (only functions without a
// result refuse). No C++ object with a destructor may be alive in the caller (the error
// leaves by longjmp).
void RaiseIfRefused(lua_State* L) {
    if (!g_refusal.empty())
        luaL_error(L, "%s", g_refusal.c_str());
}

// ---- engine halves ----

// NaN becomes 0; other values are clamped to 0..4294967295 and cut to an integer.
unsigned CameraIndex(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned>(value);
}

void SetActiveCameraIndex(const Args& args) {
    if (const auto object = CurrentObject())
        object->SetActiveCameraIndex(CameraIndex(args.number[0]));
}

using DirectorOperation = int (KRT_ISceneInstance::*)(const std::wstring&);

void OnDirector(const Args& args, DirectorOperation operation) {
    if (!args.present[0])
        return;
    if (const auto scene = CurrentScene())
        ((*scene).*operation)(Wide(args, 0));
}

// The director is the first argument when that one passes the string test, else the second.
struct DirectorAndValue {
    int director;
    int value;
};

DirectorAndValue Order(const Args& args) {
    return args.present[0] ? DirectorAndValue{0, 1} : DirectorAndValue{1, 0};
}

void ShowDirector(const Args& args) {
    const DirectorAndValue order = Order(args);
    if (!args.present[order.director])
        return;
    if (const auto scene = CurrentScene())
        scene->Show(Wide(args, order.director), static_cast<float>(args.number[order.value]));
}

void ReverseDirector(const Args& args) {
    const DirectorAndValue order = Order(args);
    if (!args.present[order.director])
        return;
    if (const auto scene = CurrentScene())
        scene->SetReverse(Wide(args, order.director), args.truth[order.value]);
}

using TagOperation = int (KRT_ISceneInstance::*)(const std::wstring&, const std::wstring&) const;

void OnTag(const Args& args, TagOperation operation) {
    if (!args.present[0] || !args.present[1])
        return;
    if (const auto scene = CurrentScene())
        ((*scene).*operation)(Wide(args, 0), Wide(args, 1));
}

void SetVariable(const Args& args) {
    if (!args.present[0] || !args.present[1])
        return;
    const auto object = CurrentObject();
    KRT_Engine* engine = KRT_Engine::InstanceIfExists();
    if (!object || engine == nullptr)
        return;
    const auto refuse = [] {
        Refuse("quelm_setVariable",
               Full("the channel's variables", KRT_ServerChannel::MAX_VARIABLES,
                    KRT_ServerChannel::MAX_VARIABLE_BYTES));
    };
    if (!CouldFit(args, KRT_ServerChannel::MAX_VARIABLE_BYTES))
        return refuse();
    const std::wstring name = Wide(args, 0);
    const std::wstring value = Wide(args, 1);
    for (const KRT_PlayablePlace& place : engine->GetPlacesOfPlayableObject(object))
        if (engine->SetVariableValue(place.stationId, place.channelId, name, value) ==
            KRT_Engine::VARIABLE_REFUSED)
            return refuse();
}

struct MouseEventName {
    const wchar_t* handler;
    const wchar_t* pageHandler;
};

const MouseEventName kMouseEvents[] = {
    {L"OnMouseMove", L"OnQuelmMouseMove"},     {L"OnLMouseUp", L"OnQuelmLMouseUp"},
    {L"OnLMouseDown", L"OnQuelmLMouseDown"},   {L"OnRMouseUp", L"OnQuelmRMouseUp"},
    {L"OnRMouseDown", L"OnQuelmRMouseDown"},
};

void CallHostScript(const Args& args) {
    if (!args.present[0])
        return;
    const auto object = CurrentObject();
    KRT_Engine* engine = KRT_Engine::InstanceIfExists();
    KRT_ScriptEngine* scripts = KRT_ScriptEngine::getSingletonPtr();
    if (!object || engine == nullptr || scripts == nullptr)
        return;
    const std::wstring name = Wide(args, 0);
    const wchar_t* pageHandler = nullptr;
    for (const MouseEventName& event : kMouseEvents)
        if (name == event.handler)
            pageHandler = event.pageHandler;
    const bool userScript = pageHandler == nullptr && !name.empty() && args.present[1];
    if (pageHandler == nullptr && !userScript)
        return;
    if (Characters(args, 0) > KRT_CallbackRecord::MAX_TEXT_LENGTH ||
        (userScript && Characters(args, 1) > KRT_CallbackRecord::MAX_TEXT_LENGTH))
        return Refuse("quelm_callHostScript",
                      "a text longer than " + std::to_string(KRT_CallbackRecord::MAX_TEXT_LENGTH) +
                          " characters");
    const std::wstring param = Wide(args, 1);
    const std::wstring interactiveName = scripts->GetCurrentInteractiveName();
    for (const KRT_PlayablePlace& place : engine->GetPlacesOfPlayableObject(object)) {
        engine->PushCallbackInteractivityObject(interactiveName);
        if (pageHandler != nullptr)
            engine->PostMouseEvent(pageHandler);
        else
            engine->CallUserScript(place.windowHandle, name, param);
    }
}

void GetVariable(const Args& args) {
    g_result.clear();
    KRT_Engine* engine = KRT_Engine::InstanceIfExists();
    KRT_ScriptEngine* scripts = KRT_ScriptEngine::getSingletonPtr();
    if (engine == nullptr || scripts == nullptr)
        return;
    g_result = UtfConverter::ToUtf8(engine->GetVariableValue(
        scripts->GetCurrentStation(), scripts->GetCurrentChannel(), Wide(args, 0)));
}

void GetDirectorTime(const Args& args) {
    g_number = 0.0;
    if (!args.present[0])
        return;
    if (const auto scene = CurrentScene())
        g_number = static_cast<double>(scene->GetTime(Wide(args, 0)));
}

void SetSceneVariable(const Args& args) {
    if (!args.present[0] || !args.present[1])
        return;
    const auto scene = CurrentScene();
    if (!scene)
        return;
    if (!CouldFit(args, KRT_SceneInstance::MAX_VARIABLE_BYTES) ||
        scene->SetSceneVariableValue(Wide(args, 0), Wide(args, 1)) != 1)
        Refuse("quelm_setSceneVariable",
               Full("the scene's variables", KRT_SceneInstance::MAX_VARIABLES,
                    KRT_SceneInstance::MAX_VARIABLE_BYTES));
}

void GetSceneVariable(const Args& args) {
    g_result.clear();
    if (!args.present[0])
        return;
    if (const auto scene = CurrentScene())
        g_result = UtfConverter::ToUtf8(scene->GetSceneVariableValue(Wide(args, 0)));
}

// Only collectors on the configured list: a scene must not pick where the player sends.
void SendMessage(const Args& args) {
    KRT_Engine* engine = KRT_Engine::InstanceIfExists();
    if (engine == nullptr)
        return;
    const std::wstring collectors = Wide(args, 0);
    if (!KRTConfig::IsCollectorListAllowed(collectors)) {
        if (KRTError* error = KRTError::getSingletonPtr())
            error->SubmitLog(700, L"ScriptEngine", L"quelm_sendMessage: collector not allowed: %s",
                             collectors.c_str());
        engine->PostCBMessage(2, 222, 0, L"Send Failed");
        return;
    }
    if (!engine->HasCollector())
        return;
    // Its UTF-8 bytes are the most the message can hold once converted.
    if (args.length[1] > KRT_ICollectorController::MAX_QUEUED_BYTES ||
        engine->SendMessageToKrtCollector(collectors, Wide(args, 1)) != 1)
        Refuse("quelm_sendMessage", "the collector took no more messages (it queues at most " +
                                        std::to_string(KRT_ICollectorController::MAX_QUEUED_BYTES) +
                                        " bytes)");
}

// ---- Lua halves ----

template <void (*Work)(const Args&)> int NoResult(lua_State* L) {
    Args args;
    Read(L, args);
    Guarded([&args] { Work(args); });
    RaiseIfRefused(L);
    return 0;
}

template <void (*Work)(const Args&)> int TextResult(lua_State* L) {
    Args args;
    Read(L, args);
    Guarded([&args] { Work(args); });
    lua_pushlstring(L, g_result.data(), g_result.size());
    return 1;
}

template <void (*Work)(const Args&)> int NumberResult(lua_State* L) {
    Args args;
    Read(L, args);
    Guarded([&args] { Work(args); });
    lua_pushnumber(L, g_number);
    return 1;
}

template <DirectorOperation Operation> void Director(const Args& args) {
    OnDirector(args, Operation);
}

template <TagOperation Operation> void Tag(const Args& args) {
    OnTag(args, Operation);
}

const HostFunction kFunctions[] = {
    {"quelm_setActiveCameraIndex", NoResult<SetActiveCameraIndex>},
    {"quelm_startDirector", NoResult<Director<&KRT_ISceneInstance::Start>>},
    {"quelm_stopDirector", NoResult<Director<&KRT_ISceneInstance::Stop>>},
    {"quelm_continueDirector", NoResult<Director<&KRT_ISceneInstance::Continue>>},
    {"quelm_resetDirector", NoResult<Director<&KRT_ISceneInstance::Reset>>},
    {"quelm_showDirector", NoResult<ShowDirector>},
    {"quelm_reverseDirector", NoResult<ReverseDirector>},
    {"quelm_showTagDirector", NoResult<Tag<&KRT_ISceneInstance::ShowTag>>},
    {"quelm_playToTagDirector", NoResult<Tag<&KRT_ISceneInstance::PlayToTag>>},
    {"quelm_setVariable", NoResult<SetVariable>},
    {"quelm_callHostScript", NoResult<CallHostScript>},
    {"quelm_getVariable", TextResult<GetVariable>},
    {"quelm_getDirectorTime", NumberResult<GetDirectorTime>},
    {"quelm_setSceneVariable", NoResult<SetSceneVariable>},
    {"quelm_getSceneVariable", TextResult<GetSceneVariable>},
    {"quelm_sendMessage", NoResult<SendMessage>},
};

const HostFunction* Functions() {
    return kFunctions;
}

int FunctionCount() {
    return static_cast<int>(sizeof(kFunctions) / sizeof(kFunctions[0]));
}

} // namespace lua_host
