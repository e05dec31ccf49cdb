#include "scene/KRT_FrameTime.h"

#include "KRTError.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace frame_time {

// The page frame the engine runs; 0 before its first: work outside a frame loop (tools,
// tests of one pass) is measured but held to no share and no cap.
std::atomic<uint64_t> g_frame{0};
// Nanoseconds of every account's closed spans in the current page frame, and the scenes
// that took part in it.
std::atomic<int64_t> g_engineUsed{0};
std::atomic<uint32_t> g_scenes{0};
// The scenes that sat the current page frame out (their views wait on the page too), and the
// least time one of them still owed.
std::atomic<uint32_t> g_waiting{0};
std::atomic<bool> g_sitOut{true};
std::atomic<int64_t> g_leastOwed{INT64_MAX};

// What an account needs of a page frame that has ended to settle its time in it: the time
// of all scenes, how many ran and how many sat it out (and the least one of those owed), and
// the two largest times a scene took (and whose the largest was).
struct PastFrame {
    uint64_t frame = 0;
    int64_t engineUsed = 0;
    uint32_t scenes = 0;
    uint32_t waiting = 0;
    int64_t leastOwed = INT64_MAX;
    const KRT_FrameTime* largest = nullptr;
    int64_t largestUsed = 0;
    int64_t secondUsed = 0;
};
// The two largest times of the current page frame, under the lock of the past frames.
PastFrame g_top;
// The last page frames; an account that ran in an older one settles it as the only scene.
constexpr size_t kPastFrames = 64;
std::mutex g_pastLock;
std::array<PastFrame, kPastFrames> g_past{};

thread_local KRT_FrameTime* t_current = nullptr;

int64_t MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               KRT_FrameTime::Clock::now().time_since_epoch())
        .count();
}

std::atomic<KRT_FrameTime::ClockFunction> g_clock{&MonotonicNow};

constexpr int64_t kSceneCap = KRT_FrameTime::SCENE_CAP.count();
constexpr int64_t kEngineCap = KRT_FrameTime::ENGINE_CAP.count();
constexpr int64_t kPageFrame = KRT_FrameTime::PAGE_FRAME.count();
constexpr int64_t kOverrunWait = KRT_FrameTime::OVERRUN_WAIT;

PastFrame Past(uint64_t frame) {
    std::lock_guard<std::mutex> guard(g_pastLock);
    const PastFrame& past = g_past[frame % kPastFrames];
    return past.frame == frame ? past : PastFrame{frame, 0, 1};
}

void NoteUsed(const KRT_FrameTime* account, int64_t used) {
    std::lock_guard<std::mutex> guard(g_pastLock);
    if (g_top.largest == account) {
        g_top.largestUsed = std::max(g_top.largestUsed, used);
    } else if (used > g_top.largestUsed) {
        g_top.secondUsed = g_top.largestUsed;
        g_top.largest = account;
        g_top.largestUsed = used;
    } else {
        g_top.secondUsed = std::max(g_top.secondUsed, used);
    }
}

// A scene's share of a page frame: an equal part of it, what the other scenes left unused
// of it, or as much as the slowest other scene took, whichever is most: no scene owes for
// being as slow as its neighbours (a busy machine stretches every frame).
// A scene that reached its cap or had a script call stopped at a limit has its equal part
// only: it would take whatever the others leave, and two such scenes would excuse each other.
int64_t ShareOf(const PastFrame& frame, const KRT_FrameTime* account, int64_t used,
                bool stopped) {
    const int64_t equal = kPageFrame / std::max<uint32_t>(frame.scenes, 1);
    if (stopped)
        return equal;
    const int64_t unused = kPageFrame - (frame.engineUsed - used);
    const int64_t slowestOther = frame.largest == account ? frame.secondUsed : frame.largestUsed;
    return std::max({equal, unused, slowestOther});
}

// How many times over a scene sits out its overrun: OVERRUN_WAIT for a scene that would hold
// the page (its cap reached, a call stopped at a limit) and for a stall of that many page
// frames or more; a shorter overrun as many times as the page frames it lasted, at least
// once. A scene a few milliseconds over on a busy machine so waits a frame, not a second,
// and one that held its neighbours for long waits in proportion.
int64_t OverrunWait(int64_t over, bool wouldHold) {
    if (wouldHold)
        return kOverrunWait;
    return std::clamp<int64_t>(over / kPageFrame, 1, kOverrunWait);
}

} // namespace frame_time

using namespace frame_time;

