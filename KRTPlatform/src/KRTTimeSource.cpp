/*
 * Provides the clock and sleep that callers reach through Current, and lets another source be put
 * in their place. Installed sources form a stack behind one mutex: the newest is current, and
 * removing it brings back the one before, down to the system clock. Callers get a shared_ptr, so a
 * source removed while in use lives until they drop it.
 */
#include "KRTTimeSource.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class SystemTimeSource final : public KRTTimeSource {
public:
    uint32_t TimeSnapshot() override {
        timeval now;
        ::gettimeofday(&now, nullptr);
        const uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<uint64_t>(now.tv_usec) / 1000u;
        // Keeps the low 32 bits, so the value wraps about every 49.7 days (2^32 ms); compare two
        // snapshots by unsigned difference, not by size.
        return static_cast<uint32_t>(milliseconds);
    }
    int64_t MonotonicNanoseconds() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    void Sleep(uint32_t microseconds) override {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
};

// The installed sources, oldest first; the last one is current.
struct Installed {
    std::mutex lock;
    std::vector<std::shared_ptr<KRTTimeSource>> sources;
};

Installed& Sources() {
    // Built on first use, so sources can be installed even from another file's static
    // initialisation.
    static Installed installed;
    return installed;
}

} // namespace

std::shared_ptr<KRTTimeSource> KRTTimeSource::System() {
    static const std::shared_ptr<KRTTimeSource> system = std::make_shared<SystemTimeSource>();
    return system;
}

std::shared_ptr<KRTTimeSource> KRTTimeSource::Current() {
    Installed& installed = Sources();
    {
        std::lock_guard<std::mutex> guard(installed.lock);
        if (!installed.sources.empty())
            return installed.sources.back();
    }
    return System();
}

void KRTTimeSource::Install(std::shared_ptr<KRTTimeSource> source) {
    if (!source)
        return;
    Installed& installed = Sources();
    std::lock_guard<std::mutex> guard(installed.lock);
    installed.sources.push_back(std::move(source));
}

// Matches by address and takes out the oldest match only: a source installed twice needs two
// calls. It need not be the current one.
bool KRTTimeSource::Remove(const KRTTimeSource* source) {
    std::shared_ptr<KRTTimeSource> removed; // destroyed after the lock is given back
    Installed& installed = Sources();
    std::lock_guard<std::mutex> guard(installed.lock);
    const auto found =
        std::find_if(installed.sources.begin(), installed.sources.end(),
                     [source](const std::shared_ptr<KRTTimeSource>& s) { return s.get() == source; });
    if (found == installed.sources.end())
        return false;
    removed = std::move(*found);
    installed.sources.erase(found);
    return true;
}
