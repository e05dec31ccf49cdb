#include "PageTurns.h"

#include <algorithm>

namespace hostkit {

bool PageTurns::RunTurn() {
    m_queue.RunUrgent();
    if (m_queue.Stopped())
        return false;
    const std::vector<Page> viewsDue = m_loop.DueGroups();
    const std::vector<Page> messages = m_queue.OwnersWithWork();
    m_parts.Update(viewsDue, messages);
    if (!messages.empty() && (viewsDue.empty() || Now() >= m_messagesFrom)) {
        RunMessagesOf(messages);
        return true;
    }
    if (viewsDue.empty())
        return false;
    RunViewsOf(m_parts.Choose(viewsDue));
    return true;
}

void PageTurns::RunMessagesOf(const std::vector<Page>& pages) {
    // The pause is taken after the whole round, not after each page's slice: paced slice by
    // slice, a page's answer would wait for a views' turn (a large view's frame, seconds on a
    // busy machine) behind every other page that has messages.
    const Duration start = Now();
    for (const Page page : pages) {
        if (m_queue.Stopped())
            break;
        const Duration from = Now();
        m_queue.RunSlice(page);
        m_parts.Add(page, Now() - from);
    }
    const Duration end = Now();
    m_messagesFrom = end + std::min<Duration>(kViewsPerMessageTime * (end - start), kLongestPause);
}

void PageTurns::RunViewsOf(Page page) {
    Duration used{};
    while (used < kTurn && !m_queue.Stopped()) {
        const Duration start = Now();
        if (!m_loop.RunDueOf(page))
            break;
        used += Now() - start;
        // A page that went lets its views go between two timer fires, not after the turn.
        m_queue.RunUrgent();
    }
    m_parts.Charge(page, used, ++m_turns);
}

void PageTurns::Shares::Update(const std::vector<Page>& withWork,
                               const std::vector<Page>& alsoWithWork) {
    for (auto& [page, share] : m_pages)
        share.hasWork = false;
    for (const std::vector<Page>* pages : {&withWork, &alsoWithWork})
        for (const Page page : *pages)
            m_pages[page].hasWork = true;
    Duration least = Duration::max();
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        Share& share = it->second;
        if (!share.hasWork) {
            it = share.time <= m_floor ? m_pages.erase(it) : std::next(it);
            continue;
        }
        share.time = std::max(share.time, m_floor);
        least = std::min(least, share.time);
        ++it;
    }
    if (least != Duration::max())
        m_floor = least;
}

PageTurns::Page PageTurns::Shares::Choose(const std::vector<Page>& candidates) const {
    // Eligible: the candidates that took no more than their average.
    Duration total{};
    for (const Page page : candidates)
        total += m_pages.at(page).time;
    const Duration average = total / static_cast<int64_t>(candidates.size());
    // Of these, the one whose turn would end first in virtual time, were it as long as its
    // last: a page of small views goes before a page of large ones that took as much. A turn
    // that took long by chance (the thread kept from running) delays the next one of that
    // page by no more than a whole turn.
    const auto deadline = [this](const Share& share) {
        return share.time + std::min(share.lastTook, m_turn);
    };
    Page chosen = candidates.front();
    const Share* best = nullptr;
    for (const Page page : candidates) {
        const Share& share = m_pages.at(page);
        if (share.time > average)
            continue;
        if (!best || deadline(share) < deadline(*best) ||
            (deadline(share) == deadline(*best) && share.lastTurn < best->lastTurn)) {
            chosen = page;
            best = &share;
        }
    }
    return chosen;
}

void PageTurns::Shares::Charge(Page page, Duration took, uint64_t turn) {
    Share& share = m_pages[page];
    share.time += took;
    share.lastTook = took;
    share.lastTurn = turn;
}

} // namespace hostkit
