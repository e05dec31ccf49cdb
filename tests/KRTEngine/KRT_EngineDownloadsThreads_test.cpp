// Download counts and reports from worker threads while the main thread runs frames and
// rebuilds the station map. Asserts invariants, never an interleaving: counts given back as
// often as they were raised end at 0, no count is ever below 0, and the indicators are only
// ever played on the main thread.
#include "EngineTest.h"
#include "IndicatorDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace KRT_EngineDownloadsThreads_test {

using quelm::test::EngineTest;
using quelm::test::RecordingIndicator;

namespace {

constexpr uint32_t kStation = 5;
constexpr int kHandles[] = {21, 22, 23};

class KRT_EngineDownloadsThreads : public EngineTest {};

TEST_F(KRT_EngineDownloadsThreads, WorkersCountAndReportWhileFramesRun) {
    std::vector<std::shared_ptr<RecordingIndicator>> indicators;
    uint32_t id = 800;
    for (const int handle : kHandles) {
        AddWindow(handle, 32, 18, 1);
        Show(handle, 0, kStation, 1);
        indicators.push_back(std::make_shared<RecordingIndicator>(++id));
        ASSERT_EQ(m_engine->AddPlayableObject(indicators.back(), false), 1);
        ASSERT_EQ(m_engine->SetDownloadingScene(handle, id, L"P", L"IO", L"N", false), 1);
    }
    Commit();

    KRT_Engine& engine = *m_engine;
    std::atomic<bool> negative{false};
    auto worker = [&](int index) {
        const int handle = kHandles[index % 3];
        for (int round = 0; round < 300; ++round) {
            // Handle 0 counts every window of the station, as the station's import does.
            const int target = round % 4 == 0 ? 0 : handle;
            engine.IncreaseDownloadCount(kStation, target);
            engine.DownloadStatusCB(KRT_DOWNLOADING_PROGRESS, kStation, target, 0, 1, "");
            engine.DownloadStatusCB(KRT_DOWNLOADING_PROGRESS, kStation, target,
                                    static_cast<unsigned>(round), 300, "");
            engine.DownloadStatusCB(KRT_DOWNLOADING_FINISHED, kStation, target, 1, 0, "");
            engine.DecreaseDownloadCount(kStation, target);
            for (const int h : kHandles)
                if (engine.GetDownloadCount(h) < 0)
                    negative = true;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(worker, i);

    // The main thread runs frames and rebuilds the station map while the workers count.
    std::atomic<int> running{4};
    std::thread joiner([&] {
        for (auto& thread : workers)
            thread.join();
        running = 0;
    });
    while (running.load() != 0) {
        engine.Run(-1, 0);
        Show(kHandles[1], 0, kStation, running.load() % 2 == 0 ? 1 : 2);
        Commit();
        Advance(0.01);
    }
    joiner.join();
    engine.Run(-1, 0);

    EXPECT_FALSE(negative.load());
    for (const int handle : kHandles)
        EXPECT_EQ(engine.GetDownloadCount(handle), 0) << handle;
    for (const auto& indicator : indicators)
        for (const auto& thread : indicator->m_log.Threads())
            ASSERT_EQ(thread, std::this_thread::get_id());
}

} // namespace

} // namespace KRT_EngineDownloadsThreads_test
