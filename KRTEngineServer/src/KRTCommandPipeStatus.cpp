/*
 * Lets the entries of one pipe run one at a time in the order of their ticks, while other pipes go
 * on independently. An entry is numbered under its pipe's lock, Request grants it when its tick is
 * the expected one, and Release frees the pipe for the next; a clear starts the numbering again.
 * The map shares its pipes with the lock holders, and nobody waits for a pipe's lock while holding
 * the map's lock.
 */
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
    // Numbered entries on a queue.
    uint32_t queued = 0;
    // Out of the map: whoever holds it must look the pipe up again.
    bool forgotten = false;

    // Nothing of the pipe is queued, running or waiting (a wait whose time is over holds
    // nothing either): forgetting it loses nothing but its numbering.
    bool IsIdle(uint32_t now) const {
        // Forgetting a pipe with queued entries would restart its numbering at 1 while they still
        // carry the old ticks.
        if (queued != 0)
            return false;
        if (!hasRecord || status.m_eState == KRT_PIPE_FREE)
            return true;
        // The 32-bit difference survives the clock's wrap: a start of 4294967290 and a now of 10
        // give 16.
        return status.m_eState == KRT_PIPE_WAITING &&
               static_cast<uint32_t>(now - status.m_uiWaitStart) >= status.m_uiWaitMs;
    }
};

// The lock is taken through the member, since the parameter has been moved from. The shared
// pointer keeps the pipe alive while it is locked, even after the map has dropped it.
KRTCommandPipeStatus::PipeLock::PipeLock(std::shared_ptr<Pipe> pipe, KRTClock& clock)
    : m_pPipe(std::move(pipe)), m_pClock(&clock), m_lock(m_pPipe->lock) {}

uint32_t KRTCommandPipeStatus::PipeLock::GetPipe() const {
    return m_pPipe->status.m_ulPipeID;
}

// Only stamps the entry; the tick is used up by CommitNumber. A caller whose queue is full can
// thus give up without leaving a gap, at which the pipe would wait forever. Both calls belong
// under the same PipeLock.
void KRTCommandPipeStatus::PipeLock::Number(KRT_CommandEntry& entry) const {
    entry.m_ulPipeID = m_pPipe->status.m_ulPipeID;
    entry.m_uiTick = m_pPipe->nextTick;
    entry.m_uiClearCount = m_pPipe->clearCount;
    entry.m_uiQueuedAt = m_pClock->GetTimeSnapshot();
}

void KRTCommandPipeStatus::PipeLock::CommitNumber() {
    m_pPipe->hasCounter = true;
    ++m_pPipe->nextTick; // wraps like the ticks it is compared with
}

// Asks to run the entry now. Stale means that a clear has cancelled it; Refused means that it may
// be asked for again later.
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
        // The expected tick moves on at the grant, not at the release; until then the executing or
        // waiting state keeps the next entry back.
        status.m_uiExpectedTick = entry.m_uiTick + 1;
        return KRTPipeVerdict::Granted;
    };

    if (!pipe.hasRecord) {
        // A pipe without a record has no expected tick yet, so only the first number may start it.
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
    // After tick 1 is granted the pipe expects 2: tick 3 is refused even when the pipe is free,
    // until 2 has been granted and released.
    if (status.m_eState == KRT_PIPE_FREE && status.m_uiExpectedTick == entry.m_uiTick)
        return hold();
    return KRTPipeVerdict::Refused;
}

// Does nothing for a wait, which ends by its time in Request or by Clear, never by a release.
void KRTCommandPipeStatus::PipeLock::Release(const KRT_CommandEntry& entry) {
    Pipe& pipe = *m_pPipe;
    if (!pipe.hasRecord || pipe.status.m_eState != KRT_PIPE_EXECUTING)
        return;
    if (pipe.holderTick != entry.m_uiTick || pipe.holderClearCount != entry.m_uiClearCount)
        return;
    pipe.status.m_eState = KRT_PIPE_FREE;
}

// The count keeps the pipe from being forgotten while the entry is on a queue.
void KRTCommandPipeStatus::PipeLock::NoteQueued() {
    ++m_pPipe->queued;
}

void KRTCommandPipeStatus::PipeLock::NoteTaken() {
    // Entries that reached a queue without being numbered there are not counted.
    if (m_pPipe->queued > 0)
        --m_pPipe->queued;
}

// Cancels the numbered entries by raising the clear count. A wait ends at once, but a running
// entry keeps the pipe executing: the holder marks stay as they are, so its own Release still
// matches, and the new tick 1 is refused until then.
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

// Looks at the run state only; unlike Pipe::IsIdle it does not count queued entries.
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

// A waiting pipe counts as ready for its expected tick even before the time is over, so Request
// may still refuse an entry that passes here.
bool KRTCommandPipeStatus::PipeLock::MayRunNext(const KRT_CommandEntry& entry) const {
    const Pipe& pipe = *m_pPipe;
    if (entry.m_uiClearCount != pipe.clearCount)
        return false;
    if (!pipe.hasRecord)
        return entry.m_uiTick == 1;
    return pipe.status.m_eState != KRT_PIPE_EXECUTING &&
           pipe.status.m_uiExpectedTick == entry.m_uiTick;
}

