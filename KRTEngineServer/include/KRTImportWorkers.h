#pragma once
// Workers that serve one import queue side by side, each with a file loader of its own. A
// download that is slow or stalled holds only its own worker: the others go on with the
// entries of other pipes (other views) meanwhile. The pipe sequencer still runs the entries
// of each pipe one at a time and in order, whichever worker takes them.
//
// Each worker remembers the pipe of the entry it started last; a clear of that pipe aborts
// that worker's download, and its loader refuses to download again until the worker starts
// its next entry.
//
// Slow downloads (a server may trickle a big body at the rate floor for days) could still
// hold every worker at once. So the workers may grow: when every running worker has been
// inside one entry for longer than the patience while an entry waits in the queue, one more
// worker starts, up to the most given. An entry therefore waits for a worker no longer than
// about the patience behind downloads that are slow, until the most run at once. A worker
// started so stays until the workers stop (the most bounds them).
#include "KRTClock.h"
#include "KRTCommandScheduler.h"
#include "KRTCommandWorker.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KRT_FileLoader;

// How far import workers may grow: to most workers in all (no growth when most is not above
// the count), one at a time, each when every running worker has held its entry for longer
// than patienceMs (measured on the workers' clock) while the queue is not empty.
struct KRTImportWorkerGrowth {
    size_t most = 0;
    uint32_t patienceMs = 0;
};

class KRTImportWorkers {
public:
    // Runs an entry with the loader of the worker that took it.
    using Processor = std::function<void(KRT_CommandEntry&, KRT_FileLoader&)>;
    // Sets up the loader of worker index (from 0) before any worker starts.
    using Prepare = std::function<void(KRT_FileLoader&, size_t index)>;

    using Growth = KRTImportWorkerGrowth;
    // How often the queue is looked at while the workers may still grow (real time).
    static constexpr uint32_t WATCH_MS = 50;

    // count workers (at least one) for queue. Every loader, of a worker started at once or
    // later, is prepared here.
    KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue, size_t count,
                     Processor processor, KRTClock& clock, const Prepare& prepare,
                     Growth growth = {});
    // Stops the workers (RequestStop, then Stop).
    ~KRTImportWorkers();
    KRTImportWorkers(const KRTImportWorkers&) = delete;
    KRTImportWorkers& operator=(const KRTImportWorkers&) = delete;

    void Start();
    // Every worker ends its loop after its present entry, whose download is aborted; no
    // loader is cleared for another entry. Does not wait.
    void RequestStop();
    // Ends the loops (and the growth) and waits for them; not from a worker.
    void Stop();

    // Aborts the download of each worker whose last started entry is of pipe. Called under
    // that pipe's lock (the scheduler's clear hook), like the grants.
    void AbortPipe(uint32_t pipe);

    // The workers started so far.
    size_t Count() const { return m_started.load(); }
    // Every loader, of the workers started and of those that may still start.
    size_t LoaderCount() const { return m_slots.size(); }
    KRT_FileLoader& Loader(size_t index);
    // The pipe of the entry a worker started last, 0 before any started.
    uint32_t LastStartedPipe() const;
    // Each worker's pipe of the entry it started last (0 for none yet), by worker.
    std::vector<uint32_t> StartedPipes() const;

private:
    struct Slot;

    // The grant hook of a slot's worker, under the entry's pipe lock.
    void OnGranted(Slot& slot, const KRT_CommandEntry& entry);
    // Runs an entry on a slot's worker, marked as held from now until it returns.
    void Run(Slot& slot, KRT_CommandEntry& entry);
    // The growth thread: starts one more worker whenever the growth rule holds.
    void Watch();
    // Under m_lock: every started worker has held its entry longer than the patience.
    bool AllHeldPastPatience() const;

    KRTCommandScheduler& m_scheduler;
    const KRT_COMMAND_QUEUE m_eQueue;
    KRTClock& m_clock;
    const Growth m_growth;
    Processor m_processor;
    // Orders a grant (pipe recorded, abort cleared) against the clears' and the stop's
    // aborts; taken after a pipe lock, never before one.
    mutable std::mutex m_lock;
    bool m_bStopping = false;
    uint32_t m_uiLastPipe = 0;
    // Made whole in the constructor and never changed after: the workers that start later
    // use slots made beforehand.
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<size_t> m_started{0};
    std::condition_variable m_wake; // with m_lock: the stop ends the watch at once
    std::thread m_watcher;
};
