// The engine server's queries of ids, playable objects, variables and the callback
// histories.
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "KRT_Lock.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "output/KRT_ServerChannel.h"
#include "playback/KRT_IPlayableObject.h"
#include "runtime/EngineHistory.h"
#include "runtime/KRT_Engine.h"

#include <array>

using namespace engine_server_calls;

int KRTEngineServer::GenerateStationID(const wchar_t* name, uint32_t* out) {
    // The id comes from the name alone and is not passed through ToEngineStation, which needs a
    // window. The methods below that take a station do that translation themselves.
    return Getter(ReadyEngine(), out, uint32_t(0), [&](KRT_Engine& e, uint32_t& value) {
        value = e.GenerateStationIDbyStationName(Text(name));
    });
}

int KRTEngineServer::GenerateInstanceID(krtHwnd window, krtStaId station, uint32_t scene,
                                        const wchar_t* extra, uint32_t* out) {
    // The third argument is the answer for an engine that is not ready. The lambdas below also
    // leave it in place when their lookup finds nothing.
    return Getter(ReadyEngine(), out, NOT_READY_ID, [&](KRT_Engine& e, uint32_t& value) {
        value = e.GeneratePlayableObjectID(ToEngineStation(window, station), scene, Text(extra));
    });
}

// Answers with the first viewport in the channel's list that has an object on the layer. Viewports
// with that layer empty are passed over, and an unknown channel or no object at all leaves
// NOT_READY_ID.
int KRTEngineServer::GetInstanceIDByStationAndChannel(krtHwnd window, krtStaId station,
                                                      uint32_t channel, uint32_t layer,
                                                      uint32_t* out) {
    return Getter(ReadyEngine(), out, NOT_READY_ID, [&](KRT_Engine& e, uint32_t& value) {
        const krtStaId engineStation = ToEngineStation(window, station);
        // Taken and released by hand, so nothing between the two calls may return from the lambda.
        // The break below leaves just the loop and still reaches the unlock.
        e.LockRenderWindowList();
        if (const KRT_ServerChannel* found = e.GetServerChannel(engineStation, channel)) {
            for (const auto& listed : found->GetRenderViewportList()) {
                // The channel lists its viewports weakly: lock() gives null for one already
                // destroyed, and otherwise keeps it alive while its layer is read.
                const std::shared_ptr<KRT_RenderViewport> viewport = listed.lock();
                const auto object = viewport ? viewport->GetPlayableObject(layer) : nullptr;
                if (object) {
                    // The id is copied out while the lock is held, so the caller gets a number and
                    // no reference to the object.
                    value = object->Id();
                    break;
                }
            }
        }
        e.UnlockRenderWindowList();
    });
}

int KRTEngineServer::GetInstanceIDByViewport(krtHwnd window, uint32_t viewport, uint32_t layer,
                                             uint32_t* out) {
    return Getter(ReadyEngine(), out, NOT_READY_ID, [&](KRT_Engine& e, uint32_t& value) {
        // The layers change under the window-list lock (take-ins run on the workers).
        e.LockRenderWindowList();
        for (const auto& listed : *e.GetRenderWindowList()) {
            if (listed->GetParentHWND() != window)
                continue;
            // The viewport-list lock is taken inside the window-list lock. Keep this order in code
            // that needs both, since the opposite order on another thread could deadlock.
            KRT_LockGuard viewportGuard(listed->GetViewportListLock());
            const auto found = listed->GetViewportByID(viewport);
            // A viewport id the window does not have and an empty layer end alike: value keeps
            // NOT_READY_ID.
            if (const auto object = found ? found->GetPlayableObject(layer) : nullptr)
                value = object->Id();
            // The search ends at the first window with this parent handle, whether or not it had
            // the viewport. Leaving the loop body also frees the viewport guard before the window
            // list is unlocked.
            break;
        }
        e.UnlockRenderWindowList();
    });
}

int KRTEngineServer::GetVariable(krtHwnd window, krtStaId station, uint32_t channel,
                                 const wchar_t* name, wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& e, std::wstring& value) {
        // The station is translated for the window first, as Login does, so the variable is looked
        // up under the same engine station that the window logged in to.
        value = e.GetVariableValue(ToEngineStation(window, station), channel, Text(name));
    });
}

int KRTEngineServer::GetControlChannelData(uint32_t instance, const wchar_t* name,
                                           wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& e, std::wstring& value) {
        // The instance id goes to the engine as given: there is no station to translate here,
        // unlike in GetVariable.
        value = e.GetControlChannelData(instance, Text(name));
    });
}

