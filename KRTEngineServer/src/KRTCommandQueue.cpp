#include "KRTCommandQueue.h"

#include "KRT_CommandCodes.h"

void KRTCommandQueue::PushCommand(EntryPtr entry) {
    KRT_LockGuard guard(m_lock);
    m_entries.push_back(std::move(entry));
}

void KRTCommandQueue::PutBack(EntryPtr entry) {
    if (entry->m_ulPipeID == 0)
        m_entries.push_front(std::move(entry));
    else
        m_entries.push_back(std::move(entry));
}

void KRTCommandQueue::PushPriorityCommand(EntryPtr entry) {
    KRT_LockGuard guard(m_lock);
    PutBack(std::move(entry));
}

KRTCommandQueue::EntryPtr KRTCommandQueue::FetchCommand() {
    KRT_LockGuard guard(m_lock);
    if (m_entries.empty())
        return nullptr;
    EntryPtr entry = std::move(m_entries.front());
    m_entries.pop_front();
    return entry;
}

bool KRTCommandQueue::HaveQueue() {
    KRT_LockGuard guard(m_lock);
    return !m_entries.empty();
}

int KRTCommandQueue::Size() {
    KRT_LockGuard guard(m_lock);
    return static_cast<int>(m_entries.size());
}

void KRTCommandQueue::PushNumbered(EntryPtr entry, KRTCommandPipeStatus& pipes) {
    KRTCommandPipeStatus::PipeLock held = pipes.LockPipe(entry->m_ulPipeID);
    held.Number(*entry);
    {
        KRT_LockGuard guard(m_lock);
        m_entries.push_back(std::move(entry));
    }
    held.CommitNumber();
}

KRTCommandQueue::Taken KRTCommandQueue::TakeCommand(
    KRTCommandPipeStatus& pipes, const std::function<void(const KRT_CommandEntry&)>& onGranted) {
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
        KRTCommandPipeStatus::PipeLock held = pipes.LockPipe(pipe);
        Taken taken;
        {
            KRT_LockGuard guard(m_lock);
            if (m_entries.empty() || m_entries.front().get() != front ||
                front->m_ulPipeID != pipe)
                continue;
            switch (held.Request(*front)) {
            case KRTPipeVerdict::Refused:
                if (pipe == 0)
                    return {Taken::Refused, nullptr};
                {
                    EntryPtr refused = std::move(m_entries.front());
                    m_entries.pop_front();
                    PutBack(std::move(refused));
                }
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
            taken.entry = std::move(m_entries.front());
            m_entries.pop_front();
        }
        if (taken.what == Taken::Granted && onGranted)
            onGranted(*taken.entry);
        return taken;
    }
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
