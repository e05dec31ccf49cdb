// The controller's workers run entries while other threads queue commands, clear pipes and
// start the network worker; checked for what must hold whatever the interleaving.
#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "import/KRT_FileLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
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

} // namespace

} // namespace KRTControllerThreads_test
