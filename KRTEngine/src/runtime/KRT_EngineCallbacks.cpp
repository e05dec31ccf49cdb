// Callback records for the page and the per-window message events that announce them.
//
// A record made for one window carries that window's parent handle in the history, so that
// it leaves with the window. Log lines are written after the records are built; the log's
// lock is taken last and holds nothing else.
#include "runtime/KRT_Engine.h"

#include "KRTError.h"
#include "output/KRT_RenderViewport.h"
#include "runtime/KRT_CallbackRecord.h"
#include "scene/KRT_Scene.h"
#include "script/KRT_ScriptEngine.h"

#include <vector>

namespace engine_callbacks {

// Result of SetServerCommand and SetPublish when GetServerChannel finds nothing for the station
// and channel.
constexpr int CHANNEL_NOT_REGISTERED = -4;
// The two kinds for which PostCBMessage builds a JSON record; any other kind is stored as plain
// text.
constexpr uint32_t CBMESSAGE_ERROR = 1;
constexpr uint32_t CBMESSAGE_STATUS = 2;

} // namespace engine_callbacks

// ---- producers ----

bool KRT_Engine::PostToChannelWindowsLocked(uint32_t stationId, uint32_t channelId,
                                            EngineHistory::HistoryGroup group,
                                            const wchar_t* logFormat, const std::wstring& record,
                                            const wchar_t* event) {
    // The caller must hold m_windowListLock, which covers both the channel lookup and the walk
    // over m_renderWindows. False means only that the channel is unknown: a known channel that no
    // window shows gives true with nothing posted.
    if (GetServerChannel(stationId, channelId) == nullptr)
        return false;
    for (const auto& window : m_renderWindows) {
        // One matching viewport is enough, so a window that shows the channel in several viewports
        // still gets one record and one event. The viewport lock is held for this scan only and is
        // free again before anything is logged or posted.
        bool shows = false;
        {
            KRT_LockGuard viewportGuard(window->GetViewportListLock());
            for (const auto& viewport : window->GetRenderViewportList()) {
                if (viewport->GetStationID() == stationId && viewport->GetChannelID() == channelId) {
                    shows = true;
                    break;
                }
            }
        }
        if (!shows)
            continue;
        const int handle = window->GetParentHWND();
        m_pError->SubmitLog(1, L"Engine", logFormat, record.c_str());
        // The record goes in before the event is posted, so whoever reacts to the event can
        // already find it in the history.
        m_pHistory->push_log(group, record, handle);
        PostMessageEvent(handle, event);
    }
    return true;
}

// Returns 0 for an unknown channel, VARIABLE_REFUSED if the channel does not accept the value, and
// 1 once it is stored, whether or not a window shows the channel. The lock is held from the lookup
// to the last post, so the channel pointer is used under it throughout and records enter the
// history in the order in which the values were set.
int KRT_Engine::SetVariableValue(uint32_t stationId, uint32_t channelId, const std::wstring& name,
                                 const std::wstring& value) {
    KRT_LockGuard guard(m_windowListLock);
    KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
    if (channel == nullptr)
        return 0;
    if (channel->SetVariableValue(name, value) != 1) {
        // The first argument identifies the channel, for example "3:12" for station 3 and channel
        // 12. The message gives the lengths of the name and value, not their contents.
        m_refusedVariables.Submit(
            std::to_wstring(stationId) + L":" + std::to_wstring(channelId),
            L"Variable refused: the channel's variables are full",
            L"Variable refused: the channel's variables are full (at most " +
                std::to_wstring(KRT_ServerChannel::MAX_VARIABLES) + L" names and " +
                std::to_wstring(KRT_ServerChannel::MAX_VARIABLE_BYTES) + L" bytes): a name of " +
                std::to_wstring(name.size()) + L" and a value of " + std::to_wstring(value.size()) +
                L" characters");
        return VARIABLE_REFUSED;
    }
    m_pError->SubmitLog(1, L"Engine", L"VAR -> %s:%s", name.c_str(), value.c_str());
    // Numbers are written as JSON strings and slashes in the value get a backslash. Station 3,
    // channel 12, name img and value a/b give
    // {"StationID":"3","ChannelID":"12","VarName":"img","VarValue":"a\/b"}.
    const std::wstring record = KRT_CallbackRecord()
                                    .Add("StationID", stationId)
                                    .Add("ChannelID", channelId)
                                    .Add("VarName", name)
                                    .AddSlashEscaped("VarValue", value)
                                    .Text();
    // The result can be ignored: the channel was found above under the same lock, so the second
    // lookup is not expected to fail.
    PostToChannelWindowsLocked(stationId, channelId, EngineHistory::HISTORY_VARIABLE,
                               L"SetVariableValue History -> %s", record, L"WM_KRT_VARCHANGE");
    return 1;
}

