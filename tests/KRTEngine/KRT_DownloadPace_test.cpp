// The minimum-rate judge of a download, fed with arrivals at chosen times.
#include "net/KRT_DownloadPace.h"

#include <gtest/gtest.h>

#include <vector>

namespace KRT_DownloadPace_test {

namespace {

using Clock = KRT_DownloadPace::Clock;
using std::chrono::milliseconds;

// atMs counts from the start of the download, not from the previous arrival.
struct Arrival {
    int atMs;
    uint64_t bytes;
};

// A window is judged at the first arrival at or past its end, over the time really elapsed: 2500
// bytes after 3000 ms are about 833 a second and fail. In the last case 1500 bytes in 1500 ms pass
// and the next window starts there, so 2400 is only 900 ms in and is not judged.
TEST(KRT_DownloadPace, JudgesEachWindowByItsAverageOverTheTimeItLasted) {
    // A floor of 1000 bytes a second over windows of 1000 ms.
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        int failsAt; // index of the arrival that is refused, -1 for none
    } cases[] = {
        {"steady at the floor",
         {{250, 250}, {500, 250}, {750, 250}, {1000, 250}, {2000, 1000}},
         -1},
        {"one burst at the end of the window", {{999, 0}, {1000, 1000}}, -1},
        {"a trickle, every read in time", {{400, 1}, {800, 1}, {1200, 1}}, 2},
        {"nothing judged before the window ends", {{999, 0}}, -1},
        {"a read that blocked past the window counts its whole wait", {{3000, 2500}}, 0},
        {"each window stands alone", {{1000, 5000}, {2000, 10}}, 1},
        {"the second window starts where the first was judged", {{1500, 1500}, {2400, 10}}, -1},
    };
    for (const auto& c : cases) {
        const Clock::time_point start{};
        KRT_DownloadPace pace(1000, 1000, start);
        int refused = -1;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            if (!pace.Add(c.arrivals[i].bytes, start + milliseconds(c.arrivals[i].atMs))) {
                refused = static_cast<int>(i);
                // Stops at the first refusal, whose index is what the case expects.
                break;
            }
        }
        EXPECT_EQ(refused, c.failsAt) << c.name;
    }
}

// One byte in one millisecond is exactly 1000 a second and passes; the next millisecond brings
// nothing and fails.
TEST(KRT_DownloadPace, AWindowOfZeroIsOneMillisecond) {
    const Clock::time_point start{};
    KRT_DownloadPace pace(1000, 0, start);
    EXPECT_TRUE(pace.Add(1, start + milliseconds(1)));
    EXPECT_FALSE(pace.Add(0, start + milliseconds(2)));
}

} // namespace

} // namespace KRT_DownloadPace_test
