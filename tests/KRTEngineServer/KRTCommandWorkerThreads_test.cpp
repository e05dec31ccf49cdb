// Workers on their threads with several producers on one pipe, and clears among them:
// entries of a pipe run one at a time and in the order of their ticks, whichever queue and
// thread they came from; nothing is left behind; download counts balance.
#include "CommandTestDoubles.h"
#include "Eventually.h"

#include "KRTCommandScheduler.h"
#include "KRTCommandWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace KRTCommandWorkerThreads_test {

namespace {

using quelm::test::CountingDownloads;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kStation = 7;
constexpr int32_t kWindow = 2;

// What the workers saw: per pipe, the (clear count, tick) of each entry as it started, and
// whether two entries of one pipe that run something ever ran at once.
class RunLog {
public:
    // A wait runs nothing: its time holds the pipe, so the next entry may start as soon as
    // the time is over, whether or not the worker has finished with the wait.
    void Started(const KRT_CommandEntry& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (entry.m_eCommand != KRT_COMMAND_WAIT && ++m_running[entry.m_ulPipeID] != 1)
            m_overlap = true;
    }
    // Called under the pipe's lock as the entry is granted: the order of grants is the
    // order of runs (a wait frees its pipe when granted, so its own start can be logged
    // after the next entry's).
    void Granted(const KRT_CommandEntry& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_runs[entry.m_ulPipeID].emplace_back(entry.m_uiClearCount, entry.m_uiTick);
    }
    void Ended(const KRT_CommandEntry& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (entry.m_eCommand != KRT_COMMAND_WAIT)
            --m_running[entry.m_ulPipeID];
        ++m_ended;
    }
    int Ended() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ended;
    }
    bool Overlapped() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_overlap;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Runs(uint32_t pipe) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_runs[pipe];
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, int> m_running;
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> m_runs;
    int m_ended = 0;
    bool m_overlap = false;
};

class WorkerThreadsTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        auto process = [this](bool import) {
            return [this, import](KRT_CommandEntry& entry) {
                m_log.Started(entry);
                std::this_thread::yield();
                // The import worker gives back the count its entry raised.
                if (import && KRT_CommandCodes::RaisesDownloadCount(entry.m_eCommand))
                    m_downloads.DecreaseDownloadCount(entry.m_ulStationID, entry.m_iWindow);
                m_log.Ended(entry);
            };
        };
        KRTCommandWorker::Hooks granted;
        granted.onGranted = [this](const KRT_CommandEntry& entry) { m_log.Granted(entry); };
        m_import = std::make_unique<KRTCommandWorker>(m_scheduler, KRT_QUEUE_IMPORT,
                                                      process(true), KRTClock::System(), granted);
        m_general = std::make_unique<KRTCommandWorker>(m_scheduler, KRT_QUEUE_GENERAL,
                                                       process(false), KRTClock::System(), granted);
        m_import->Start();
        m_general->Start();
    }

    void TearDown() override {
        m_import.reset();
        m_general.reset();
    }

    // Until both queues are empty and every pipe is free, for at most 60 s.
    bool Drained() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            if (!m_scheduler.GetQueue(KRT_QUEUE_IMPORT).HaveQueue() &&
                !m_scheduler.GetQueue(KRT_QUEUE_GENERAL).HaveQueue() &&
                m_scheduler.GetPipeStatus().AllFree())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Producer i queues count entries on pipe: imports and unloads in turn, now and then a
    // short wait.
    void Produce(uint32_t pipe, int count, bool waits) {
        for (int i = 0; i < count; ++i) {
            if (waits && i % 17 == 5)
                ASSERT_EQ(m_scheduler.ExecuteWaitCommand(pipe, 0.001f), 1);
            else if (i % 2 == 0)
                ASSERT_EQ(m_scheduler.ExecuteImportCommand(pipe, kStation, kWindow, L"http://h/a", 1), 1);
            else
                ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(pipe, static_cast<uint32_t>(i)), 1);
        }
    }

    CountingDownloads m_downloads;
    KRTCommandScheduler m_scheduler{KRTClock::System(), &m_downloads};
    RunLog m_log;
    std::unique_ptr<KRTCommandWorker> m_import;
    std::unique_ptr<KRTCommandWorker> m_general;
};

TEST_P(WorkerThreadsTest, SeveralProducersOnOnePipeRunInTickOrderOneAtATime) {
    const uint32_t pipe = GetParam();
    const uint32_t other = pipe + 1;
    constexpr int kProducers = 4;
    constexpr int kEach = 60;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] { Produce(pipe, kEach, true); });
    producers.emplace_back([&] { Produce(other, kEach, false); });
    for (std::thread& producer : producers)
        producer.join();

    ASSERT_TRUE(Drained()) << "a queue was left holding entries";
    EXPECT_FALSE(m_log.Overlapped()) << "two entries of one pipe ran at once";
    for (const uint32_t p : {pipe, other}) {
        const auto runs = m_log.Runs(p);
        const size_t expected = p == pipe ? kProducers * kEach : kEach;
        ASSERT_EQ(runs.size(), expected) << "pipe " << p;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, 0u);
            ASSERT_EQ(runs[i].second, i + 1) << "pipe " << p << " ran out of order";
        }
    }
    EXPECT_EQ(m_downloads.Count(kStation, kWindow), 0);
    EXPECT_GT(m_downloads.Increases(), 0);
}

