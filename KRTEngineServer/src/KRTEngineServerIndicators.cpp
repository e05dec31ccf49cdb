// The built-in downloading and streaming indicators of a window: the bundle's indicator
// scene, loaded for the window on pipe 0 and installed as its default indicator.
#include "KRTEngineServer.h"

#include "KRTController.h"
#include "KRTPlatform.h"
#include "runtime/KRT_Engine.h"

#include <string>

namespace engine_server_indicators {

enum class Indicator { Downloading, Streaming };

// Imports and loads the indicator scene for the window and queues its installation; the
// controller runs the three in pipe order.
void InstallDefault(KRT_Engine& engine, KRTController& controller, krtHwnd window,
                    Indicator which) {
    const std::wstring url =
        L"file:///" + KRTPlatform::GetApplicationDirectory() +
        (which == Indicator::Downloading ? KRTEngineServer::DOWNLOADING_FILE
                                         : KRTEngineServer::STREAMING_FILE);
    // Each window has its own instance of the scene.
    const std::wstring extra = std::to_wstring(static_cast<uint32_t>(window));
    const uint32_t scene = engine.GenerateLocationID(url, window);
    const uint32_t instance = engine.GeneratePlayableObjectID(0, scene, extra);
    controller.ExecuteImportCommand(0, 0, window, url, scene);
    controller.ExecuteLoadCommand(0, 0, scene, extra);
    if (which == Indicator::Downloading)
        controller.ExecuteSetDownloadingSceneCommandByInstId(
            0, window, instance, KRT_Engine::DEFAULT_DOWLOADING_PROGRESS_DIRECTOR,
            KRT_Engine::DEFAULT_DOWNLOADING_INOUT_DIRECTOR,
            KRT_Engine::DEFAULT_DOWNLOADING_COUNT_CTRL, 1);
    else
        controller.ExecuteSetStreamingSceneCommandByInstId(
            0, window, instance, KRT_Engine::DEFAULT_STREAMING_PROGRESS_DIRECTOR,
            KRT_Engine::DEFAULT_STREAMING_INOUT_DIRECTOR, 1);
}

} // namespace engine_server_indicators

using engine_server_indicators::Indicator;

int KRTEngineServer::SetDisplayDownloading(krtHwnd window, uint32_t flag) {
    KRT_Engine* const engine = ReadyEngine();
    KRTController* const controller = KRTController::getSingletonPtr();
    if (engine == nullptr || controller == nullptr)
        return 1;
    engine->SetRenderWindowDisplayDownloading(window, flag != 0);
    if (flag == 0)
        return 0;
    engine_server_indicators::InstallDefault(*engine, *controller, window, Indicator::Downloading);
    return 0;
}

int KRTEngineServer::SetDisplayStreaming(krtHwnd window, uint32_t flag) {
    KRT_Engine* const engine = ReadyEngine();
    KRTController* const controller = KRTController::getSingletonPtr();
    if (engine == nullptr || controller == nullptr)
        return 1;
    engine->SetRenderWindowDisplayStreaming(window, flag != 0);
    if (flag == 0)
        return 0;
    engine_server_indicators::InstallDefault(*engine, *controller, window, Indicator::Streaming);
    return 0;
}
