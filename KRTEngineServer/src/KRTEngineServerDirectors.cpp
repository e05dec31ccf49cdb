// The engine server's questions to the directors of a scene instance, and the user profile
// of a station record.
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "KRTController.h"
#include "output/KRT_ServerStation.h"
#include "playback/KRT_ISceneInstance.h"
#include "runtime/KRT_Engine.h"

using namespace engine_server_calls;

namespace {

// out gets notReady first; 1 when not ready or the instance is no scene instance.
template <typename T, typename Ask>
int DirectorQuery(KRT_Engine* engine, uint32_t instance, T* out, T notReady, Ask&& ask) {
    // Set before any check, so both failure paths leave a defined value in out.
    Put(out, notReady);
    if (engine == nullptr)
        return 1;
    // The shared pointer keeps the instance alive while ask runs, even if the engine lets go of it
    // meanwhile.
    const std::shared_ptr<KRT_ISceneInstance> scene = engine->GetSceneInstance(instance);
    if (!scene)
        return 1;
    Put(out, ask(*scene));
    return 0;
}

// Runs f on the engine's record of the station under the window-list lock that guards the
// registry; false when there is no such record.
template <typename F>
bool WithStation(KRT_Engine& engine, krtStaId station, F&& f) {
    // The lock is held for the whole of f, so f should be short and must not keep the reference to
    // the record after it returns.
    engine.LockRenderWindowList();
    KRT_ServerStation* const record = engine.GetServerStation(station);
    if (record != nullptr)
        f(*record);
    engine.UnlockRenderWindowList();
    // Compares the pointer without following it, which is fine after unlocking.
    return record != nullptr;
}

} // namespace

int KRTEngineServer::GetDirectorStartTime(uint32_t instance, const wchar_t* director, float* out) {
    return DirectorQuery(ReadyEngine(), instance, out, NOT_READY_TIME,
                         [&](KRT_ISceneInstance& s) { return s.GetStartTime(Text(director)); });
}

int KRTEngineServer::GetDirectorEndTime(uint32_t instance, const wchar_t* director, float* out) {
    return DirectorQuery(ReadyEngine(), instance, out, NOT_READY_TIME,
                         [&](KRT_ISceneInstance& s) { return s.GetEndTime(Text(director)); });
}

int KRTEngineServer::GetDirectorCurrentTime(uint32_t instance, const wchar_t* director,
                                            float* out) {
    return DirectorQuery(ReadyEngine(), instance, out, NOT_READY_TIME,
                         [&](KRT_ISceneInstance& s) { return s.GetTime(Text(director)); });
}

// T is deduced from both out and notReady, so the default is written uint32_t(0); a plain 0 would
// deduce int and not compile.
int KRTEngineServer::IsDirectorActive(uint32_t instance, const wchar_t* director, uint32_t* out) {
    return DirectorQuery(ReadyEngine(), instance, out, uint32_t(0), [&](KRT_ISceneInstance& s) {
        return s.IsDirectorActive(Text(director)) ? 1u : 0u;
    });
}

int KRTEngineServer::IsDirectorAutoStart(uint32_t instance, const wchar_t* director,
                                         uint32_t* out) {
    return DirectorQuery(ReadyEngine(), instance, out, uint32_t(0), [&](KRT_ISceneInstance& s) {
        return s.IsDirectorAutoStart(Text(director)) ? 1u : 0u;
    });
}

// Does not use DirectorQuery, because a text has to be allocated through PutText.
int KRTEngineServer::GetAllDirectorName(uint32_t instance, wchar_t** out) {
    KRT_Engine* const engine = ReadyEngine();
    const std::shared_ptr<KRT_ISceneInstance> scene =
        engine != nullptr ? engine->GetSceneInstance(instance) : nullptr;
    // Runs on failure as well, so a non-null out receives a text in either case, empty when there
    // is no scene.
    PutText(out, scene ? scene->GetAllDirectorName() : std::wstring());
    return scene ? 0 : 1;
}

// A station without a record leaves value empty and still answers 0; 1 is returned just when the
// engine is not ready.
int KRTEngineServer::GetUserProfile(krtHwnd window, krtStaId station, const wchar_t* key,
                                    wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& e, std::wstring& value) {
        WithStation(e, ToEngineStation(window, station),
                    [&](KRT_ServerStation& record) { value = record.GetUserProfile(Text(key)); });
    });
}

int KRTEngineServer::SetUserProfile(krtHwnd window, krtStaId station, const wchar_t* key,
                                    const wchar_t* value) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    // Starts as true, so a station without a record counts as stored and the call answers 0. Only
    // a record that refuses the key turns it false.
    bool stored = true;
    WithStation(*engine, ToEngineStation(window, station), [&](KRT_ServerStation& record) {
        stored = record.SetUserProfile(Text(key), Text(value)) == 1;
    });
    if (stored)
        return 0;
    // Built after WithStation has returned, so the window-list lock is not held while the refusal
    // is submitted.
    m_refusedProfiles.Submit(std::to_wstring(window), L"profile",
                             L"User profile full (" +
                                 std::to_wstring(KRT_ServerStation::MAX_PROFILE_KEYS) + L" keys, " +
                                 std::to_wstring(KRT_ServerStation::MAX_PROFILE_CHARACTERS) +
                                 L" characters): key refused");
    return 1;
}

// Answers 0 whether or not the station has a record to clear.
int KRTEngineServer::ClearAllUserProfile(krtHwnd window, krtStaId station) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    WithStation(*engine, ToEngineStation(window, station),
                [](KRT_ServerStation& record) { record.ClearUserProfile(); });
    return 0;
}

// Sends the station's whole profile as one XML text. Earlier SetUserProfile calls change the
// record alone; this call passes the result to the controller.
int KRTEngineServer::CommitUserProfile(krtHwnd window, uint32_t pipe, krtStaId station) {
    const uint32_t enginePipe = ToEnginePipe(window, pipe);
    KRT_Engine* const engine = ReadyEngine();
    KRTController* const controller = KRTController::getSingletonPtr();
    if (engine == nullptr || controller == nullptr)
        return 1;
    const krtStaId engineStation = ToEngineStation(window, station);
    std::wstring profile;
    // The text is copied out under the lock and the command is issued after it is released, so the
    // controller is not called with the lock held. Without a record no command is issued and the
    // result is still 0.
    if (WithStation(*engine, engineStation,
                    [&](KRT_ServerStation& record) { profile = record.GetXMLUserProfile(); }))
        controller->ExecuteSetProfileCommand(enginePipe, engineStation, profile);
    return 0;
}
