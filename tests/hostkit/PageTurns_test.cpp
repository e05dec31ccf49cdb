// The bridge's main thread shared between pages, on the virtual clock: a view's timer fire and
// a page's message move the clock on by what their work would take, and the turns charge the
// pages what the clock moved.
#include "PageTurns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace PageTurns_test {

namespace {

using hostkit::MainThreadQueue;
using hostkit::PageTurns;
using hostkit::RepeatingTimer;
using hostkit::RunLoop;
using hostkit::VirtualClock;
using std::chrono::milliseconds;

constexpr auto kFrameInterval = milliseconds(15);

class PageTurnsTest : public ::testing::Test {
protected:
    // A view of the page whose frame takes `cost` of the thread.
    void AddView(RunLoop::Group page, RunLoop::Duration cost) {
        m_views.push_back(m_loop.ScheduleRepeating(
            kFrameInterval,
            [this, page, cost] {
                ++m_fires[page];
                m_used[page] += cost;
                m_clock.Advance(cost);
            },
            page));
    }
    // A page that sends calls as fast as it may, each taking `cost`: its next call is posted
    // as the last one runs, so a slice runs one of them.
    void Flood(MainThreadQueue::Owner page, RunLoop::Duration cost) {
        m_queue.Post(page, [this, page, cost] {
            m_used[page] += cost;
            m_clock.Advance(cost);
            Flood(page, cost);
        });
    }
    // Runs turns until the clock has moved on by `duration`, moving it to the next fire time
    // when no page has work.
    void RunFor(RunLoop::Duration duration) {
        const RunLoop::Duration end = m_clock.Now() + duration;
        while (m_clock.Now() < end) {
            if (!m_turns.RunTurn())
                m_clock.Advance(*m_loop.NextFireTime() - m_clock.Now());
        }
    }

    VirtualClock m_clock;
    RunLoop m_loop{m_clock};
    MainThreadQueue m_queue;
    PageTurns m_turns{m_loop, m_queue};
    std::vector<RepeatingTimer> m_views;
    std::map<uint64_t, int> m_fires;
    std::map<uint64_t, RunLoop::Duration> m_used;
};

TEST_F(PageTurnsTest, EachPageGetsAnEqualPartAndItsViewsShareIt) {
    // Two pages of large views that would each take the whole thread, and a page of one small
    // view that asks a sixth of it: the small view draws every frame, waiting for one other
    // page's view at most, and the large pages share the rest in equal parts, whatever the
    // number of their views. Served view by view, the small view would draw one frame in
    // twenty.
    for (int view = 0; view < 16; ++view)
        AddView(1, milliseconds(10));
    AddView(2, milliseconds(2));
    for (int view = 0; view < 2; ++view)
        AddView(3, milliseconds(10));
    const auto seconds = std::chrono::seconds(3);
    RunFor(seconds);
    const int frameTimes = static_cast<int>(seconds / kFrameInterval);
    EXPECT_GE(m_fires[2], frameTimes - 1);
    const double large = std::chrono::duration<double>(m_used[1]).count();
    const double fewer = std::chrono::duration<double>(m_used[3]).count();
    EXPECT_NEAR(large / fewer, 1.0, 0.1) << large << " s against " << fewer << " s";
}

TEST_F(PageTurnsTest, APagesMessageWaitsForOneSliceOfEachOtherPage) {
    // Four pages with hundreds of calls waiting (each longer than a slice), and a page that
    // asks once: its call runs after one slice of each at most, not after their backlogs.
    int ran = 0;
    int ranBefore = -1;
    const auto call = MainThreadQueue::kSlice + std::chrono::microseconds(50);
    for (MainThreadQueue::Owner page = 1; page <= 4; ++page)
        for (int calls = 0; calls < 100; ++calls)
            m_queue.Post(page, [&] {
                ++ran;
                m_clock.Advance(call);
                std::this_thread::sleep_for(call);
            });
    m_queue.Post(9, [&] { ranBefore = ran; });
    while (ranBefore < 0 && m_turns.RunTurn()) {
    }
    EXPECT_GE(ranBefore, 0);
    EXPECT_LE(ranBefore, 4);
}

TEST_F(PageTurnsTest, APagesMessageWaitsForOneViewsTurnWhateverThePagesWithMessages) {
    // A page of views whose frames take 200 ms each (large views on a busy machine), eight
    // pages that each keep a call waiting, and a page that asks once: its call waits for one
    // frame at most, not for a frame after each other page's slice (1.6 s).
    for (int view = 0; view < 4; ++view)
        AddView(1, milliseconds(200));
    m_clock.Advance(kFrameInterval);
    for (MainThreadQueue::Owner page = 2; page <= 9; ++page)
        Flood(page, std::chrono::microseconds(150));
    bool answered = false;
    m_queue.Post(10, [&] { answered = true; });
    const RunLoop::Duration asked = m_clock.Now();
    while (!answered && m_turns.RunTurn()) {
    }
    EXPECT_TRUE(answered);
    EXPECT_LE(m_clock.Now() - asked, milliseconds(250));
}

TEST_F(PageTurnsTest, MessagesTakeAFifthOfTheThreadWhileViewsAreDue) {
    // A page flooding calls of 1 ms beside a page whose views would take the thread four times
    // over: the calls take no more than a fifth of it, and still go on. Once no view is due
    // they take what is left.
    for (int view = 0; view < 6; ++view)
        AddView(2, milliseconds(10));
    Flood(1, milliseconds(1));
    RunFor(std::chrono::seconds(3));
    const double calls = std::chrono::duration<double>(m_used[1]).count() / 3;
    EXPECT_LE(calls, 0.21);
    EXPECT_GE(calls, 0.05);

    m_views.clear();
    m_used.clear();
    RunFor(std::chrono::seconds(1));
    EXPECT_GE(std::chrono::duration<double>(m_used[1]).count(), 0.99);
}

} // namespace

} // namespace PageTurns_test
