// The engine server's media operations. The engine's clip and viewport-audio operations come
// with the media layer; until they exist these answer as when the engine is not ready, with
// their out-parameters filled. Video inputs go through the viewport-video interface the
// engine installs.
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "runtime/KRT_IViewportVideoInputs.h"

using namespace engine_server_calls;

int KRTEngineServer::SetViewportAudioLevel(krtHwnd, uint32_t, uint32_t, int32_t) {
    return 1;
}

int KRTEngineServer::SetViewportVideoInput(krtHwnd window, uint32_t viewport, uint32_t input,
                                           const wchar_t* source) {
    KRT_IViewportVideoInputs* const inputs = KRT_IViewportVideoInputs::Get();
    // Input 0 names no input: the host counts from 1.
    if (ReadyEngine() == nullptr || inputs == nullptr || input == 0)
        return 1;
    return inputs->SetViewportVideoInput(window, viewport, input - 1, Text(source)) ? 0 : 1;
}

int KRTEngineServer::IsVideoPlaying(const wchar_t*, uint32_t* out) {
    Put(out, 0u);
    return 1;
}

int KRTEngineServer::PlayVideo(const wchar_t*) {
    return 1;
}

int KRTEngineServer::PauseVideo(const wchar_t*) {
    return 1;
}

int KRTEngineServer::SeekVideo(const wchar_t*, int64_t) {
    return 1;
}

int KRTEngineServer::GetVideoCurrentPosition(const wchar_t*, int64_t* out) {
    Put(out, int64_t(-1));
    return 1;
}

int KRTEngineServer::GetVideoDuration(const wchar_t*, int64_t* out) {
    Put(out, int64_t(-1));
    return 1;
}

int KRTEngineServer::VideoDecoderCommand(krtHwnd, uint32_t, uint32_t, const wchar_t*,
                                         wchar_t** out) {
    PutText(out, std::wstring());
    return 1;
}
