/*
 * Passes download counts on to the engine if there is one, through a single process-wide object
 * that the engine server gives to the controller.
 */
#include "KRTEngineDownloadCounter.h"

#include "runtime/KRT_Engine.h"

KRTEngineDownloadCounter& KRTEngineDownloadCounter::Instance() {
    static KRTEngineDownloadCounter counter;
    return counter;
}

void KRTEngineDownloadCounter::IncreaseDownloadCount(uint32_t stationId, int32_t windowHandle) {
    // Without an engine the count is simply dropped.
    if (KRT_Engine* const engine = KRT_Engine::InstanceIfExists())
        engine->IncreaseDownloadCount(stationId, windowHandle);
}

void KRTEngineDownloadCounter::DecreaseDownloadCount(uint32_t stationId, int32_t windowHandle) {
    if (KRT_Engine* const engine = KRT_Engine::InstanceIfExists())
        engine->DecreaseDownloadCount(stationId, windowHandle);
}
