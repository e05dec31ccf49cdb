/*
 * Passes time queries and sleeps to whichever time source is current at each call.
 */
#include "KRTPlatform.h"
#include "KRTTimeSource.h"

namespace KRTPlatform {

uint32_t GetTimeSnapshot() {
    return KRTTimeSource::Current()->TimeSnapshot();
}

void KrtSleep(unsigned int microseconds) {
    KRTTimeSource::Current()->Sleep(microseconds);
}

} // namespace KRTPlatform