TEST_P(WorkerThreadsTest, ClearsAmongProducersLeaveNothingStuckAndCountsBalanced) {
    const uint32_t pipe = GetParam();
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&] { Produce(pipe, 80, true); });
    std::thread clearer([&] {
        while (producing.load()) {
            m_scheduler.ClearPipeCommand(pipe);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    for (std::thread& producer : producers)
        producer.join();
    producing = false;
    clearer.join();

    // After the last clear, a fresh entry of the pipe still runs.
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(pipe, 424242), 1);
    ASSERT_TRUE(Drained()) << "a queue was left holding entries";
    EXPECT_FALSE(m_log.Overlapped()) << "two entries of one pipe ran at once";

    // Within one numbering the entries that ran are 1, 2, 3, ... in order.
    const auto runs = m_log.Runs(pipe);
    ASSERT_FALSE(runs.empty());
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i > 0 && runs[i].first == runs[i - 1].first) {
            ASSERT_EQ(runs[i].second, runs[i - 1].second + 1) << "at run " << i;
            continue;
        }
        if (i > 0) {
            ASSERT_GT(runs[i].first, runs[i - 1].first) << "an older numbering ran late";
        }
        ASSERT_EQ(runs[i].second, 1u) << "a numbering started past 1, at run " << i;
    }
    EXPECT_EQ(m_downloads.Count(kStation, kWindow), 0)
        << "every raised count was given back once, run or cancelled";
}

INSTANTIATE_TEST_SUITE_P(Pipes, WorkerThreadsTest, ::testing::Values(0u, 5u));

TEST(KRTCommandWorker, ARunningEntryCompletesBeforeTheWorkerStops) {
    KRTCommandScheduler scheduler;
    std::atomic<bool> started{false};
    std::atomic<bool> completed{false};
    KRTCommandWorker worker(scheduler, KRT_QUEUE_GENERAL, [&](KRT_CommandEntry&) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        completed = true;
    });
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(1, 1), 1);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(1, 2), 1);
    worker.Start();
    const auto deadline = quelm::test::EventDeadline();
    while (!started.load() && Clock::now() < deadline)
        std::this_thread::yield();
    worker.Stop();
    EXPECT_TRUE(completed.load());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_LE(scheduler.GetQueue(KRT_QUEUE_GENERAL).Size(), 1) << "the rest stays queued";
    EXPECT_TRUE(scheduler.GetPipeStatus().AllFree());
}

TEST(KRTCommandWorker, AFailingCommandReleasesItsPipe) {
    quelm::test::ManualClock clock;
    KRTCommandScheduler scheduler(clock);
    int runs = 0;
    KRTCommandWorker worker(scheduler, KRT_QUEUE_GENERAL, [&](KRT_CommandEntry&) {
        ++runs;
        throw std::runtime_error("bad command");
    }, clock);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(1, 1), 1);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(1, 2), 1);
    EXPECT_THROW(worker.RunOnce(), std::runtime_error);
    EXPECT_TRUE(scheduler.GetPipeStatus().AllFree());
    EXPECT_THROW(worker.RunOnce(), std::runtime_error);
    EXPECT_EQ(worker.RunOnce(), KRTCommandWorker::Turn::Idle);
    EXPECT_EQ(runs, 2);
}

TEST(KRTCommandWorker, ARefusedTurnSleepsOnTheClock) {
    quelm::test::ManualClock clock(0);
    KRTCommandScheduler scheduler(clock);
    std::vector<uint32_t> ran;
    KRTCommandWorker worker(scheduler, KRT_QUEUE_GENERAL,
                            [&](KRT_CommandEntry& entry) { ran.push_back(entry.m_uiTick); }, clock);
    ASSERT_EQ(scheduler.ExecuteWaitCommand(0, 0.005f), 1);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(0, 1), 1);
    EXPECT_EQ(worker.RunOnce(), KRTCommandWorker::Turn::Ran) << "the wait";
    int refused = 0;
    while (worker.RunOnce() == KRTCommandWorker::Turn::Refused) {
        ++refused;
        clock.Sleep(KRTCommandWorker::SLEEP_MS); // what the loop does after a refused turn
        ASSERT_LT(refused, 100);
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(ran, (std::vector<uint32_t>{1, 2}));
}

} // namespace

} // namespace KRTCommandWorkerThreads_test
