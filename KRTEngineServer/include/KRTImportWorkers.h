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
// hold every worker at once. So the workers may grow: while every running worker is inside
// an entry and an entry waits in the queue that a worker could take, one more worker starts
// (logged), up to the most given, when either every running worker has been inside its entry
// for longer than the patience or a waiting entry has waited longer than the patience. An
// entry therefore waits for a worker no longer than about the patience behind downloads that
// are slow, however many slow ones were queued before it, until the most run at once. A worker started so ends once it has been idle for the
// patience again, so the count falls back to the one first given.
//
// One view (a page may switch its view from pipe to pipe) could otherwise queue a slow
// download on each of many pipes and take every worker, the grown ones too. So the entries
// of one view hold at most perView workers at once; its further entries wait in the queue
// while other views' entries are taken. A view is the entry's window; entries with no window
// (commands a station pushes) count as their station's.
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
// the count), one at a time, each while every running worker holds an entry and the queue
// holds one a worker could take, when the running workers have all held theirs for longer
// than patienceMs or a waiting entry has waited longer than that (measured on the workers'
// clock); a grown worker idle for longer than patienceMs ends.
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
    // later, is prepared here. perView: the most workers the entries of one view hold at
    // once (0: no bound).
    KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue, size_t count,
                     Processor processor, KRTClock& clock, const Prepare& prepare,
                     Growth growth = {}, size_t perView = 0);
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

    // The workers running now: the count first given, and those grown and not ended yet.
    size_t Count() const { return m_started.load(); }
    // Every loader, of the workers started and of those that may still start.
    size_t LoaderCount() const { return m_slots.size(); }
    KRT_FileLoader& Loader(size_t index);
    // The pipe of the entry a worker started last, 0 before any started.
    uint32_t LastStartedPipe() const;
    // Each running worker's pipe of the entry it started last (0 for none yet), by worker.
    std::vector<uint32_t> StartedPipes() const;

private:
    struct Slot;
    // Whose entries count together against perView.
    struct View {
        int32_t window = 0;
        uint32_t station = 0; // for entries with no window only
        bool operator==(const View&) const = default;
        static View Of(const KRT_CommandEntry& entry);
    };

    // The grant hook of a slot's worker, under the entry's pipe lock and the queue's: the
    // entry holds the worker from now until it has run.
    void OnGranted(Slot& slot, const KRT_CommandEntry& entry);
    // Runs an entry on a slot's worker; the worker is idle again when it returns.
    void Run(Slot& slot, KRT_CommandEntry& entry);
    // Whether a worker may take entry now: its view holds fewer than perView workers.
    bool Admits(const KRT_CommandEntry& entry) const;
    // Asked by a slot's worker after each turn: a grown worker idle past the patience ends.
    bool EndsNow(Slot& slot);
    // The growth thread: starts one more worker whenever the growth rule holds.
    void Watch();
    // Under m_lock: every running worker holds an entry.
    bool AllHolding() const;
    // Under m_lock: every running worker has held its entry longer than the patience.
    bool AllHeldPastPatience() const;
    // Under m_lock: starts a worker that is not running (there is one), logged.
    void StartOneMore();

    KRTCommandScheduler& m_scheduler;
    const KRT_COMMAND_QUEUE m_eQueue;
    KRTClock& m_clock;
    const Growth m_growth;
    const size_t m_perView;
    const size_t m_first; // the workers that run from Start to Stop
    Processor m_processor;
    // Orders a grant (pipe recorded, abort cleared) against the clears' and the stop's
    // aborts; taken after a pipe lock, never before one.
    mutable std::mutex m_lock;
    bool m_bStopping = false;
    uint32_t m_uiLastPipe = 0;
    // Made whole in the constructor and never changed after: the workers that start later
    // use slots made beforehand.
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<size_t> m_started{0}; // the slots running, changed under m_lock
    std::condition_variable m_wake; // with m_lock: the stop ends the watch at once
    std::thread m_watcher;
};
