#pragma once
// The engine's download counts as the controller's counter: what the controller counts for
// a station and window is what the engine's downloading indicators show.
#include "KRTDownloadCounter.h"

class KRTEngineDownloadCounter final : public KRTDownloadCounter {
public:
    // The one counter of the process; it holds nothing and reaches the engine that exists
    // at each call (none: nothing is counted).
    static KRTEngineDownloadCounter& Instance();

    void IncreaseDownloadCount(uint32_t stationId, int32_t windowHandle) override;
    void DecreaseDownloadCount(uint32_t stationId, int32_t windowHandle) override;
};
