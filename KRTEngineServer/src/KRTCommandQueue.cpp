#include "KRTCommandQueue.h"

#include "KRTAssert.h"
#include "KRT_CommandCodes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>

KRTCommandQueue::KRTCommandQueue(KRTCommandPipeStatus* pipes, Limits limits)
    : m_pPipes(pipes), m_limits(limits) {}

size_t KRTCommandQueue::Footprint(const KRT_CommandEntry& entry) {
    const auto text = [](const std::wstring& t) { return (t.capacity() + 1) * sizeof(wchar_t); };
    size_t bytes = sizeof(KRT_CommandEntry) + text(entry.m_strText) + text(entry.m_strText2) +
                   text(entry.m_strText3) + entry.m_vecKeyValues.capacity() * sizeof(KeyValPair);
    for (const KeyValPair& pair : entry.m_vecKeyValues)
        bytes += text(pair.m_strKey) + text(pair.m_strValue);
    return bytes;
}

bool KRTCommandQueue::Fits(const KRT_CommandEntry& entry) const {
    return m_entries.size() < m_limits.maxEntries && m_bytes <= m_limits.maxBytes &&
           Footprint(entry) <= m_limits.maxBytes - m_bytes;
}

void KRTCommandQueue::Append(EntryPtr entry) {
    const size_t bytes = Footprint(*entry);
    m_entries.push_back(std::move(entry));
    m_bytes += bytes;
}

void KRTCommandQueue::PutBack(EntryPtr entry) {
    const size_t bytes = Footprint(*entry);
    if (entry->m_ulPipeID == 0)
        m_entries.push_front(std::move(entry));
    else
        m_entries.push_back(std::move(entry));
    m_bytes += bytes;
}

KRTCommandQueue::EntryPtr KRTCommandQueue::PopFront() {
    EntryPtr entry = std::move(m_entries.front());
    m_entries.pop_front();
    m_bytes -= Footprint(*entry);
    return entry;
}

void KRTCommandQueue::Insert(EntryPtr entry, void (KRTCommandQueue::*put)(EntryPtr)) {
    if (!m_pPipes) {
        KRT_LockGuard guard(m_lock);
        const KRT_CommandEntry& queued = *entry;
        (this->*put)(std::move(entry));
        Queued(queued, nullptr);
        return;
    }
    KRTCommandPipeStatus::PipeLock held = m_pPipes->LockPipe(entry->m_ulPipeID);
    {
        KRT_LockGuard guard(m_lock);
        const KRT_CommandEntry& queued = *entry;
        (this->*put)(std::move(entry));
        Queued(queued, &held);
    }
    held.NoteQueued();
}

KRTCommandQueue::EntryPtr KRTCommandQueue::TakeFront() {
    for (;;) {
        const KRT_CommandEntry* front = nullptr;
        uint32_t pipe = 0;
        {
            KRT_LockGuard guard(m_lock);
            if (m_entries.empty())
                return nullptr;
            if (!m_pPipes)
                return PopFront();
            front = m_entries.front().get();
            pipe = front->m_ulPipeID;
        }
        // The pipe's lock comes before the queue's; look again once both are held.
        KRTCommandPipeStatus::PipeLock held = m_pPipes->LockPipe(pipe);
        KRT_LockGuard guard(m_lock);
        if (m_entries.empty())
            return nullptr;
        if (m_entries.front().get() != front || front->m_ulPipeID != pipe)
            continue;
        held.NoteTaken();
        return PopFront();
    }
}

void KRTCommandQueue::PushCommand(EntryPtr entry) {
    Insert(std::move(entry), &KRTCommandQueue::Append);
}

void KRTCommandQueue::PushPriorityCommand(EntryPtr entry) {
    Insert(std::move(entry), &KRTCommandQueue::PutBack);
}

KRTCommandQueue::EntryPtr KRTCommandQueue::FetchCommand() {
    return TakeFront();
}

struct KRTCommandQueue::Waiter {
    explicit Waiter(const Admits& a) : admits(a) {}
    const Admits& admits;
    bool woken = false;
    std::condition_variable_any wake;
};

void KRTCommandQueue::Queued(const KRT_CommandEntry& entry,
                             const KRTCommandPipeStatus::PipeLock* held) {
    // One behind a running entry of its pipe waits for that entry's release, which nudges:
    // a worker woken for it now would only find it refused. (A stale one is woken for, to be
    // dropped.)
    if (held && !held->IsStale(entry) && !held->MayRunNext(entry))
        return;
    // Admitted by no waiting worker: a worker's release or a turn that ends without waiting
    // takes it. Only a waiter not yet told is woken, so that a burst of entries wakes as many
    // workers as it holds entries.
    Waiter* chosen = nullptr;
    for (Waiter* waiter : m_waiters) {
        if (!waiter->woken && (!waiter->admits || waiter->admits(entry))) {
            chosen = waiter;
            break;
        }
    }
    // A worker in its turn now looks again after it.
    ++m_changes;
    if (chosen)
        Wake(*chosen);
}

void KRTCommandQueue::Wake(Waiter& waiter) {
    waiter.woken = true;
    ++m_wakes;
    waiter.wake.notify_one();
}

void KRTCommandQueue::WakeAll() {
    for (Waiter* waiter : m_waiters)
        Wake(*waiter);
}

uint64_t KRTCommandQueue::Changes() {
    KRT_LockGuard guard(m_lock);
    return m_changes;
}

uint64_t KRTCommandQueue::Wakes() {
    KRT_LockGuard guard(m_lock);
    return m_wakes;
}

