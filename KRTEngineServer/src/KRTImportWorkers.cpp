#include "KRTImportWorkers.h"

#include "import/KRT_FileLoader.h"

#include <algorithm>

struct KRTImportWorkers::Slot {
    KRT_FileLoader loader;
    uint32_t pipe = 0; // under m_lock
    std::unique_ptr<KRTCommandWorker> worker;
};

KRTImportWorkers::KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                                   size_t count, Processor processor, KRTClock& clock,
                                   const Prepare& prepare)
    : m_processor(std::move(processor)) {
    for (size_t index = 0; index < std::max<size_t>(count, 1); ++index) {
        auto slot = std::make_unique<Slot>();
        if (prepare)
            prepare(slot->loader, index);
        Slot& own = *slot;
        slot->worker = std::make_unique<KRTCommandWorker>(
            scheduler, queue,
            [this, &own](KRT_CommandEntry& entry) {
                if (m_processor)
                    m_processor(entry, own.loader);
            },
            clock, [this, &own](const KRT_CommandEntry& entry) { OnGranted(own, entry); });
        m_slots.push_back(std::move(slot));
    }
}

KRTImportWorkers::~KRTImportWorkers() {
    RequestStop();
    Stop();
}

void KRTImportWorkers::Start() {
    for (const auto& slot : m_slots)
        slot->worker->Start();
}

void KRTImportWorkers::RequestStop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStopping = true;
    for (const auto& slot : m_slots) {
        slot->worker->RequestStop();
        slot->loader.Abort();
    }
}

void KRTImportWorkers::Stop() {
    for (const auto& slot : m_slots)
        slot->worker->Stop();
}

void KRTImportWorkers::OnGranted(Slot& slot, const KRT_CommandEntry& entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    slot.pipe = entry.m_ulPipeID;
    m_uiLastPipe = entry.m_ulPipeID;
    // Once per entry: an abort that comes later, between two downloads of this entry (a
    // redirect, an index and its package), still ends the entry.
    if (!m_bStopping)
        slot.loader.ClearAbort();
}

void KRTImportWorkers::AbortPipe(uint32_t pipe) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& slot : m_slots)
        if (slot->pipe == pipe)
            slot->loader.Abort();
}

KRT_FileLoader& KRTImportWorkers::Loader(size_t index) {
    return m_slots.at(index)->loader;
}

uint32_t KRTImportWorkers::LastStartedPipe() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiLastPipe;
}

std::vector<uint32_t> KRTImportWorkers::StartedPipes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> pipes;
    for (const auto& slot : m_slots)
        pipes.push_back(slot->pipe);
    return pipes;
}
