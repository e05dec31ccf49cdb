// The engine server's media operations: audio levels, the video queries and commands by URL
// and decoder commands go to the engine; video inputs go through the viewport-video
// interface the engine installs. Not ready, the out-parameters get the answers for no video.
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "runtime/KRT_Engine.h"
#include "runtime/KRT_IViewportVideoInputs.h"

using namespace engine_server_calls;

int KRTEngineServer::SetViewportAudioLevel(krtHwnd window, uint32_t viewport, uint32_t input,
                                           int32_t level) {
    // The host counts inputs from 1; input 0 wraps past the last input and is refused there.
    return Setter(ReadyEngine(), [&](KRT_Engine& engine) {
        return engine.SetViewportAudioLevel(window, viewport, input - 1, level) != 0;
    });
}

int KRTEngineServer::SetViewportVideoInput(krtHwnd window, uint32_t viewport, uint32_t input,
                                           const wchar_t* source) {
    KRT_IViewportVideoInputs* const inputs = KRT_IViewportVideoInputs::Get();
    // Input 0 names no input: the host counts from 1.
    if (ReadyEngine() == nullptr || inputs == nullptr || input == 0)
        return 1;
    return inputs->SetViewportVideoInput(window, viewport, input - 1, Text(source)) ? 0 : 1;
}

int KRTEngineServer::IsVideoPlaying(const wchar_t* clip, uint32_t* out) {
    return Getter(ReadyEngine(), out, 0u, [&](KRT_Engine& engine, uint32_t& value) {
        value = engine.IsVideoPlaying(Text(clip)) ? 1u : 0u;
    });
}

int KRTEngineServer::PlayVideo(const wchar_t* clip) {
    return Setter(ReadyEngine(), [&](KRT_Engine& engine) {
        engine.PlayVideo(Text(clip));
        return true;
    });
}

int KRTEngineServer::PauseVideo(const wchar_t* clip) {
    return Setter(ReadyEngine(), [&](KRT_Engine& engine) {
        engine.PauseVideo(Text(clip));
        return true;
    });
}

int KRTEngineServer::SeekVideo(const wchar_t* clip, int64_t position) {
    return Setter(ReadyEngine(), [&](KRT_Engine& engine) {
        engine.SeekVideo(Text(clip), position);
        return true;
    });
}

int KRTEngineServer::GetVideoCurrentPosition(const wchar_t* clip, int64_t* out) {
    return Getter(ReadyEngine(), out, int64_t(-1), [&](KRT_Engine& engine, int64_t& value) {
        value = engine.GetVideoCurrentPosition(Text(clip));
    });
}

int KRTEngineServer::GetVideoDuration(const wchar_t* clip, int64_t* out) {
    return Getter(ReadyEngine(), out, int64_t(-1), [&](KRT_Engine& engine, int64_t& value) {
        value = engine.GetVideoDuration(Text(clip));
    });
}

int KRTEngineServer::VideoDecoderCommand(krtHwnd window, uint32_t viewport, uint32_t input,
                                         const wchar_t* command, wchar_t** out) {
    // Input 0 wraps past the last input: the engine answers "novideo" for it.
    return TextGetter(ReadyEngine(), out, [&](KRT_Engine& engine, std::wstring& value) {
        value = engine.VideoDecoderCommand(window, viewport, input - 1, Text(command));
    });
}
