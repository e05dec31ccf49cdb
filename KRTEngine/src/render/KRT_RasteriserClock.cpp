/*
 * Measures how much processor time Mesa's software rasteriser threads have used in this process,
 * by finding them under /proc/self/task and reading the CPU clock of each. Now takes a sample of
 * per-thread nanosecond readings, and RanSince later reads the clocks again and sums the
 * differences. Both work from the shared thread list, which Now rebuilds at intervals or after a
 * failed reading.
 */
#include "render/KRT_RasteriserClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace rasteriser_clock {

// Mesa's software rasteriser names its threads so.
constexpr char kThreadName[] = "llvmpipe-";
// Samples between two looks for the rasteriser's threads.
constexpr unsigned int kSamplesPerLook = 64;

// The processor clock of one thread of this process, as Linux numbers it.
clockid_t ThreadClock(int tid) {
    // Linux packs the inverted thread id above three low bits; 6 there selects a per-thread clock
    // (4) of scheduler run time (2). Thread 1 gives 0xFFFFFFF6.
    return static_cast<clockid_t>((~static_cast<unsigned int>(tid) << 3) | 6);
}

bool RasteriserThread(const char* tid) {
    char path[300];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[32] = {};
    const ssize_t got = read(fd, name, sizeof name - 1);
    close(fd);
    return got > 0 && std::strncmp(name, kThreadName, sizeof kThreadName - 1) == 0;
}

} // namespace rasteriser_clock

using namespace rasteriser_clock;

void KRT_RasteriserClock::Refresh() {
    m_threads.clear();
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.' && RasteriserThread(entry->d_name))
            m_threads.push_back(std::atoi(entry->d_name));
    }
    closedir(tasks);
}

KRT_RasteriserClock::Sample KRT_RasteriserClock::Now() {
    // The test uses the value before the increment, so a count of 0 looks at once. That is how the
    // reset in Read forces a new look on the next call.
    if (m_uiSamples++ % kSamplesPerLook == 0)
        Refresh();
    return Read();
}

KRT_RasteriserClock::Sample KRT_RasteriserClock::Read() {
    Sample sample;
    sample.ran.reserve(m_threads.size());
    for (const int tid : m_threads) {
        timespec now{};
        if (clock_gettime(ThreadClock(tid), &now) != 0) {
            // A thread gone: look again next time.
            m_uiSamples = 0;
            return {};
        }
        sample.ran.push_back(int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec);
    }
    return sample;
}

int64_t KRT_RasteriserClock::RanSince(const Sample& before) {
    // An empty sample means no threads or a failed read; -1 keeps that apart from a true 0 ns.
    if (before.ran.empty())
        return -1;
    const Sample after = Read();
    // Readings are paired by index, so lists of different length cannot be subtracted.
    if (after.ran.size() != before.ran.size())
        return -1;
    int64_t ran = 0;
    for (size_t i = 0; i < after.ran.size(); ++i)
        ran += after.ran[i] - before.ran[i];
    return ran;
}