void KRTCommandQueue::WaitForChange(uint64_t seen, uint32_t milliseconds,
                                    const std::atomic<bool>& running, const Admits& admits) {
    std::unique_lock<KRT_Lock> lock(m_lock);
    Waiter self{admits};
    m_waiters.push_back(&self);
    self.wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [&] { return self.woken || m_changes != seen || !running.load(); });
    std::erase(m_waiters, &self);
}

void KRTCommandQueue::Nudge() {
    KRT_LockGuard guard(m_lock);
    // An empty queue's workers wait for an entry, which tells them itself.
    if (m_entries.empty())
        return;
    ++m_changes;
    WakeAll();
}

void KRTCommandQueue::WakeWaiters() {
    // Under the lock: a worker between its look at running and its wait still gets it.
    KRT_LockGuard guard(m_lock);
    WakeAll();
}

bool KRTCommandQueue::HaveQueue() {
    KRT_LockGuard guard(m_lock);
    return !m_entries.empty();
}

int KRTCommandQueue::Size() {
    KRT_LockGuard guard(m_lock);
    return static_cast<int>(m_entries.size());
}

size_t KRTCommandQueue::Bytes() {
    KRT_LockGuard guard(m_lock);
    return m_bytes;
}

KRTCommandQueue::PushResult KRTCommandQueue::PushNumbered(EntryPtr& entry) {
    KRT_ASSERT(m_pPipes != nullptr);
    std::optional<KRTCommandPipeStatus::PipeLock> held =
        m_pPipes->LockPipeForNewEntry(entry->m_ulPipeID);
    if (!held)
        return PushResult::NoPipe;
    held->Number(*entry);
    {
        KRT_LockGuard guard(m_lock);
        if (!Fits(*entry))
            return PushResult::QueueFull;
        const KRT_CommandEntry& queued = *entry;
        Append(std::move(entry));
        Queued(queued, &*held);
    }
    held->CommitNumber();
    held->NoteQueued();
    return PushResult::Queued;
}

KRTCommandQueue::Taken
KRTCommandQueue::TakeCommand(const std::function<void(const KRT_CommandEntry&)>& onGranted,
                             const Admits& admits) {
    KRT_ASSERT(m_pPipes != nullptr);
    // Refused entries of other pipes than 0 go to the back and the next one is asked, at
    // most once round the queue, so that one turn finds a runnable entry however deep it
    // lies; a refused entry of pipe 0 stays in front and ends the turn.
    size_t looks = 0;
    for (;;) {
        const KRT_CommandEntry* front = nullptr;
        uint32_t pipe = 0;
        {
            KRT_LockGuard guard(m_lock);
            if (m_entries.empty())
                return {};
            if (looks == 0)
                looks = m_entries.size();
            front = m_entries.front().get();
            pipe = front->m_ulPipeID;
        }
        // The pipe's lock comes before the queue's; look again once both are held.
        KRTCommandPipeStatus::PipeLock held = m_pPipes->LockPipe(pipe);
        Taken taken;
        {
            KRT_LockGuard guard(m_lock);
            if (m_entries.empty() || m_entries.front().get() != front ||
                front->m_ulPipeID != pipe)
                continue;
            // A cancelled entry is dropped whoever asks; one this worker may not run waits
            // at the back for another worker, or for a later turn.
            if (admits && !held.IsStale(*front) && !admits(*front)) {
                Append(PopFront());
                if (--looks == 0)
                    return {Taken::Refused, nullptr};
                continue;
            }
            switch (held.Request(*front)) {
            case KRTPipeVerdict::Refused:
                if (pipe == 0)
                    return {Taken::Refused, nullptr};
                PutBack(PopFront());
                if (--looks == 0)
                    return {Taken::Refused, nullptr};
                continue;
            case KRTPipeVerdict::Stale:
                taken.what = Taken::Dropped;
                break;
            case KRTPipeVerdict::Granted:
                taken.what = Taken::Granted;
                break;
            }
            taken.entry = PopFront();
            held.NoteTaken();
            if (taken.what == Taken::Granted && onGranted)
                onGranted(*taken.entry);
        }
        return taken;
    }
}

bool KRTCommandQueue::AnyQueued(const Admits& wanted) {
    KRT_LockGuard guard(m_lock);
    for (const EntryPtr& entry : m_entries)
        if (wanted(*entry))
            return true;
    return false;
}

std::vector<KRTCommandQueue::Refund> KRTCommandQueue::RemoveCommand(uint32_t pipe) {
    std::vector<Refund> refunds;
    KRT_LockGuard guard(m_lock);
    for (EntryPtr& entry : m_entries) {
        if (entry->m_ulPipeID != pipe)
            continue;
        if (KRT_CommandCodes::RaisesDownloadCount(entry->m_eCommand))
            refunds.push_back({entry->m_ulStationID, entry->m_iWindow});
        entry->m_eCommand = KRT_COMMAND_NONE;
    }
    return refunds;
}

bool KRTCommandQueue::HoldsRunnable(const KRTCommandPipeStatus::PipeLock& held) {
    KRT_LockGuard guard(m_lock);
    for (const EntryPtr& entry : m_entries) {
        if (entry->m_ulPipeID == held.GetPipe() && entry->m_eCommand != KRT_COMMAND_NONE &&
            !held.IsStale(*entry))
            return true;
    }
    return false;
}

std::wstring KRTCommandQueue::DumpQueue() {
    std::wstring listing;
    KRT_LockGuard guard(m_lock);
    for (const EntryPtr& entry : m_entries) {
        listing += L"Pipe[" + std::to_wstring(entry->m_ulPipeID) + L":" +
                   std::to_wstring(entry->m_uiTick) + L"] CMD[" +
                   KRT_CommandCodes::ListingName(entry->m_eCommand) + L"]\n";
    }
    return listing;
}
