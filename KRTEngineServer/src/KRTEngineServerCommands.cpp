// The engine server's queued commands: each records the pipe for the window, makes pipe
// and station engine-wide and queues one command on the controller. The command's own
// outcome comes later through the log and the callback records; only a command the queues
// have no room for is refused at once (1).
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "KRTController.h"
#include "KRTEngineServerLog.h"
#include "KRTLoggedText.h"
#include "KRT_CommandCodes.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

using namespace engine_server_calls;

// Turns a window's calls into controller commands. An operation wraps its controller call in a
// lambda and hands it to Queue, which tests that engine and controller are there, records the
// pipe, translates it to its engine-wide number and runs the lambda on the caller's thread; the
// lambda translates the station and copies the texts where it has them. Director and scene
// transport calls first pass through QueueDirector and QueueScene, which add the command code.
// Logging, console, progress and flush operations bypass Queue and do their own checks. In the
// flush operations 1 means the wait succeeded, not a refusal.
template <typename Call>
int KRTEngineServer::Queue(krtHwnd window, uint32_t pipe, Call&& call) {
    KRTController* const controller = KRTController::getSingletonPtr();
    // Tested before AddPipeNumberToWindow, so a call made too early leaves no pipe recorded for
    // the window. Lambdas that use m_pEngine do not test it themselves and rely on this check.
    if (ReadyEngine() == nullptr || controller == nullptr)
        return 1;
    // Comes before ToEnginePipe is asked about the same window and pipe. If the pipe cannot be
    // recorded, nothing is queued.
    if (!AddPipeNumberToWindow(window, pipe))
        return 1;
    // The match is exact: a lambda returning int has its result compared with QUEUE_FULL, while
    // one returning void, or even bool, takes the other branch and its result is dropped. A new
    // operation must return the controller's int unchanged if a full queue is to reach the caller.
    if constexpr (std::is_same_v<std::invoke_result_t<Call, KRTController&, uint32_t>, int>) {
        // The one refusal a page hears of at once: the queues had no room for the command.
        if (call(*controller, ToEnginePipe(window, pipe)) == KRTCommandScheduler::QUEUE_FULL)
            return 1;
    } else {
        // ClearCommandPipeline comes this way, because its lambda returns nothing.
        call(*controller, ToEnginePipe(window, pipe));
    }
    return 0;
}

// The scene id is generated during this call, not by the import when it runs, so the caller has an
// id to pass to Load while the import still waits. If Queue refuses before the lambda runs, out
// keeps NOT_READY_ID.
int KRTEngineServer::Import(krtHwnd window, uint32_t pipe, krtStaId station, const wchar_t* file,
                            uint32_t* out) {
    Put(out, NOT_READY_ID);
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        const uint32_t scene = m_pEngine->GenerateLocationID(Text(file), window);
        // Written before the command is queued: with a full queue the result is 1 although out
        // already carries an id. The result, not out, tells whether the import was accepted.
        Put(out, scene);
        return c.ExecuteImportCommand(enginePipe, ToEngineStation(window, station), window,
                                      Text(file), scene);
    });
}

// The instance id is built from the engine-wide station, the scene and the extra text, and is
// returned without waiting for the load itself.
int KRTEngineServer::Load(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t scene,
                          const wchar_t* extra, uint32_t* out) {
    Put(out, NOT_READY_ID);
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        const krtStaId engineStation = ToEngineStation(window, station);
        Put(out, m_pEngine->GeneratePlayableObjectID(engineStation, scene, Text(extra)));
        // The generated id is not passed on, so the command shares just these three values with
        // it. Change them in both calls together, or the id in out and the queued load no longer
        // describe the same thing.
        return c.ExecuteLoadCommand(enginePipe, engineStation, scene, Text(extra));
    });
}