int KRT_Engine::SetServerCommand(uint32_t stationId, uint32_t channelId,
                                 const std::wstring& command) {
    // The record depends on the arguments alone, so it is built before the lock is taken, which
    // keeps the time under the window-list lock short.
    const std::wstring record = KRT_CallbackRecord()
                                    .Add("StationID", stationId)
                                    .Add("ChannelID", channelId)
                                    .AddSlashEscaped("CommandString", command)
                                    .Text();
    KRT_LockGuard guard(m_windowListLock);
    // A result of 1 says that the channel is registered, not that a window received the command.
    return PostToChannelWindowsLocked(stationId, channelId, EngineHistory::HISTORY_SERVER_COMMAND,
                                      L"SetServerCommand History -> %s", record, L"WM_KRT_SRVCMD")
               ? 1
               : engine_callbacks::CHANNEL_NOT_REGISTERED;
}

int KRT_Engine::SetPublish(uint32_t stationId, uint32_t channelId, uint32_t layer,
                           const std::wstring& url, const std::wstring& param) {
    // Only Param has its slashes escaped; the URL goes through plain Add and keeps them as they
    // are. A reader that parses the JSON gets the same characters either way.
    const std::wstring record = KRT_CallbackRecord()
                                    .Add("StationID", stationId)
                                    .Add("ChannelID", channelId)
                                    .Add("Layer", layer)
                                    .Add("URL", url)
                                    .AddSlashEscaped("Param", param)
                                    .Text();
    KRT_LockGuard guard(m_windowListLock);
    return PostToChannelWindowsLocked(stationId, channelId, EngineHistory::HISTORY_PUBLISH,
                                      L"SetPublish History -> %s", record, L"WM_KRT_PUBLISH")
               ? 1
               : engine_callbacks::CHANNEL_NOT_REGISTERED;
}

// Addresses one window by its handle and takes no window lock here. The handle is not checked
// against the registered windows, so a record for an unknown one is stored all the same.
void KRT_Engine::CallUserScript(int windowHandle, const std::wstring& function,
                                const std::wstring& param) {
    const std::wstring record =
        KRT_CallbackRecord().Add("FunctionName", function).Add("Param", param).Text();
    m_pError->SubmitLog(1, L"Engine", L"CallUserScript History -> %s", record.c_str());
    m_pHistory->push_log(EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA, record, windowHandle);
    PostMessageEvent(windowHandle, L"WM_KRT_USER_SCRIPT");
}

// Adds one record for each place where the scene is found: a window that shows it through objects
// on two layers gets two records, both with that window's handle. A null event stores the records
// without announcing them.
void KRT_Engine::PostToSceneWindows(
    const std::shared_ptr<KRT_Scene>& scene, EngineHistory::HistoryGroup group,
    const wchar_t* logFormat, const wchar_t* event,
    const std::function<std::wstring(const KRT_IPlayableObject&)>& make) {
    if (!scene)
        return;
    // Scratch list shared by all layers, so its storage can be reused; it is cleared before each
    // object fills it, or scenes of the previous object would be matched again.
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    // The window-list lock is taken first and each window's viewport lock inside it, the same
    // order as in PostToChannelWindowsLocked. Code that takes both must keep this order, or two
    // threads could block each other.
    KRT_LockGuard guard(m_windowListLock);
    for (const auto& window : m_renderWindows) {
        const int handle = window->GetParentHWND();
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
                const std::shared_ptr<KRT_IPlayableObject> object = viewport->GetPlayableObject(layer);
                if (!object)
                    continue;
                scenes.clear();
                object->GetSceneList(scenes);
                for (const auto& shown : scenes) {
                    if (shown != scene)
                        continue;
                    // Called with both locks held and once per match, so make should be short and
                    // must not wait for another thread that needs either lock.
                    const std::wstring record = make(*object);
                    m_pError->SubmitLog(1, L"Engine", logFormat, record.c_str());
                    m_pHistory->push_log(group, record, handle);
                    if (event != nullptr)
                        PostMessageEvent(handle, event);
                }
            }
        }
    }
}

