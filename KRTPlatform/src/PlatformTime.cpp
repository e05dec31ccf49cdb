#include "KRTPlatform.h"

#include <sys/time.h>

#include <chrono>
#include <thread>

namespace KRTPlatform {

uint32_t GetTimeSnapshot() {
    timeval now;
    ::gettimeofday(&now, nullptr);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
    return static_cast<uint32_t>(milliseconds);
}

void KrtSleep(unsigned int microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

} // namespace KRTPlatform