int KRTEngineServer::GetControlChannelNameList(uint32_t instance, wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& e, std::wstring& value) {
        value = e.GetControlChannelNameList(instance);
    });
}

int KRTEngineServer::IsSceneExist(krtHwnd, krtStaId, uint32_t, uint32_t* out) {
    // Nothing answers whether a scene exists: the answer stays "no".
    return Getter(ReadyEngine(), out, uint32_t(0), [](KRT_Engine&, uint32_t&) {});
}

// ---- callback histories ----

namespace {

// The three steps of reading one history, as member pointers, so that History can serve every kind
// with the same code. Reading the front leaves the record in place; pop is what removes it.
struct HistoryAccess {
    bool (KRT_Engine::*empty)() const;
    std::wstring (KRT_Engine::*front)() const;
    void (KRT_Engine::*pop)();
};

// The values are indexes into kHistories, VARIABLES being 0 and SERVER_COMMANDS 5. A new kind
// needs its row at the same position and a larger array size, or callers would read another kind's
// records.
enum HistoryKind { VARIABLES, TIMELINE, VIDEO_STATUS, DECODER_METADATA, PUBLISH, SERVER_COMMANDS };

constexpr std::array<HistoryAccess, 6> kHistories{{
    {&KRT_Engine::IsVariableHistoryEmpty, &KRT_Engine::GetVariableHistoryFront,
     &KRT_Engine::PopVariableHistory},
    {&KRT_Engine::IsTimelineHistoryEmpty, &KRT_Engine::GetTimelineHistoryFront,
     &KRT_Engine::PopTimelineHistory},
    {&KRT_Engine::IsVideoStatusHistoryEmpty, &KRT_Engine::GetVideoStatusHistoryFront,
     &KRT_Engine::PopVideoStatusHistory},
    {&KRT_Engine::IsDecoderMetadataHistoryEmpty, &KRT_Engine::GetDecoderMetadataHistoryFront,
     &KRT_Engine::PopDecoderMetadataHistory},
    {&KRT_Engine::IsPublishHistoryEmpty, &KRT_Engine::GetPublishHistoryFront,
     &KRT_Engine::PopPublishHistory},
    {&KRT_Engine::IsServerCommandHistoryEmpty, &KRT_Engine::GetServerCommandHistoryFront,
     &KRT_Engine::PopServerCommandHistory},
}};

} // namespace

// Hands out one record per call and removes it. With two records waiting, three calls give the
// first, the second and then the empty text. The group must be a HistoryKind value, as it indexes
// the table directly.
int KRTEngineServer::History(int group, wchar_t** out) {
    const HistoryAccess& access = kHistories[static_cast<size_t>(group)];
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& e, std::wstring& value) {
        // A caller that asks without a record waiting gets the empty text.
        if ((e.*access.empty)())
            return;
        // The front is returned by value, so the text outlives the pop that follows. Popping first
        // would lose this record and read the next one, or an empty history.
        value = (e.*access.front)();
        (e.*access.pop)();
    });
}

// Reading consumes: a second call gives the next waiting change, not the same one again. The five
// methods below work the same way on their own histories.
int KRTEngineServer::GetLastVariableChanged(wchar_t** out) {
    return History(VARIABLES, out);
}

int KRTEngineServer::GetLastTimelineTrigger(wchar_t** out) {
    return History(TIMELINE, out);
}

int KRTEngineServer::GetLastVideoStatus(wchar_t** out) {
    return History(VIDEO_STATUS, out);
}

int KRTEngineServer::GetLastDecoderMetadata(wchar_t** out) {
    return History(DECODER_METADATA, out);
}

int KRTEngineServer::GetLastPublish(wchar_t** out) {
    return History(PUBLISH, out);
}

int KRTEngineServer::GetLastServerCommand(wchar_t** out) {
    return History(SERVER_COMMANDS, out);
}

int KRTEngineServer::GetLastError(wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [](KRT_Engine&, std::wstring&) {});
}

int KRTEngineServer::GetJScriptNameCallByLua(wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [](KRT_Engine&, std::wstring&) {});
}

// Uses m_pEngine directly and answers 0 even with no engine, so the host can call it without
// checking for readiness. UnlockVarChange follows the same rule.
int KRTEngineServer::UnlockCallbackEvent(krtHwnd) {
    if (m_pEngine != nullptr)
        m_pEngine->UnlockCallbackEvent();
    return 0;
}

int KRTEngineServer::UnlockVarChange(krtHwnd) {
    if (m_pEngine != nullptr)
        m_pEngine->UnlockVarchange();
    return 0;
}