// Chains two ids: file and window give a location id, and that id with the station gives the
// playable object id. Unlike Load, the second id travels in the command, and it is the one out
// receives.
int KRTEngineServer::LoadPlaylist(krtHwnd window, uint32_t pipe, krtStaId station,
                                  const wchar_t* file, uint32_t flag, float preload,
                                  uint32_t* out) {
    Put(out, NOT_READY_ID);
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        const krtStaId engineStation = ToEngineStation(window, station);
        const uint32_t scene = m_pEngine->GenerateLocationID(Text(file), window);
        const uint32_t id = m_pEngine->GeneratePlayableObjectID(engineStation, scene, L"");
        Put(out, id);
        return c.ExecuteLoadPlaylistCommand(enginePipe, window, engineStation, id, Text(file),
                                            flag != 0, preload);
    });
}

int KRTEngineServer::LoadExternalImage(krtHwnd window, uint32_t pipe, krtStaId station,
                                       const wchar_t* first, const wchar_t* second) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteLoadImageCommand(enginePipe, window, ToEngineStation(window, station),
                                         Text(first), Text(second));
    });
}

// Addresses its target by place: station, channel and layer. The station is translated inside the
// lambda, hence after the ready check and after the pipe was recorded.
int KRTEngineServer::SceneTakeIn(krtHwnd window, uint32_t pipe, krtStaId station,
                                 uint32_t channel, uint32_t layer, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteTakeInCommand(enginePipe, ToEngineStation(window, station), channel, layer,
                                      instance);
    });
}

int KRTEngineServer::SceneTakeOut(krtHwnd window, uint32_t pipe, krtStaId station,
                                  uint32_t channel, uint32_t layer) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteTakeOutCommand(enginePipe, ToEngineStation(window, station), channel,
                                       layer);
    });
}

// From here to PlaylistPrevious the target is an instance id, which goes to the controller as
// given; the pipe is the one number translated.
int KRTEngineServer::Unload(krtHwnd window, uint32_t pipe, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteUnloadCommand(enginePipe, instance);
    });
}

int KRTEngineServer::Start(krtHwnd window, uint32_t pipe, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableStartCommand(enginePipe, instance);
    });
}

int KRTEngineServer::Stop(krtHwnd window, uint32_t pipe, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableStopCommand(enginePipe, instance);
    });
}

int KRTEngineServer::Continue(krtHwnd window, uint32_t pipe, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableContinueCommand(enginePipe, instance);
    });
}

int KRTEngineServer::Reset(krtHwnd window, uint32_t pipe, uint32_t instance) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableResetCommand(enginePipe, instance);
    });
}

int KRTEngineServer::Show(krtHwnd window, uint32_t pipe, uint32_t instance, float time) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableShowCommand(enginePipe, instance, time);
    });
}

// The flag is tested against 0, so 1 and 5 both ask for reverse and 0 turns it off.
int KRTEngineServer::SetReverse(krtHwnd window, uint32_t pipe, uint32_t instance, uint32_t flag) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayableSetReverseCommand(enginePipe, instance, flag != 0);
    });
}

int KRTEngineServer::PlaylistNext(krtHwnd window, uint32_t pipe, uint32_t instance,
                                  uint32_t track) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlaylistNextCommand(enginePipe, instance, track);
    });
}

int KRTEngineServer::PlaylistPrevious(krtHwnd window, uint32_t pipe, uint32_t instance,
                                      uint32_t track) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlaylistPreviousCommand(enginePipe, instance, track);
    });
}

// Shared path of the director operations that differ in their command code. The code is cast to
// KRT_COMMAND without a range check, so callers must pass one of the KRT_COMMAND_ constants.
// ShowDirector supplies a real time; the other callers pass 0.0f.
int KRTEngineServer::QueueDirector(krtHwnd window, uint32_t pipe, uint32_t instance, int code,
                                   const wchar_t* director, float time) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteAnimationCommandByInstId(enginePipe, static_cast<KRT_COMMAND>(code),
                                                 instance, Text(director), time);
    });
}

int KRTEngineServer::StartDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                   const wchar_t* director) {
    return QueueDirector(window, pipe, instance, KRT_COMMAND_START, director, 0.0f);
}

int KRTEngineServer::StopDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                  const wchar_t* director) {
    return QueueDirector(window, pipe, instance, KRT_COMMAND_STOP, director, 0.0f);
}