void KRT_FrameTime::StartFrame() {
    const uint64_t ending = g_frame.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(g_pastLock);
        PastFrame& past = g_past[ending % kPastFrames];
        past = g_top;
        past.frame = ending;
        past.engineUsed = g_engineUsed.load(std::memory_order_relaxed);
        past.scenes = g_scenes.load(std::memory_order_relaxed);
        past.waiting = g_waiting.load(std::memory_order_relaxed);
        past.leastOwed = g_leastOwed.load(std::memory_order_relaxed);
        g_top = PastFrame{};
    }
    g_engineUsed.store(0, std::memory_order_relaxed);
    g_scenes.store(0, std::memory_order_relaxed);
    g_waiting.store(0, std::memory_order_relaxed);
    g_leastOwed.store(INT64_MAX, std::memory_order_relaxed);
    g_frame.fetch_add(1, std::memory_order_relaxed);
}

void KRT_FrameTime::SetSitOut(bool sitOut) {
    g_sitOut.store(sitOut, std::memory_order_relaxed);
}

bool KRT_FrameTime::Started() {
    return g_frame.load(std::memory_order_relaxed) != 0;
}

KRT_FrameTime* KRT_FrameTime::Current() {
    return t_current;
}

int64_t KRT_FrameTime::Now() {
    return g_clock.load(std::memory_order_relaxed)();
}

void KRT_FrameTime::SetClock(ClockFunction now) {
    g_clock.store(now ? now : &MonotonicNow);
}

KRT_FrameTime::Span::Span(KRT_FrameTime& account) : m_account(account), m_pOuter(t_current) {
    t_current = &account;
    account.Begin();
}

KRT_FrameTime::Span::~Span() {
    m_account.End();
    t_current = m_pOuter;
}

void KRT_FrameTime::Follow(uint64_t frame) {
    if (frame == m_uiFrame)
        return;
    // The time used past the share of the frame the scene last ran in held every other
    // scene of that frame up as long: it is owed to each of them, up to OVERRUN_WAIT times
    // over (OverrunWait), in time sat out from now. A scene alone in the frame owes nobody; one still building its
    // first whole picture owes only for a frame that reached its own cap, or a scene that never
    // finishes a frame would hold the page at its cap in every frame.
    if (m_uiFrame != 0 && m_iUsed > 0) {
        const PastFrame past = Past(m_uiFrame);
        const bool wouldHold = m_bStoppedAtLimit || m_bCapped;
        const int64_t over = m_iUsed - ShareOf(past, this, m_iUsed, wouldHold);
        // A scene that would hold the page owes those that sat the frame out too: they wait
        // on it as well, and it would otherwise run its next frame at the cap again.
        const int64_t neighbours =
            int64_t{past.scenes} - 1 + (wouldHold ? int64_t{past.waiting} : 0);
        if ((m_bShown || m_bCapped) && neighbours > 0 && over > 0 &&
            g_sitOut.load(std::memory_order_relaxed)) {
            if (m_iDebt <= 0)
                m_iPaidUpTo = Now();
            m_iDebt += over * OverrunWait(over, wouldHold) * neighbours;
        }
    }
    m_uiFrame = frame;
    m_iUsed = 0;
    m_iUploaded = 0;
    m_uiTicks = 0;
    m_bTookPart = false;
    m_bSpent = false;
    m_bIncomplete = false;
    m_bStoppedAtLimit = false;
    m_bCapped = false;
    // A span open across the start of a frame counts from there.
    if (m_uiDepth != 0)
        m_iOpened = std::max(m_iOpened, Now());
}

void KRT_FrameTime::TakePart() {
    if (m_bTookPart || m_uiFrame == 0)
        return;
    m_bTookPart = true;
    g_scenes.fetch_add(1, std::memory_order_relaxed);
}

bool KRT_FrameTime::MayRun() {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_iDebt <= 0) {
        TakePart();
        return true;
    }
    // The time passed since the debt was last looked at is sat out: paid back.
    if (m_uiSatOut != frame) {
        m_uiSatOut = frame;
        const int64_t now = Now();
        m_iDebt -= now - m_iPaidUpTo;
        m_iPaidUpTo = now;
        if (m_iDebt <= 0) {
            m_iDebt = 0;
            TakePart();
            return true;
        }
    }
    // Sitting out is for the neighbours: when no scene ran in the last page frame (each owed
    // time), another would pass for nothing, so the scene that owed least then runs in this
    // one.
    if (frame > 1) {
        const PastFrame last = Past(frame - 1);
        if (last.scenes == 0 && last.waiting > 0 && m_iOwedWaiting <= last.leastOwed) {
            TakePart();
            return true;
        }
    }
    if (!m_bIncomplete && m_uiFrame != 0) {
        g_waiting.fetch_add(1, std::memory_order_relaxed);
        m_iOwedWaiting = m_iDebt;
        int64_t least = g_leastOwed.load(std::memory_order_relaxed);
        while (m_iDebt < least &&
               !g_leastOwed.compare_exchange_weak(least, m_iDebt, std::memory_order_relaxed)) {
        }
    }
    m_bIncomplete = true;
    return false;
}

