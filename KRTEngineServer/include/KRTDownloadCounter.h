#pragma once
// The download indicator's count of a station's windows: raised when an import, image or
// playlist load is queued and given back once when the entry has run or is cancelled. The
// controller hands in the engine's.
#include <cstdint>

class KRTDownloadCounter {
public:
    virtual ~KRTDownloadCounter() = default;
    virtual void IncreaseDownloadCount(uint32_t stationId, int32_t windowHandle) = 0;
    virtual void DecreaseDownloadCount(uint32_t stationId, int32_t windowHandle) = 0;
};