// Every matching window gets the same text, so the record is built once and the callback only
// returns a copy. Unlike the overload that takes a window handle, this one passes no event, so a
// reader has to look into the history to notice the call.
void KRT_Engine::CallUserScript(const std::shared_ptr<KRT_Scene>& scene,
                                const std::wstring& function, const std::wstring& param) {
    const std::wstring record =
        KRT_CallbackRecord().Add("FunctionName", function).Add("Param", param).Text();
    PostToSceneWindows(scene, EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA,
                       L"CallUserScript History -> %s", nullptr,
                       [&record](const KRT_IPlayableObject&) { return record; });
}

void KRT_Engine::CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring& director,
                                     const std::wstring& tag, const std::wstring& param) {
    // The record is built per object because PlayableID differs between them. Capturing by
    // reference works because PostToSceneWindows calls the lambda before it returns and does not
    // keep it.
    PostToSceneWindows(scene, EngineHistory::HISTORY_TIMELINE, L"CallTimelineTrigger History -> %s",
                       L"WM_KRT_TIMELINE", [&](const KRT_IPlayableObject& object) {
                           return KRT_CallbackRecord()
                               .Add("PlayableID", object.Id())
                               .Add("DirectorName", director)
                               .Add("TagName", tag)
                               .Add("Param", param)
                               .Text();
                       });
}

// A director's script tag, met while the frame updates the object: the script runs for the
// station and channel of the object's viewport, then its "OnMouseMove". The viewport is read
// under the locks and the script runs after they are released.
void KRT_Engine::CallLuaScript(const std::wstring& script,
                               std::shared_ptr<KRT_IPlayableObject> playable) {
    if (!playable || !m_pScriptEngine)
        return;
    uint32_t stationId = 0;
    uint32_t channelId = 0;
    // The lambda returns 1 so that a result of 0 can stand for a viewport that was not found; the
    // script is then skipped, because there is no station or channel to run it for.
    const int found = WithViewport(playable->GetHwnd(), playable->GetViewportId(),
                                   [&](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
                                       stationId = viewport.GetStationID();
                                       channelId = viewport.GetChannelID();
                                       return 1;
                                   });
    if (found == 0)
        return;
    if (m_pScriptEngine->ExecuteScript(script, playable, stationId, channelId) == 1)
        m_pScriptEngine->CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST,
                                         std::wstring());
}

// The third parameter is unnamed and has no effect. With no registered window the loop runs zero
// times, so the message is neither logged nor stored. The records carry no window handle: any
// window can take one, and they stay when a window's own records are removed. No message event is
// posted for them.
void KRT_Engine::PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) {
    std::wstring record;
    if (kind == engine_callbacks::CBMESSAGE_ERROR) {
        // The record keeps the sign of the code while the lookup of its text gets it as unsigned:
        // -4 is written as "-4" but looked up as 4294967292.
        record = KRT_CallbackRecord()
                     .Add("ErrorCode", code)
                     .Add("ErrorString", m_pError->GetErrorString(static_cast<unsigned>(code)))
                     .Add("AddString", text)
                     .Text();
    } else if (kind == engine_callbacks::CBMESSAGE_STATUS) {
        record = KRT_CallbackRecord().Add("StatusCode", code).Add("LogString", text).Text();
    } else {
        // This text bypasses the JSON builder, which would have limited its length, so it is cut
        // here.
        record = KRT_CallbackRecord::Cut(text);
    }
    // One copy per registered window, counted without the window-list lock: the import and
    // the renderer may report while a frame holds it.
    const size_t windows = m_uiWindowCount.load();
    for (size_t i = 0; i < windows; ++i) {
        m_pError->SubmitLog(1, L"Engine", L"PostCBMessage History -> %s", record.c_str());
        m_pHistory->push_log(EngineHistory::HISTORY_LAST_ERROR, record);
    }
}

