#include "KRTCommandPipeStatus.h"

#include "KRTError.h"

struct KRTCommandPipeStatus::Pipe {
    explicit Pipe(uint32_t id) { status.m_ulPipeID = id; }

    KRT_Lock lock;
    // Numbering: the next tick and the clear count that entries are stamped with.
    bool hasCounter = false;
    uint32_t nextTick = 1;
    uint32_t clearCount = 0;
    // Run state, once an entry of the pipe has run.
    bool hasRecord = false;
    KRT_Command_Pipeline_Status status;
    // The entry that made the pipe executing or waiting, so that only its own release frees
    // it (a wait's release after a clear must not free the entry granted after the clear).
    uint32_t holderTick = 0;
    uint32_t holderClearCount = 0;
};

KRTCommandPipeStatus::PipeLock::PipeLock(Pipe& pipe, KRTClock& clock)
    : m_pPipe(&pipe), m_pClock(&clock), m_lock(pipe.lock) {}

uint32_t KRTCommandPipeStatus::PipeLock::GetPipe() const {
    return m_pPipe->status.m_ulPipeID;
}

void KRTCommandPipeStatus::PipeLock::Number(KRT_CommandEntry& entry) const {
    entry.m_ulPipeID = m_pPipe->status.m_ulPipeID;
    entry.m_uiTick = m_pPipe->nextTick;
    entry.m_uiClearCount = m_pPipe->clearCount;
}

void KRTCommandPipeStatus::PipeLock::CommitNumber() {
    m_pPipe->hasCounter = true;
    ++m_pPipe->nextTick; // wraps like the ticks it is compared with
}

KRTPipeVerdict KRTCommandPipeStatus::PipeLock::Request(const KRT_CommandEntry& entry) {
    Pipe& pipe = *m_pPipe;
    if (entry.m_uiClearCount != pipe.clearCount)
        return KRTPipeVerdict::Stale;
    KRT_Command_Pipeline_Status& status = pipe.status;
    const uint32_t now = m_pClock->GetTimeSnapshot();

    auto hold = [&] {
        pipe.holderTick = entry.m_uiTick;
        pipe.holderClearCount = entry.m_uiClearCount;
        if (entry.m_eCommand == KRT_COMMAND_WAIT) {
            status.m_eState = KRT_PIPE_WAITING;
            status.m_uiWaitMs = entry.m_uiWaitMs;
            status.m_uiWaitStart = now;
        } else {
            status.m_eState = KRT_PIPE_EXECUTING;
        }
        status.m_uiExpectedTick = entry.m_uiTick + 1;
        return KRTPipeVerdict::Granted;
    };

    if (!pipe.hasRecord) {
        if (entry.m_uiTick != 1)
            return KRTPipeVerdict::Refused;
        pipe.hasRecord = true;
        return hold();
    }
    // The clock wraps; the difference in 32 bits is still the time since the start.
    if (status.m_eState == KRT_PIPE_WAITING &&
        static_cast<uint32_t>(now - status.m_uiWaitStart) >= status.m_uiWaitMs) {
        status.m_eState = KRT_PIPE_FREE;
        status.m_uiWaitMs = 0;
        status.m_uiWaitStart = 0;
    }
    if (status.m_eState == KRT_PIPE_FREE && status.m_uiExpectedTick == entry.m_uiTick)
        return hold();
    return KRTPipeVerdict::Refused;
}

void KRTCommandPipeStatus::PipeLock::Release(const KRT_CommandEntry& entry) {
    Pipe& pipe = *m_pPipe;
    if (!pipe.hasRecord || pipe.status.m_eState != KRT_PIPE_EXECUTING)
        return;
    if (pipe.holderTick != entry.m_uiTick || pipe.holderClearCount != entry.m_uiClearCount)
        return;
    pipe.status.m_eState = KRT_PIPE_FREE;
}

void KRTCommandPipeStatus::PipeLock::Clear() {
    Pipe& pipe = *m_pPipe;
    ++pipe.clearCount;
    if (pipe.hasRecord) {
        if (pipe.status.m_eState == KRT_PIPE_WAITING) {
            pipe.status.m_eState = KRT_PIPE_FREE;
            pipe.status.m_uiWaitMs = 0;
            pipe.status.m_uiWaitStart = 0;
        }
        pipe.status.m_uiExpectedTick = 1;
    }
    pipe.nextTick = 1;
}

