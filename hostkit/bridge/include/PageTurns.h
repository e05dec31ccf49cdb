#pragma once
// The bridge's main thread shared between pages as a fair scheduler shares a processor
// between groups of tasks. A page's work is its views' timers (their frames, read-backs and
// callback polls: the run loop's group of the page) and its messages (its queue on the main
// thread).
//
// Each page has a virtual time: the time its work took on the thread, its views' and its
// messages' together. A page that had no work joins at the least virtual time of those that
// have (it banks nothing while idle), and what it leaves unused the others take. Of the pages
// whose views are due, those that took no more than their average are eligible, and of these
// the one whose turn would end first in virtual time (were it as long as its last, at most
// kTurn) has the next: a fair scheduler's earliest eligible virtual deadline. So each page
// with work gets an equal part of the thread, and its views share that part whatever their
// number; a page that took no more than the others waits for its frames behind at most the
// turn under way and one turn of each page that took as little.
//
// The pages' messages are served in rounds of their own, a slice of each page that has some in
// the order of their numbers, so that a page's answer waits behind at most one slice of each
// other page and one views' turn, whatever their views took; their time comes out of the
// page's part (a page that floods calls has as much less for its views). While views are due
// these rounds take at most a fifth of the thread: a round is followed by four times its
// length of the views' turns (at most kLongestPause), so pages that flood calls leave the
// views four in five of their frames.
#include "MainThreadQueue.h"
#include "RunLoop.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace hostkit {

class PageTurns {
public:
    using Page = uint64_t; // a queue owner and a run-loop group alike
    using Duration = RunLoop::Duration;
    // A views' turn: the page's due timer fires until the turn has taken this long (at least
    // one). A view's frame (its drawing and its read-back) fits in one, so a page's frame
    // waits for no other page's turn between its two halves.
    static constexpr std::chrono::milliseconds kTurn{4};
    // The thread's time left to the views for each unit the messages take.
    static constexpr int kViewsPerMessageTime = 4;
    // But a round that took long (a page's view made, a large answer) holds the next one back
    // no longer than this: the pages' calls wait for it and not four times its length.
    static constexpr std::chrono::milliseconds kLongestPause{50};

    // Times are read on the loop's clock.
    PageTurns(RunLoop& loop, MainThreadQueue& queue) : m_loop(loop), m_queue(queue) {}

    // Main thread: the urgent tasks, then the turn that comes next: a round of the pages'
    // messages, or a page's views. False when no page had work (only the urgent tasks ran).
    bool RunTurn();

private:
    // The pages' virtual times, as a fair scheduler keeps them.
    class Shares {
    public:
        // A turn is taken to ask for as long as the page's last took, but no longer than
        // `turn`, the length of a turn that is not cut short.
        explicit Shares(Duration turn) : m_turn(turn) {}
        // The pages that have work now (in either list): one that had none joins at the
        // least virtual time of those that have; an idle page that took no more than that is
        // forgotten, as it would join there anyway.
        void Update(const std::vector<Page>& withWork, const std::vector<Page>& alsoWithWork);
        // Whose turn it is of the candidates (pages with work).
        Page Choose(const std::vector<Page>& candidates) const;
        // A turn of the page took that long.
        void Charge(Page page, Duration took, uint64_t turn);
        // Work of the page's that is not one of its turns (its messages) took that long.
        void Add(Page page, Duration took) { m_pages[page].time += took; }

    private:
        struct Share {
            Duration time{};
            Duration lastTook{};   // its last turn
            uint64_t lastTurn = 0; // of equal deadlines, the page that waited longest goes first
            bool hasWork = false;
        };
        const Duration m_turn;
        std::map<Page, Share> m_pages; // pages with work, and idle pages that took more
        Duration m_floor{};            // the least virtual time of the pages with work
    };

    void RunMessagesOf(const std::vector<Page>& pages); // a slice of each
    void RunViewsOf(Page page);
    Duration Now() const { return m_loop.Clock().Now(); }

    RunLoop& m_loop;
    MainThreadQueue& m_queue;
    Shares m_parts{kTurn}; // all of a page's work: its part of the thread
    uint64_t m_turns = 0;
    Duration m_messagesFrom{}; // while views are due, no messages before this
};

} // namespace hostkit