int KRTEngineServer::ContinueDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                      const wchar_t* director) {
    return QueueDirector(window, pipe, instance, KRT_COMMAND_CONTINUE, director, 0.0f);
}

int KRTEngineServer::ResetDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                   const wchar_t* director) {
    return QueueDirector(window, pipe, instance, KRT_COMMAND_RESET, director, 0.0f);
}

int KRTEngineServer::ShowDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                  const wchar_t* director, float time) {
    return QueueDirector(window, pipe, instance, KRT_COMMAND_SHOW, director, time);
}

// Goes to Queue directly, because QueueDirector has no parameter for the flag.
int KRTEngineServer::ReverseDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                                     const wchar_t* director, uint32_t flag) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteSetReverseCommandByInstId(enginePipe, instance, Text(director), flag != 0);
    });
}

int KRTEngineServer::ShowDirectorTag(krtHwnd window, uint32_t pipe, uint32_t instance,
                                     const wchar_t* director, const wchar_t* tag) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteShowTagCommandByInstId(enginePipe, instance, Text(director), Text(tag));
    });
}

int KRTEngineServer::PlayDirectorToTag(krtHwnd window, uint32_t pipe, uint32_t instance,
                                       const wchar_t* director, const wchar_t* tag) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayToTagCommandByInstId(enginePipe, instance, Text(director), Text(tag));
    });
}

int KRTEngineServer::PlayDirectorToTime(krtHwnd window, uint32_t pipe, uint32_t instance,
                                        const wchar_t* director, float time) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecutePlayToTimeCommandByInstId(enginePipe, instance, Text(director), time);
    });
}

// Director, tag and data are all plain texts, so the compiler cannot catch a swap; their order
// here has to match the controller's parameters.
int KRTEngineServer::SetDirectorTagData(krtHwnd window, uint32_t pipe, uint32_t instance,
                                        const wchar_t* director, const wchar_t* tag,
                                        const wchar_t* data) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteSetTagDataCommandByInstId(enginePipe, instance, Text(director), Text(tag),
                                                  Text(data));
    });
}

// Counterpart of QueueDirector for callers that know the place instead of the instance: station,
// channel and layer select the target. The code is cast unchecked here too, and SceneShow is the
// caller with a time of its own.
int KRTEngineServer::QueueScene(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                                uint32_t layer, int code, float time) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteAnimationCommandBySCL(enginePipe, static_cast<KRT_COMMAND>(code),
                                              ToEngineStation(window, station), channel, layer, L"",
                                              time);
    });
}

int KRTEngineServer::SceneStart(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                                uint32_t layer) {
    return QueueScene(window, pipe, station, channel, layer, KRT_COMMAND_START, 0.0f);
}

int KRTEngineServer::SceneStop(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                               uint32_t layer) {
    return QueueScene(window, pipe, station, channel, layer, KRT_COMMAND_STOP, 0.0f);
}

int KRTEngineServer::SceneContinue(krtHwnd window, uint32_t pipe, krtStaId station,
                                   uint32_t channel, uint32_t layer) {
    return QueueScene(window, pipe, station, channel, layer, KRT_COMMAND_CONTINUE, 0.0f);
}

int KRTEngineServer::SceneReset(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                                uint32_t layer) {
    return QueueScene(window, pipe, station, channel, layer, KRT_COMMAND_RESET, 0.0f);
}

int KRTEngineServer::SceneShow(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                               uint32_t layer, float time) {
    return QueueScene(window, pipe, station, channel, layer, KRT_COMMAND_SHOW, time);
}

int KRTEngineServer::SetControlChannelData(krtHwnd window, uint32_t pipe, uint32_t instance,
                                           const wchar_t* name, const wchar_t* value) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteSetControlDataCommandByInstId(enginePipe, instance, Text(name),
                                                      Text(value));
    });
}

// Targets a station and channel, with neither layer nor instance, whereas SetControlChannelData
// targets one instance.
int KRTEngineServer::SetVariable(krtHwnd window, uint32_t pipe, krtStaId station,
                                 uint32_t channel, const wchar_t* name, const wchar_t* value) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteSetVariableCommand(enginePipe, ToEngineStation(window, station), channel,
                                           Text(name), Text(value));
    });
}

