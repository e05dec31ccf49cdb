#pragma once
// Workers that serve one import queue side by side, each with a file loader of its own. A
// download that is slow or stalled holds only its own worker: the others go on with the
// entries of other pipes (other views) meanwhile. The pipe sequencer still runs the entries
// of each pipe one at a time and in order, whichever worker takes them.
//
// Each worker remembers the pipe of the entry it started last; a clear of that pipe aborts
// that worker's download, and its loader refuses to download again until the worker starts
// its next entry.
#include "KRTClock.h"
#include "KRTCommandScheduler.h"
#include "KRTCommandWorker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KRT_FileLoader;

class KRTImportWorkers {
public:
    // Runs an entry with the loader of the worker that took it.
    using Processor = std::function<void(KRT_CommandEntry&, KRT_FileLoader&)>;
    // Sets up the loader of worker index (from 0) before any worker starts.
    using Prepare = std::function<void(KRT_FileLoader&, size_t index)>;

    // count workers (at least one) for queue.
    KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue, size_t count,
                     Processor processor, KRTClock& clock, const Prepare& prepare);
    // Stops the workers (RequestStop, then Stop).
    ~KRTImportWorkers();
    KRTImportWorkers(const KRTImportWorkers&) = delete;
    KRTImportWorkers& operator=(const KRTImportWorkers&) = delete;

    void Start();
    // Every worker ends its loop after its present entry, whose download is aborted; no
    // loader is cleared for another entry. Does not wait.
    void RequestStop();
    // Ends the loops and waits for them; not from a worker.
    void Stop();

    // Aborts the download of each worker whose last started entry is of pipe. Called under
    // that pipe's lock (the scheduler's clear hook), like the grants.
    void AbortPipe(uint32_t pipe);

    size_t Count() const { return m_slots.size(); }
    KRT_FileLoader& Loader(size_t index);
    // The pipe of the entry a worker started last, 0 before any started.
    uint32_t LastStartedPipe() const;
    // Each worker's pipe of the entry it started last (0 for none yet), by worker.
    std::vector<uint32_t> StartedPipes() const;

private:
    struct Slot;

    // The grant hook of a slot's worker, under the entry's pipe lock.
    void OnGranted(Slot& slot, const KRT_CommandEntry& entry);

    Processor m_processor;
    // Orders a grant (pipe recorded, abort cleared) against the clears' and the stop's
    // aborts; taken after a pipe lock, never before one.
    mutable std::mutex m_lock;
    bool m_bStopping = false;
    uint32_t m_uiLastPipe = 0;
    std::vector<std::unique_ptr<Slot>> m_slots;
};