KRTCommandPipeStatus::KRTCommandPipeStatus(KRTClock& clock, size_t maxPipes)
    : m_clock(clock), m_maxPipes(maxPipes) {}

KRTCommandPipeStatus::~KRTCommandPipeStatus() = default;

// The caller holds the map lock.
void KRTCommandPipeStatus::ForgetIdlePipes() {
    const uint32_t now = m_clock.GetTimeSnapshot();
    for (auto it = m_pipes.begin(); it != m_pipes.end();) {
        Pipe& pipe = *it->second;
        // The map lock comes after a pipe's lock elsewhere: a pipe that is held is skipped.
        std::unique_lock<KRT_Lock> held(pipe.lock, std::try_to_lock);
        if (held.owns_lock() && pipe.IsIdle(now)) {
            // Set under the pipe's lock, for a thread that found the pipe before the erase and
            // locks it afterwards: Acquire sees the mark and looks again.
            pipe.forgotten = true;
            held.unlock(); // the map may hold the last reference
            it = m_pipes.erase(it);
        } else {
            ++it;
        }
    }
}

// Existing never adds a pipe and AddAlways ignores the bound. AddWithinBound sweeps out idle pipes
// once the map is full and returns null if that makes no room.
std::shared_ptr<KRTCommandPipeStatus::Pipe> KRTCommandPipeStatus::Lookup(uint32_t pipe, Find how) {
    KRT_LockGuard guard(m_mapLock);
    const auto found = m_pipes.find(pipe);
    if (found != m_pipes.end())
        return found->second;
    if (how == Find::Existing)
        return nullptr;
    if (how == Find::AddWithinBound && m_pipes.size() >= m_maxPipes) {
        ForgetIdlePipes();
        if (m_pipes.size() >= m_maxPipes)
            return nullptr;
    }
    return m_pipes.emplace(pipe, std::make_shared<Pipe>(pipe)).first->second;
}

std::optional<KRTCommandPipeStatus::PipeLock> KRTCommandPipeStatus::Acquire(uint32_t pipe,
                                                                            Find how) {
    // The pipe can be forgotten between the lookup and the lock. The next lookup then finds or
    // adds another one, as the marked pipe has left the map.
    for (;;) {
        std::shared_ptr<Pipe> found = Lookup(pipe, how);
        if (!found)
            return std::nullopt;
        PipeLock held(std::move(found), m_clock);
        if (!held.m_pPipe->forgotten)
            return held;
    }
}

// Copies the shared pointers so that callers can lock the pipes one by one after the map lock is
// gone.
std::map<uint32_t, std::shared_ptr<KRTCommandPipeStatus::Pipe>> KRTCommandPipeStatus::Snapshot() {
    KRT_LockGuard guard(m_mapLock);
    return m_pipes;
}

KRTCommandPipeStatus::PipeLock KRTCommandPipeStatus::LockPipe(uint32_t pipe) {
    // AddAlways never yields an empty result, so the dereference holds.
    return std::move(*Acquire(pipe, Find::AddAlways));
}

std::optional<KRTCommandPipeStatus::PipeLock>
KRTCommandPipeStatus::LockPipeForNewEntry(uint32_t pipe) {
    return Acquire(pipe, Find::AddWithinBound);
}

std::optional<KRTCommandPipeStatus::PipeLock> KRTCommandPipeStatus::LockKnownPipe(uint32_t pipe) {
    return Acquire(pipe, Find::Existing);
}

size_t KRTCommandPipeStatus::PipeCount() {
    KRT_LockGuard guard(m_mapLock);
    return m_pipes.size();
}

// Numbers and commits under one lock, so that concurrent callers get different ticks. Nothing is
// counted as queued.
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

// An unknown pipe has nothing to release and is not added to the map.
void KRTCommandPipeStatus::ReleaseExecutePipeCommand(const KRT_CommandEntry& entry) {
    if (std::optional<PipeLock> held = LockKnownPipe(entry.m_ulPipeID))
        held->Release(entry);
}

void KRTCommandPipeStatus::ClearPipeCommand(uint32_t pipe) {
    if (std::optional<PipeLock> held = LockKnownPipe(pipe))
        held->Clear();
}

// Checks the pipes one after another, not at one instant. A wait whose time is over still counts
// as busy until a Request or a clear frees it.
bool KRTCommandPipeStatus::AllFree() {
    for (const auto& [id, pipe] : Snapshot()) {
        KRT_LockGuard guard(pipe->lock);
        if (pipe->hasRecord && pipe->status.m_eState != KRT_PIPE_FREE)
            return false;
    }
    return true;
}

// Resets the run state only: ticks, clear count and queued count stay. The pipe id is put back
// because GetPipe and Number read it from status.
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
            // Copied out so that the pipe is not locked while the log is written.
            next = pipe->nextTick;
        }
        error->SubmitLog(500, L"WINFO", L"Next number for pipe %u = %u", id, next);
    }
}

// Returns a copy, or nothing for a pipe that is unknown or has no run record.
std::optional<KRT_Command_Pipeline_Status> KRTCommandPipeStatus::GetPipelineStatus(uint32_t pipe) {
    const std::optional<PipeLock> held = LockKnownPipe(pipe);
    if (!held || !held->m_pPipe->hasRecord)
        return std::nullopt;
    return held->m_pPipe->status;
}