// Queues the wait as a command on the pipe and returns; the caller is not held, unlike in the
// flush operations.
int KRTEngineServer::WaitBySecond(krtHwnd window, uint32_t pipe, float seconds) {
    return Queue(window, pipe, [&](KRTController& c, uint32_t enginePipe) {
        return c.ExecuteWaitCommand(enginePipe, seconds);
    });
}

// The braces make the lambda return void, so Queue has no result to compare and a full queue is
// not reported. A 1 here means not ready or a pipe that could not be recorded.
int KRTEngineServer::ClearCommandPipeline(krtHwnd window, uint32_t pipe) {
    return Queue(window, pipe,
                 [&](KRTController& c, uint32_t enginePipe) { c.ExecuteClearCommand(enginePipe); });
}

// ---- other operations ----

int KRTEngineServer::ConsoleLog(const wchar_t* text) {
    if (ReadyEngine() == nullptr)
        return 1;
    // A page's text: control characters dropped and the length capped, so that one call
    // cannot forge log lines or flood the log.
    constexpr size_t kMaxLogText = 4096;
    std::wstring clean;
    for (const wchar_t c : Text(text)) {
        // Tested before appending, so the text stops at exactly 4096 characters. The cap counts
        // kept characters: if the first 10 of 5000 are control characters, 4106 are read and 4096
        // kept.
        if (clean.size() == kMaxLogText)
            break;
        if (!KRTLoggedText::IsControl(c))
            clean += c;
    }
    // The page's text is passed as an argument and never as the format, so a percent sign in it is
    // printed, not interpreted.
    engine_server_log::Submit(1, L"Quelm Log > %s", clean.c_str());
    return 0;
}

// Tests just for the engine object instead of asking ReadyEngine, and answers 0 even when there is
// no engine to receive the path.
int KRTEngineServer::SetWorkingDirectory(const wchar_t* path) {
    if (m_pEngine != nullptr)
        m_pEngine->SetWorkingDirectory(Text(path));
    return 0;
}

int KRTEngineServer::GenericFunction(const wchar_t*, const wchar_t*) {
    return 0;
}

int KRTEngineServer::LoadConfigXML(krtHwnd, const wchar_t*) {
    return 1;
}

// Does not go through Queue: it asks for the controller and the pipe but not for a ready engine,
// and it does not look at the command's result. A 0 therefore means handed over, not accepted.
int KRTEngineServer::SetDownloadingScene(krtHwnd window, uint32_t pipe, uint32_t instance,
                                         const wchar_t* progress, const wchar_t* inOut,
                                         const wchar_t* number) {
    KRTController* const controller = KRTController::getSingletonPtr();
    if (controller == nullptr || !AddPipeNumberToWindow(window, pipe))
        return 1;
    controller->ExecuteSetDownloadingSceneCommandByInstId(ToEnginePipe(window, pipe), window,
                                                          instance, Text(progress), Text(inOut),
                                                          Text(number), 0);
    return 0;
}

// Follows the same path as SetDownloadingScene, with the pipe recorded before it is translated.
int KRTEngineServer::SetStreamingScene(krtHwnd window, uint32_t pipe, uint32_t instance,
                                       const wchar_t* progress, const wchar_t* inOut) {
    KRTController* const controller = KRTController::getSingletonPtr();
    if (controller == nullptr || !AddPipeNumberToWindow(window, pipe))
        return 1;
    controller->ExecuteSetStreamingSceneCommandByInstId(ToEnginePipe(window, pipe), window,
                                                        instance, Text(progress), Text(inOut), 0);
    return 0;
}

// Acts on the controller directly, so the console opens or closes during the call and in no order
// with queued commands.
int KRTEngineServer::SetConsoleActive(uint32_t flag) {
    KRTController* const controller = KRTController::getSingletonPtr();
    if (ReadyEngine() == nullptr || controller == nullptr)
        return 1;
    if (flag == 0)
        controller->CloseDebugConsole();
    else
        controller->OpenDebugConsole();
    return 0;
}