bool KRTCommandPipeStatus::PipeLock::IsIdle() const {
    const Pipe& pipe = *m_pPipe;
    if (!pipe.hasRecord)
        return true;
    const KRT_Command_Pipeline_Status& status = pipe.status;
    if (status.m_eState == KRT_PIPE_WAITING)
        return static_cast<uint32_t>(m_pClock->GetTimeSnapshot() - status.m_uiWaitStart) >=
               status.m_uiWaitMs;
    return status.m_eState == KRT_PIPE_FREE;
}

bool KRTCommandPipeStatus::PipeLock::IsStale(const KRT_CommandEntry& entry) const {
    return entry.m_uiClearCount != m_pPipe->clearCount;
}

KRTCommandPipeStatus::KRTCommandPipeStatus(KRTClock& clock) : m_clock(clock) {}

KRTCommandPipeStatus::~KRTCommandPipeStatus() = default;

KRTCommandPipeStatus::Pipe& KRTCommandPipeStatus::FindOrAdd(uint32_t pipe) {
    KRT_LockGuard guard(m_mapLock);
    std::unique_ptr<Pipe>& slot = m_pipes[pipe];
    if (!slot)
        slot = std::make_unique<Pipe>(pipe);
    return *slot;
}

std::map<uint32_t, KRTCommandPipeStatus::Pipe*> KRTCommandPipeStatus::Snapshot() {
    std::map<uint32_t, Pipe*> pipes;
    KRT_LockGuard guard(m_mapLock);
    for (const auto& [id, pipe] : m_pipes)
        pipes.emplace(id, pipe.get());
    return pipes;
}

KRTCommandPipeStatus::PipeLock KRTCommandPipeStatus::LockPipe(uint32_t pipe) {
    return PipeLock(FindOrAdd(pipe), m_clock);
}

uint32_t KRTCommandPipeStatus::GetNextPipeTickCounter(uint32_t pipe) {
    PipeLock held = LockPipe(pipe);
    KRT_CommandEntry numbered;
    held.Number(numbered);
    held.CommitNumber();
    return numbered.m_uiTick;
}

KRTPipeVerdict KRTCommandPipeStatus::Request(const KRT_CommandEntry& entry) {
    return LockPipe(entry.m_ulPipeID).Request(entry);
}

bool KRTCommandPipeStatus::RequestExecutePipeCommand(const KRT_CommandEntry& entry) {
    return Request(entry) == KRTPipeVerdict::Granted;
}

void KRTCommandPipeStatus::ReleaseExecutePipeCommand(const KRT_CommandEntry& entry) {
    LockPipe(entry.m_ulPipeID).Release(entry);
}

void KRTCommandPipeStatus::ClearPipeCommand(uint32_t pipe) {
    LockPipe(pipe).Clear();
}

bool KRTCommandPipeStatus::AllFree() {
    for (const auto& [id, pipe] : Snapshot()) {
        KRT_LockGuard guard(pipe->lock);
        if (pipe->hasRecord && pipe->status.m_eState != KRT_PIPE_FREE)
            return false;
    }
    return true;
}

void KRTCommandPipeStatus::CleanCmdPipeStatusMap() {
    for (const auto& [id, pipe] : Snapshot()) {
        KRT_LockGuard guard(pipe->lock);
        pipe->hasRecord = false;
        pipe->status = KRT_Command_Pipeline_Status{};
        pipe->status.m_ulPipeID = id;
    }
}

void KRTCommandPipeStatus::DumpPipeCounter() {
    KRTError* error = KRTError::getSingletonPtr();
    if (!error)
        return;
    for (const auto& [id, pipe] : Snapshot()) {
        uint32_t next = 0;
        {
            KRT_LockGuard guard(pipe->lock);
            if (!pipe->hasCounter)
                continue;
            next = pipe->nextTick;
        }
        error->SubmitLog(500, L"WINFO", L"Next number for pipe %u = %u", id, next);
    }
}

std::optional<KRT_Command_Pipeline_Status> KRTCommandPipeStatus::GetPipelineStatus(uint32_t pipe) {
    PipeLock held = LockPipe(pipe);
    if (!held.m_pPipe->hasRecord)
        return std::nullopt;
    return held.m_pPipe->status;
}
