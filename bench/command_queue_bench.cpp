// Push-to-run latency of a queued command: an entry queued on the general queue until a
// worker with a no-op dispatch has run it, against the worker's sleep floor (the 1 ms sleep
// it takes after each entry, handed over between two threads as the worker hands it; a
// worker whose queue is empty is woken by the push instead). The queue, the sequencer and the take should add nothing a worker's
// sleep does not already cost.
#include "KRTClock.h"
#include "KRTCommandScheduler.h"
#include "KRTCommandWorker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

void BM_PushToRunOurs(benchmark::State& state) {
    KRTCommandScheduler scheduler;
    std::atomic<uint64_t> ran{0};
    KRTCommandWorker worker(scheduler, KRT_QUEUE_GENERAL, [&](KRT_CommandEntry&) {
        ran.fetch_add(1, std::memory_order_release);
        ran.notify_one();
    });
    worker.Start();
    uint64_t queued = 0;
    for (auto _ : state) {
        scheduler.ExecutePlayableStartCommand(1, 42);
        ++queued;
        // Waits without spinning, so the worker has the processor it would have in use.
        for (uint64_t seen = ran.load(std::memory_order_acquire); seen < queued;
             seen = ran.load(std::memory_order_acquire))
            ran.wait(seen, std::memory_order_acquire);
    }
    worker.Stop();
    state.SetLabel("goal<=1.1");
}

// The same hand-over without queue, entry or sequencer: a thread that sleeps like the
// worker and, when it wakes, runs what was handed to it. Both sides pay the same sleeps and
// the same thread wake-ups, which a loaded machine stretches alike.
void BM_PushToRunReference(benchmark::State& state) {
    std::atomic<uint64_t> handed{0};
    std::atomic<uint64_t> ran{0};
    std::atomic<bool> running{true};
    std::thread floor([&] {
        while (running.load()) {
            if (ran.load(std::memory_order_relaxed) < handed.load(std::memory_order_acquire)) {
                ran.fetch_add(1, std::memory_order_release);
                ran.notify_one();
            }
            KRTClock::System().Sleep(KRTCommandWorker::SLEEP_MS);
        }
    });
    uint64_t queued = 0;
    for (auto _ : state) {
        handed.store(++queued, std::memory_order_release);
        for (uint64_t seen = ran.load(std::memory_order_acquire); seen < queued;
             seen = ran.load(std::memory_order_acquire))
            ran.wait(seen, std::memory_order_acquire);
    }
    running = false;
    floor.join();
}

} // namespace

BENCHMARK(BM_PushToRunOurs)->Name("CommandPushToRun/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PushToRunReference)
    ->Name("CommandPushToRun/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