void KRT_FrameTime::Begin() {
    if (m_uiDepth != 0) {
        ++m_uiDepth;
        return;
    }
    Follow(g_frame.load(std::memory_order_relaxed));
    TakePart();
    m_uiDepth = 1;
    m_iOpened = Now();
}

void KRT_FrameTime::End() {
    if (--m_uiDepth != 0)
        return;
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    if (frame != m_uiFrame) {
        // The frame changed while the span was open (a nested frame loop): its time
        // belongs to the frame it began in.
        Follow(frame);
        return;
    }
    const int64_t spent = Now() - m_iOpened;
    m_iUsed += spent;
    g_engineUsed.fetch_add(spent, std::memory_order_relaxed);
    if (frame != 0)
        NoteUsed(this, m_iUsed);
}

std::chrono::nanoseconds KRT_FrameTime::Used() const {
    const bool thisFrame = m_uiFrame == g_frame.load(std::memory_order_relaxed);
    return std::chrono::nanoseconds((thisFrame ? m_iUsed : 0) +
                                    (m_uiDepth != 0 ? Now() - m_iOpened : 0));
}

std::chrono::nanoseconds KRT_FrameTime::Debt() {
    Follow(g_frame.load(std::memory_order_relaxed));
    return std::chrono::nanoseconds(std::max<int64_t>(m_iDebt, 0));
}

std::chrono::nanoseconds KRT_FrameTime::Left(const wchar_t* what) {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_bSpent)
        return std::chrono::nanoseconds::zero();
    if (frame == 0)
        return SCENE_CAP;
    const CapsLeft left = LeftBelowCaps();
    const int64_t capLeft = std::min(left.scene, left.engine);
    if (capLeft <= 0) {
        LeaveOut(what, left.scene <= 0);
        return std::chrono::nanoseconds::zero();
    }
    return std::chrono::nanoseconds(capLeft);
}

bool KRT_FrameTime::Spent(const wchar_t* what) {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_bSpent)
        return true;
    if (frame == 0)
        return false;
    const CapsLeft left = LeftBelowCaps();
    if (left.scene > 0 && left.engine > 0)
        return false;
    LeaveOut(what, left.scene <= 0);
    return true;
}

bool KRT_FrameTime::CanAfford(std::chrono::nanoseconds estimate, const wchar_t* what) {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_bSpent)
        return false;
    if (frame == 0)
        return estimate < SCENE_CAP;
    const CapsLeft left = LeftBelowCaps();
    if (estimate.count() < std::min(left.scene, left.engine))
        return true;
    LeaveOut(what, estimate.count() >= left.scene);
    return false;
}

bool KRT_FrameTime::MayUpload(std::chrono::nanoseconds estimate) {
    Follow(g_frame.load(std::memory_order_relaxed));
    if (m_uiFrame == 0)
        return true;
    if (!m_bSpent && (m_iUploaded == 0 || m_iUploaded + estimate.count() <= UPLOAD_SLICE.count())) {
        m_iUploaded += std::max<int64_t>(estimate.count(), 1);
        return true;
    }
    m_bIncomplete = true;
    return false;
}

bool KRT_FrameTime::Complete() {
    Follow(g_frame.load(std::memory_order_relaxed));
    const bool whole = !m_bSpent && !m_bIncomplete;
    if (whole && m_bTookPart)
        m_bShown = true;
    return whole;
}

KRT_FrameTime::CapsLeft KRT_FrameTime::LeftBelowCaps() const {
    const int64_t open = m_uiDepth != 0 ? Now() - m_iOpened : 0;
    return {kSceneCap - m_iUsed - open,
            kEngineCap - g_engineUsed.load(std::memory_order_relaxed) - open};
}

void KRT_FrameTime::LeaveOut(const wchar_t* what, bool ownCap) {
    m_bSpent = true;
    m_bCapped = m_bCapped || ownCap;
    if (m_bLogged.exchange(true))
        return;
    KrtLog(600, L"FrameTime",
           L"The rest of the scene's work in this frame is left out, from its %s on: the "
           L"scene's update, scripts and drawing may take %lld ms of a page frame, all scenes "
           L"together %lld ms (logged once per scene)",
           what, static_cast<long long>(kSceneCap / 1'000'000),
           static_cast<long long>(kEngineCap / 1'000'000));
}