// Calls the engine directly, with no pipe involved; 0 says the call was made, not that the message
// arrived.
int KRTEngineServer::SendMessageToKrtCollector(const wchar_t* first, const wchar_t* second) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    engine->SendMessageToKrtCollector(Text(first), Text(second));
    return 0;
}

// Blocks the calling thread until the given queues are empty or the wanted time is over, and the
// pipes are free as well. Returns 1 when that is reached and 0 when the limit passes first.
int KRTEngineServer::FlushQueue(std::initializer_list<int> queues, float seconds) {
    KRTController* const controller = KRTController::getSingletonPtr();
    // Without a controller there is nothing to wait for, which counts as success.
    if (controller == nullptr)
        return 1;
    // Sums the sizes anew on each round, so commands added during the wait are counted too.
    const auto queued = [&] {
        int size = 0;
        for (const int queue : queues)
            size += controller->GetQueue(static_cast<KRT_COMMAND_QUEUE>(queue)).Size();
        return size;
    };
    KRTCommandPipeStatus& pipes = controller->GetPipeStatus();
    // A negative (or not-a-number) time waits for the queue to empty; neither wait is
    // allowed to hold the caller without bound.
    const double wanted = seconds >= 0.0f ? std::min<double>(seconds, FLUSH_LIMIT_SECONDS) : -1.0;
    // Leaves the pipes time to finish after the wanted time. With L for FLUSH_LIMIT_SECONDS: a
    // request of 2, if below L, gives 2 + L; one above L is cut to L and gives 2L; a negative one
    // counts as 0 and gives L.
    const double limit = std::max(wanted, 0.0) + FLUSH_LIMIT_SECONDS;
    // A steady clock keeps the wait from stretching or shrinking when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With a wanted time, commands may still be queued when it is up. With wanted at -1 the
        // second test cannot hold, so the queue must empty. A request of 0 passes on the first
        // round and leaves the pipes as the one condition.
        const bool waited = queued() == 0 || (wanted >= 0.0 && elapsed >= wanted);
        // An empty queue alone is not enough, since a command taken from it may still occupy a
        // pipe. AllFree is given no queue, so pipes busy with commands from other queues hold the
        // flush up too.
        if (waited && pipes.AllFree())
            return 1;
        // Tested after the success test, so a flush that completes in the last round still returns
        // 1.
        if (elapsed >= limit)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Both import queues go into one sum, so a single wait covers them together.
int KRTEngineServer::FlushImportQueue(float seconds) {
    return FlushQueue({KRT_QUEUE_IMPORT, KRT_QUEUE_LOCAL_IMPORT}, seconds);
}

int KRTEngineServer::FlushCommandQueue(float seconds) {
    return FlushQueue({KRT_QUEUE_GENERAL}, seconds);
}

// Translates the pipe without recording it for the window, so asking has no effect on the window's
// pipes. With no controller the pipe counts as idle.
bool KRTEngineServer::IsPipeIdle(krtHwnd window, uint32_t pipe) const {
    KRTController* const controller = KRTController::getSingletonPtr();
    return controller == nullptr || controller->IsPipeIdle(ToEnginePipe(window, pipe));
}

int KRTEngineServer::SetDisplayLoading(krtHwnd, uint32_t) {
    return 0;
}

int KRTEngineServer::DetachWindow(krtHwnd) {
    return 0;
}

int KRTEngineServer::AttachWindow(krtHwnd) {
    return 0;
}

int KRTEngineServer::SendTrayCommand(uint32_t, const wchar_t*) {
    return 0;
}

int KRTEngineServer::ReleaseSceneGraphicResource(const wchar_t*) {
    return 0;
}

int KRTEngineServer::CleanDownloadedFiles() {
    return 0;
}

int KRTEngineServer::StartApplication() {
    return 0;
}

int KRTEngineServer::CloseApplication() {
    return 0;
}

int KRTEngineServer::SetViewportPerformanceMeterActive(krtHwnd, uint32_t, uint32_t) {
    return 1;
}
