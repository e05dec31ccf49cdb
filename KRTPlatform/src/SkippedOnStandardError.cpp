#include "SkippedOnStandardError.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace KRTCacheFile::SkippedOnStandardError {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::seconds(1);
// Entries followed at once: past this many (names made up by the thousand), every count is
// said and the table starts afresh, so they cost lines, never memory.
constexpr size_t kFollowed = 64;

struct Repeats {
    Clock::time_point lastSaid;
    uint64_t counted = 0;
};

struct Refusals {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, Repeats> followed;
};

// Made once and never destroyed: a log writer still at work while the process ends (its
// drain ran out of time) may still refuse an entry.
Refusals& TheRefusals() {
    static Refusals* const refusals = new Refusals;
    return *refusals;
}

void Print(const std::string& path, const std::string& what, uint64_t more) {
    if (more == 0)
        std::fprintf(stderr, "Skipped %s in the cache folder: %s\n", path.c_str(), what.c_str());
    else
        std::fprintf(stderr, "Skipped %s in the cache folder: %s [%llu more]\n", path.c_str(),
                     what.c_str(), static_cast<unsigned long long>(more));
}

// Under the lock.
void SayAll(Refusals& refusals) {
    for (auto& [key, repeats] : refusals.followed)
        if (repeats.counted > 0) {
            Print(key.first, key.second, repeats.counted);
            repeats.counted = 0;
        }
}

} // namespace

void Say(const std::string& path, const char* what) {
    Refusals& refusals = TheRefusals();
    const std::lock_guard<std::mutex> guard(refusals.lock);
    const Clock::time_point now = Clock::now();
    auto key = std::make_pair(path, std::string(what));
    auto found = refusals.followed.find(key);
    if (found == refusals.followed.end()) {
        if (refusals.followed.size() >= kFollowed) {
            SayAll(refusals);
            refusals.followed.clear();
        }
        refusals.followed.emplace(std::move(key), Repeats{now, 0});
        Print(path, what, 0);
        return;
    }
    Repeats& repeats = found->second;
    ++repeats.counted;
    if (now - repeats.lastSaid >= kInterval) {
        Print(path, what, repeats.counted);
        repeats.counted = 0;
        repeats.lastSaid = now;
    }
}

void SayCounts() {
    Refusals& refusals = TheRefusals();
    const std::lock_guard<std::mutex> guard(refusals.lock);
    SayAll(refusals);
}

} // namespace KRTCacheFile::SkippedOnStandardError