void KRT_Engine::PostMessageEvent(int windowHandle, const std::wstring& name) {
    m_messageEvents.Post(windowHandle, name);
}

std::wstring KRT_Engine::GetNextMessageEvent(int windowHandle) {
    return m_messageEvents.Next(windowHandle);
}

// Stored as a plain name, not as JSON, so the length limit is applied here. The record has no
// window handle, and no event is posted. UnlockCallbackEvent removes the oldest name of this
// group.
void KRT_Engine::PushCallbackInteractivityObject(const std::wstring& name) {
    m_pHistory->push_log(EngineHistory::HISTORY_CALLBACK_INTERACTIVITY_OBJECT,
                         std::wstring(KRT_CallbackRecord::Cut(name)));
}

// Gives the oldest name still stored, not the latest one pushed, and an empty string if there is
// none. The name stays in the history.
std::wstring KRT_Engine::GetCallbackInteractivityObject() const {
    return m_pHistory->get_log(EngineHistory::HISTORY_CALLBACK_INTERACTIVITY_OBJECT);
}

// ---- readers ----

#define KRT_ENGINE_HISTORY_READERS(Front, Pop, Empty, Group)                                        \
    std::wstring KRT_Engine::Front() const { return m_pHistory->get_log_threadsafe(Group); }       \
    void KRT_Engine::Pop() { m_pHistory->pop_log(Group); }                                         \
    bool KRT_Engine::Empty() const { return m_pHistory->check_empty(Group); }

// Each use defines a front, a pop and an empty check for one group. The front is a copy and stays
// stored until the pop; on an empty group the front is an empty string and the pop does nothing.
// Each of the three locks the group by itself, so the contents can change between two calls, for
// instance when a push evicts the oldest record. All three ignore the window a record is addressed
// to.
KRT_ENGINE_HISTORY_READERS(GetVariableHistoryFront, PopVariableHistory, IsVariableHistoryEmpty,
                           EngineHistory::HISTORY_VARIABLE)
KRT_ENGINE_HISTORY_READERS(GetJScriptCallByLuaFront, PopJScriptCallByLuaHistory,
                           IsJScriptCallByLuaHistoryEmpty, EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA)
KRT_ENGINE_HISTORY_READERS(GetLastErrorFront, PopLastErrorHistory, IsLastErrorHistoryEmpty,
                           EngineHistory::HISTORY_LAST_ERROR)
KRT_ENGINE_HISTORY_READERS(GetServerCommandHistoryFront, PopServerCommandHistory,
                           IsServerCommandHistoryEmpty, EngineHistory::HISTORY_SERVER_COMMAND)
KRT_ENGINE_HISTORY_READERS(GetPublishHistoryFront, PopPublishHistory, IsPublishHistoryEmpty,
                           EngineHistory::HISTORY_PUBLISH)
KRT_ENGINE_HISTORY_READERS(GetDecoderMetadataHistoryFront, PopDecoderMetadataHistory,
                           IsDecoderMetadataHistoryEmpty, EngineHistory::HISTORY_DECODER_METADATA)
KRT_ENGINE_HISTORY_READERS(GetTimelineHistoryFront, PopTimelineHistory, IsTimelineHistoryEmpty,
                           EngineHistory::HISTORY_TIMELINE)
KRT_ENGINE_HISTORY_READERS(GetVideoStatusHistoryFront, PopVideoStatusHistory,
                           IsVideoStatusHistoryEmpty, EngineHistory::HISTORY_VIDEO_STATUS)

#undef KRT_ENGINE_HISTORY_READERS
