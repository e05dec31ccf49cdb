// The controller's workers run entries while other threads queue commands, clear pipes and
// start the network worker; checked for what must hold whatever the interleaving.
#include "Eventually.h"
#include "KRTCommandWorker.h"
#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "import/KRT_FileLoader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KRTControllerThreads_test {

namespace {

constexpr uint32_t kPipes = 4;

// Per pipe: whether one of its entries runs now; two at once is a sequencer fault.
struct PipeWatch {
    std::array<std::atomic<int>, kPipes + 1> running{};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    std::atomic<int> wrongImportPipe{0};

    void Run(uint32_t pipe, const std::function<void()>& body = {}) {
        if (running[pipe].fetch_add(1) != 0)
            ++overlaps;
        if (body)
            body();
        std::this_thread::yield();
        running[pipe].fetch_sub(1);
        ++ran;
    }
};

TEST(KRTControllerThreads, WorkersRunEntriesWhileCommandsAreQueuedAndCleared) {
    KRT_ASIONetwork network; // the file loader downloads through it
    PipeWatch watch;
    KRTController* self = nullptr;
    std::atomic<bool> ready{false};
    KRTController::Processors processors;
    processors.import = [&](KRT_CommandEntry& entry, KRT_FileLoader& loader) {
        while (!ready.load())
            std::this_thread::yield();
        watch.Run(entry.m_ulPipeID, [&] {
            // The grant recorded this entry's pipe as its worker's before it ran.
            const std::vector<uint32_t> pipes = self->GetCurrentImportPipes();
            if (std::find(pipes.begin(), pipes.end(), entry.m_ulPipeID) == pipes.end())
                ++watch.wrongImportPipe;
            (void)loader.IsAborted();
        });
    };
    processors.general = [&](KRT_CommandEntry& entry) {
        // A wait holds its pipe for its time, not for its turn in the worker, where it has
        // nothing to do (a wait of 0 s frees the pipe as it is granted): the next entry of
        // its pipe may rightly start while the worker is still here.
        if (entry.m_eCommand != KRT_COMMAND_WAIT)
            watch.Run(entry.m_ulPipeID);
    };
    processors.network = [&](KRT_CommandEntry& entry) { watch.Run(entry.m_ulPipeID); };

    int queued = 0;
    {
        KRTController controller(KRTClock::System(), nullptr, std::move(processors));
        self = &controller;
        ready = true;
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (uint32_t producer = 0; producer < 3; ++producer)
            threads.emplace_back([&, producer] {
                for (int i = 0; i < 200; ++i) {
                    const uint32_t pipe = 1 + (producer + static_cast<uint32_t>(i)) % kPipes;
                    int result = 0;
                    switch (i % 3) {
                    case 0:
                        result = controller.ExecuteImportCommand(pipe, 7, 1, L"http://h/a", 0);
                        break;
                    case 1:
                        result = controller.ExecuteWaitCommand(pipe, 0.0f);
                        break;
                    default:
                        result = controller.ExecuteSetVariableCommand(pipe, 7, 1, L"a", L"1");
                        break;
                    }
                    accepted += result == 1;
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                controller.ClearPipeCommand(1 + static_cast<uint32_t>(i) % kPipes);
                controller.SetIncrementalUpdateMode(i % 2 == 0);
                std::this_thread::yield();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                controller.StartNetworkWorker();
                controller.ExecuteRegisterCommand(kPipes, 7, L"1;");
            }
        });
        for (std::thread& thread : threads)
            thread.join();
        queued = accepted.load();
        EXPECT_TRUE(controller.IsNetworkWorkerStarted());
        // Destruction with whatever is still queued: it stops and joins the workers.
    }
    EXPECT_EQ(watch.overlaps.load(), 0);
    EXPECT_EQ(watch.wrongImportPipe.load(), 0);
    EXPECT_LE(watch.ran.load(), queued + 20);
}

using Clock = std::chrono::steady_clock;

// The processor time of the whole process so far.
std::chrono::nanoseconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What the whole process spends while this thread sleeps a second.
std::chrono::milliseconds CpuOverOneSecond() {
    const std::chrono::nanoseconds before = ProcessCpuTime();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return std::chrono::duration_cast<std::chrono::milliseconds>(ProcessCpuTime() - before);
}

// A player with nothing to do keeps its workers (every import worker, the local import, the
// general and the network worker) waiting, not looking at their queues every millisecond:
// those looks cost a fifth of a playing player's processor time. So does a worker whose
// front entry waits for its pipe, held by a long entry on another worker. What is queued
// to a waiting worker, or let go by the entry it waited for, still runs at once, and the
// workers stop at once.
TEST(KRTControllerThreads, WaitingWorkersCostNoProcessorTimeYetRunWhatIsQueuedAtOnce) {
    KRT_ASIONetwork network; // the file loader downloads through it
    // What the process spends meanwhile without the workers: threads that earlier tests in
    // this program left, a sanitizer's own.
    const std::chrono::milliseconds alone = CpuOverOneSecond();
    std::atomic<int> ran{0};
    std::promise<void> letImportEnd;
    std::shared_future<void> importMayEnd = letImportEnd.get_future().share();
    std::atomic<bool> importStarted{false};
    KRTController::Processors processors;
    processors.import = [&](KRT_CommandEntry&, KRT_FileLoader&) {
        importStarted = true;
        importMayEnd.wait();
    };
    processors.general = [&](KRT_CommandEntry&) { ++ran; };
    auto controller = std::make_unique<KRTController>(KRTClock::System(), nullptr,
                                                      std::move(processors));
    controller->StartNetworkWorker();
    // The import ends before the controller goes, whatever fails on the way.
    struct EndImport {
        std::promise<void>& end;
        bool ended = false;
        void operator()() {
            if (!std::exchange(ended, true))
                end.set_value();
        }
        ~EndImport() { (*this)(); }
    } endImport{letImportEnd};
    // Pipe 2: an import that runs for the whole idle second, and behind it a general entry
    // that its worker is refused all that time.
    ASSERT_EQ(controller->ExecuteImportCommand(2, 7, 1, L"http://h/a", 0), 1);
    ASSERT_TRUE(quelm::test::Eventually([&] { return importStarted.load(); }));
    ASSERT_EQ(controller->ExecuteSetVariableCommand(2, 7, 1, L"b", L"1"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the workers reach their wait

    // One second of idling. Pinned to two cores, six workers polling every millisecond spent
    // 97 to 140 ms of processor time here on quiet cores, 59 to 122 ms on busy ones; waiting,
    // 7 to 16 ms and up to 30 ms (the bounded waits' wakes cost more on a busy machine). The
    // bound sits halfway between 30 and 59 in ratio.
    const std::chrono::milliseconds idling = CpuOverOneSecond();
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // A sanitizer's cost of each wake grows with every thread the program made before, so
    // there the count says nothing of the workers; the wakes below still run there.
    EXPECT_LT((idling - alone).count(), 42)
        << "processor time over a second: " << idling.count() << " ms idling, " << alone.count()
        << " ms without the controller";
#else
    (void)idling;
    (void)alone;
#endif
    EXPECT_EQ(ran.load(), 0);

    // The import ends: the general entry it held back runs.
    endImport();
    ASSERT_TRUE(quelm::test::Eventually([&] { return ran.load() == 1; }));

    // Entries queued one at a time to the idle general worker, each a moment after the one
    // before ran (so the worker waits again): were each to wait for the idle wait to run out,
    // they would take about IDLE_WAIT_MS each (2.0 to 2.1 s in all, pinned to two cores).
    // Woken, they took 0.25 s, and up to 0.65 s on two busy cores: half the idle wait each
    // (1.2 s) sits about halfway in ratio.
    constexpr int kRounds = 40;
    constexpr std::chrono::milliseconds kPause{5};
    const Clock::time_point roundsBefore = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::this_thread::sleep_for(kPause);
        ASSERT_EQ(controller->ExecuteSetVariableCommand(1, 7, 1, L"a", L"1"), 1);
        ASSERT_TRUE(quelm::test::Eventually([&] { return ran.load() == i + 2; }));
    }
    EXPECT_LT(Clock::now() - roundsBefore,
              kRounds * (kPause + std::chrono::milliseconds(KRTCommandWorker::IDLE_WAIT_MS / 2)));

    // Every worker is waiting again; the stop wakes each.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point stopBefore = Clock::now();
    controller.reset();
    EXPECT_LT(Clock::now() - stopBefore, std::chrono::seconds(5)); // no hang
}

// How often the threads of the process other than the calling one went to sleep so far
// (each wait of a worker that blocks is one).
long OtherThreadsSleeps() {
    const std::string self = std::to_string(gettid());
    long sleeps = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps += std::stol(line.substr(line.find(':') + 1));
    }
    return sleeps;
}

// Entries queued behind a pipe that a running entry holds cannot run before its release,
// which tells the workers itself: queueing them wakes none of the waiting workers, who
// would only look the whole queue over and wait again (a station's burst of commands paid
// for a wake each).
TEST(KRTControllerThreads, EntriesThatCannotRunYetWakeNoWaitingWorker) {
    KRT_ASIONetwork network; // the file loader downloads through it
    std::promise<void> letImportEnd;
    std::shared_future<void> importMayEnd = letImportEnd.get_future().share();
    std::atomic<bool> importStarted{false};
    std::atomic<int> ran{0};
    KRTController::Processors processors;
    processors.import = [&](KRT_CommandEntry&, KRT_FileLoader&) {
        importStarted = true;
        importMayEnd.wait();
        ++ran;
    };
    processors.general = [&](KRT_CommandEntry&) { ++ran; };
    auto controller = std::make_unique<KRTController>(KRTClock::System(), nullptr,
                                                      std::move(processors));
    struct EndImport {
        std::promise<void>& end;
        ~EndImport() { end.set_value(); }
    } endImport{letImportEnd};
    ASSERT_EQ(controller->ExecuteImportCommand(2, 7, 1, L"http://h/a", 0), 1);
    ASSERT_TRUE(quelm::test::Eventually([&] { return importStarted.load(); }));

    // Paced so that a woken worker is back in its wait before the next entry comes.
    constexpr int kEntries = 400;
    // The other threads' sleeps over the loop, per second of it (the loop takes longer when
    // it queues, and the bounded waits run out by the clock).
    const auto queueing = [&](bool queue) {
        const long before = OtherThreadsSleeps();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kEntries; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (!queue)
                continue;
            const int queuedNow = i % 2 == 0
                                      ? controller->ExecuteSetVariableCommand(2, 7, 1, L"a", L"1")
                                      : controller->ExecuteImportCommand(2, 7, 1, L"http://h/b", 0);
            EXPECT_EQ(queuedNow, 1);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return static_cast<double>(OtherThreadsSleeps() - before) / seconds;
    };
    // The wakes the queues of those entries gave their waiting workers.
    const auto wakes = [&] {
        return controller->GetQueue(KRT_QUEUE_GENERAL).Wakes() +
               controller->GetQueue(KRT_QUEUE_IMPORT).Wakes();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the workers reach their wait
    const double alone = queueing(false);
    const uint64_t wakesBefore = wakes();
    const double queued = queueing(true);
    // The queue's own count: none, however busy the machine. Waking for each entry gave one
    // per entry whenever the woken worker was back in its wait by the next.
    EXPECT_EQ(wakes() - wakesBefore, 0u);
    // Pinned to two cores, the sound code slept at most about 200 times a second more (its
    // workers' bounded waits meeting the queueing thread's locks on a busy machine); waking
    // for each entry, 680 to 890 more on quiet cores and over 2,100 on busy ones (once 180,
    // when the woken workers lagged behind the entries: the count of wakes above catches
    // that). The bound sits halfway between 200 and 680 in ratio. A sanitizer slows the
    // workers until their bounded waits run out by the clock, so there the count says
    // nothing of the wakes: the test command's Release pass checks it.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(queued - alone, 370.0) << queued << " sleeps a second queueing, " << alone
                                     << " alone";
#else
    (void)queued;
    (void)alone;
#endif
    EXPECT_EQ(ran.load(), 0);
}

// A single worker stopped while it waits on its empty queue ends at once, many times over:
// one that waited its idle wait out would take IDLE_WAIT_MS each time (0.84 to 1.01 s for the
// twenty, pinned to two cores). Woken, they took up to 0.25 s on two busy cores; half the
// idle wait each (0.5 s) sits about halfway in ratio.
TEST(KRTControllerThreads, AWaitingWorkerStopsAtOnce) {
    KRTCommandScheduler scheduler;
    constexpr int kRounds = 20;
    Clock::duration stopping{};
    for (int i = 0; i < kRounds; ++i) {
        KRTCommandWorker worker(scheduler, KRT_QUEUE_GENERAL, [](KRT_CommandEntry&) {});
        worker.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Clock::time_point before = Clock::now();
        worker.Stop();
        stopping += Clock::now() - before;
        EXPECT_FALSE(worker.IsRunning());
    }
    EXPECT_LT(stopping, std::chrono::milliseconds(kRounds * KRTCommandWorker::IDLE_WAIT_MS / 2));
}

} // namespace

} // namespace KRTControllerThreads_test
