#include "scene/KRT_FrameTime.h"

#include "KRTError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace frame_time {

// The page frame the engine runs; 0 before its first: work outside a frame loop (tools,
// tests of one pass) is measured but held to no share and no cap.
std::atomic<uint64_t> g_frame{0};
// Charged nanoseconds of every account's closed spans in the current page frame.
std::atomic<int64_t> g_engineUsed{0};
// The frame thread's processor time that spans took in the current page frame, and its clock
// when the page frame began: the rest is the page's own work (presenting, reading frames back),
// which the scenes' shares leave room for.
std::atomic<int64_t> g_spansRan{0};
int64_t g_pageBegan = -1;
std::atomic<bool> g_sitOut{true};

// The page's debt for what its scenes' building frames took past their shares, PAYBACK times
// over: it holds no scene out, but takes from the page's allowance as the scenes' debts do, and
// is paid back as theirs are (under the lock).
int64_t g_buildingDebt = 0;
// The page frame that runs, decided by StartFrame: the time its scenes share and how many were
// let in; how many scenes that took no part in the frame before (taken in since) came in so far;
// what the scenes may take past their shares together (what the frame has left beside what they
// asked, and the room the page's allowance leaves), and what their closed spans took of it.
std::atomic<int64_t> g_forScenes{KRT_FrameTime::PAGE_FRAME.count()};
std::atomic<int64_t> g_admitted{0};
std::atomic<int64_t> g_newcomers{0};
std::atomic<int64_t> g_pool{KRT_FrameTime::ALLOWANCE.count()};
std::atomic<int64_t> g_poolTaken{0};
std::atomic<bool> g_virtualClock{false};

// Every account, for StartFrame to settle; the lock also covers what an account's spans add
// to its frame's figures and what StartFrame settles of them.
std::mutex g_lock;
std::vector<KRT_FrameTime*> g_accounts;

// What StartFrame works with, kept from frame to frame (under the lock) so that settling a
// page frame allocates nothing: the accounts of the frame that ends, what their scenes used
// and asked, and those that owe.
struct Settling {
    std::vector<KRT_FrameTime*> accounts;
    std::vector<int64_t> used;
    std::vector<int64_t> asked;
    std::vector<KRT_FrameTime*> owing;
};
Settling g_settling;

thread_local KRT_FrameTime* t_current = nullptr;

int64_t ThreadProcessorNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The time this thread was ready to run but waited for a core (the second figure of its
// scheduler statistics); 0 where the kernel keeps none.
int64_t ThreadKeptWaitingNow() {
    // Opened once a thread and read from its start each time: a page frame reads it once,
    // and opening the file every time cost the frame more than reading it.
    struct Statistics {
        int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~Statistics() {
            if (fd >= 0)
                close(fd);
        }
    };
    thread_local const Statistics statistics;
    if (statistics.fd < 0)
        return 0;
    char text[96] = {};
    const ssize_t got = pread(statistics.fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2)
        return 0;
    return static_cast<int64_t>(waited);
}

int64_t NeverKeptWaiting() {
    return 0;
}

int64_t MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<KRT_FrameTime::ClockFunction> g_ranClock{&ThreadProcessorNow};
std::atomic<KRT_FrameTime::ClockFunction> g_wallClock{&MonotonicNow};
std::atomic<KRT_FrameTime::ClockFunction> g_keptClock{&ThreadKeptWaitingNow};
// Which setting of the clocks is in use: a reading of earlier ones is not taken up again.
std::atomic<uint64_t> g_clockSetting{1};

// The thread's processor clock as this thread last read it, and the wall clock then. Reading
// it is a system call (on a paravirtualised machine a call to the hypervisor besides), so it is
// read only where a reading can move a charge by more than kReuseWithin: within that of the last
// reading, the clock is taken to have run as the wall clock did. A processor time never exceeds
// the wall time, so a span or a page frame is charged at most kReuseWithin more or less than it
// ran for each such reading it takes up, should the thread have been kept from running just then:
// a span that ends within it of its start is charged its wall time, one that begins within it of
// the last reading takes its start from there.
struct RanReading {
    int64_t ran = 0;
    int64_t wall = 0;
    uint64_t setting = 0;
};
thread_local RanReading t_ranRead;
constexpr int64_t kReuseWithin = 1'000'000;

int64_t ReadRanClock(int64_t wall) {
    const int64_t ran = g_ranClock.load(std::memory_order_relaxed)();
    t_ranRead = {ran, wall, g_clockSetting.load(std::memory_order_relaxed)};
    return ran;
}

// The share of the time the frame thread was ready to run that it ran, over the last few
// readings (each older one counts 7/8 of the one after it): what of a page frame the machine
// gives the page. Read on the frame thread by StartFrame. The scheduler's figure is read from
// a file, a system call, once page frames have lasted kReadEvery together since the last
// reading: every frame of a page at its frame rate, every few of a loop that runs frames back
// to back.
struct MachineShare {
    static constexpr int64_t kReadEvery = 8'000'000;
    int64_t ranAt = -1;
    int64_t keptAt = 0;
    double ran = 0.0;
    double kept = 0.0;
    double share = 1.0;
    int64_t sinceRead = 0;

    // The share after a page frame that lasted that long and ends with the thread's clock at
    // ranNow.
    double After(int64_t lasted, int64_t ranNow) {
        sinceRead += lasted;
        if (ranAt >= 0 && sinceRead < kReadEvery)
            return share;
        sinceRead = 0;
        share = Read(ranNow, g_keptClock.load(std::memory_order_relaxed)());
        return share;
    }

    // The share with the thread's clocks at ranNow and keptNow. The first reading takes the
    // share of the thread's life so far (its start-up ran on the same machine) as one page
    // frame's, so that the page's first frames are shared as the machine is.
    double Read(int64_t ranNow, int64_t keptNow) {
        if (ranAt >= 0) {
            ran = ran * 7 / 8 + static_cast<double>(std::max<int64_t>(ranNow - ranAt, 0));
            kept = kept * 7 / 8 + static_cast<double>(std::max<int64_t>(keptNow - keptAt, 0));
        } else if (ranNow > 0 && keptNow >= 0) {
            const double lived = static_cast<double>(ranNow) / static_cast<double>(ranNow + keptNow);
            ran = lived * static_cast<double>(KRT_FrameTime::PAGE_FRAME.count());
            kept = (1.0 - lived) * static_cast<double>(KRT_FrameTime::PAGE_FRAME.count());
        }
        ranAt = ranNow;
        keptAt = keptNow;
        if (ran + kept <= 0.0)
            return 1.0;
        // However busy the machine, a page frame is not shared as less than an eighth of itself.
        return std::max(ran / (ran + kept), 0.125);
    }
};
MachineShare g_machine;

constexpr int64_t kSceneCap = KRT_FrameTime::SCENE_CAP.count();
constexpr int64_t kEngineCap = KRT_FrameTime::ENGINE_CAP.count();
constexpr int64_t kPageFrame = KRT_FrameTime::PAGE_FRAME.count();
constexpr int64_t kNoLevel = INT64_MAX;
constexpr int64_t kAllowance = KRT_FrameTime::ALLOWANCE.count();
constexpr int64_t kBurst = KRT_FrameTime::BURST.count();

// How long the page's frames last when no scene takes past its share: the host's drawing sets
// it (views drawn every 15 ms make page frames of 15-25 ms), at most PAGE_FRAME. A frame is
// late as far as it lasted past it: counted from PAGE_FRAME instead, a page whose frames come
// every 20 ms would see a neighbour that stretched one to 70 ms owe for 37 ms where the others
// lost 50. The median of the last few such frames, so that a loop catching up after a late
// frame (a few frames in no time) does not shorten it.
struct PageCadence {
    std::array<int64_t, 15> recent{};
    size_t count = 0;
    size_t next = 0;

    void Note(int64_t lasted) {
        recent[next] = lasted;
        next = (next + 1) % recent.size();
        count = std::min(count + 1, recent.size());
    }
    int64_t Length() const {
        if (count == 0)
            return kPageFrame;
        std::array<int64_t, 15> sorted = recent;
        std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
        return std::min(sorted[count / 2], kPageFrame);
    }
};
PageCadence g_cadence;

// The max-min share of the page frame's time for scenes among scenes that used these times:
// the level no scene's share passes, where the scenes below it take what they used and the
// rest share what is left equally. kNoLevel when all of them fit. Sorts used.
int64_t WaterLevel(std::vector<int64_t>& used, int64_t forScenes) {
    std::sort(used.begin(), used.end());
    int64_t left = forScenes;
    for (size_t i = 0; i < used.size(); ++i) {
        const int64_t equal = left / static_cast<int64_t>(used.size() - i);
        if (used[i] > equal)
            return equal;
        left -= used[i];
    }
    return kNoLevel;
}

} // namespace frame_time

using namespace frame_time;

KRT_FrameTime::KRT_FrameTime() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_accounts.push_back(this);
}

KRT_FrameTime::~KRT_FrameTime() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_accounts.erase(std::remove(g_accounts.begin(), g_accounts.end(), this), g_accounts.end());
}

bool KRT_FrameTime::Building() const {
    return m_bBuilding && !m_bSpent;
}

int64_t KRT_FrameTime::Overran(int64_t level, double stretched, uint32_t sharing) const {
    if (!m_bRan || !g_sitOut.load(std::memory_order_relaxed) || sharing <= 1)
        return 0;
    // Past its share beside another scene that ran or waited its turn: the frame was
    // stretched that much for the others. A scene whose last frame was cut had no share.
    const int64_t share = m_bLastCut ? 0 : level;
    if (share == kNoLevel || m_iUsed <= share)
        return 0;
    return static_cast<int64_t>(static_cast<double>(m_iUsed - share) * stretched) * PAYBACK;
}

int64_t KRT_FrameTime::Owed(int64_t level, double stretched, uint32_t sharing) const {
    return Building() ? 0 : Overran(level, stretched, sharing);
}

int64_t KRT_FrameTime::Asks() const {
    return m_bLastCut ? 0 : m_iLastUsed;
}

bool KRT_FrameTime::PaysBack(int64_t level, double stretched, uint32_t sharing) const {
    if (m_iDebt <= 0 || !g_sitOut.load(std::memory_order_relaxed))
        return false;
    return m_bRan ? Owed(level, stretched, sharing) == 0 : m_bSatOut;
}

void KRT_FrameTime::Settle(uint64_t ending, int64_t level, double stretched, uint32_t sharing,
                          int64_t paidEach) {
    if (m_uiFrame != ending || ending == 0)
        return;
    const bool paysBack = PaysBack(level, stretched, sharing);
    if (m_bRan) {
        // A show's building frames owe nothing themselves: the page owes for them.
        (Building() ? g_buildingDebt : m_iDebt) += Overran(level, stretched, sharing);
        m_iLastUsed = m_iUsed;
        m_bLastCut = m_bCapped;
        m_uiLastRan = ending;
    }
    if (paysBack)
        m_iDebt = std::max(m_iDebt - paidEach, -kPageFrame);
}

void KRT_FrameTime::StartFrame(std::chrono::nanoseconds lasted) {
    std::lock_guard<std::mutex> guard(g_lock);
    const uint64_t ending = g_frame.load(std::memory_order_relaxed);
    // The accounts that took part in the frame that ends; before the first frame, none.
    std::vector<KRT_FrameTime*>& accounts = g_settling.accounts;
    accounts.clear();
    if (ending != 0)
        for (KRT_FrameTime* account : g_accounts)
            if (account->m_uiFrame == ending)
                accounts.push_back(account);
    // What their scenes asked of it: those that ran, what they used; those that sat it out,
    // what their last frame took (they wait for their part of it).
    std::vector<int64_t>& used = g_settling.used;
    std::vector<int64_t>& asked = g_settling.asked;
    used.clear();
    asked.clear();
    // A scene whose last frame was cut was sure of nothing in this one: it took only what was
    // spare, so it takes no part of the level (as many such scenes as an attacker makes would
    // otherwise each lower the others' shares), and all it took is past its share.
    int64_t spareTaken = 0;
    for (const KRT_FrameTime* account : accounts) {
        if (account->m_bRan) {
            used.push_back(account->m_bLastCut ? 0 : account->m_iUsed);
            spareTaken += account->m_bLastCut ? account->m_iUsed : 0;
        } else if (account->m_bSatOut) {
            asked.push_back(account->Asks());
        }
    }
    // What the page's own work took of the frame that ends is not the scenes' to share; at
    // least half the page frame is.
    const int64_t ranNow = Now().ran;
    const int64_t pageWork =
        g_pageBegan < 0 ? 0 : ranNow - g_pageBegan - g_spansRan.load(std::memory_order_relaxed);
    g_pageBegan = ranNow;
    const bool timed = lasted.count() >= 0;
    // A virtual clock waits for the page's work, so the machine's load takes nothing from its
    // page frames: they are shared as on a machine that lets the thread run.
    const bool onVirtualClock = g_virtualClock.load(std::memory_order_relaxed);
    const double machine =
        onVirtualClock ? 1.0 : g_machine.After(timed ? lasted.count() : kPageFrame, ranNow);
    const auto pageFrame = static_cast<int64_t>(static_cast<double>(kPageFrame) * machine);
    const int64_t forScenes = pageFrame - std::clamp<int64_t>(pageWork, 0, pageFrame / 2);
    asked.insert(asked.end(), used.begin(), used.end());
    const int64_t level = WaterLevel(asked, forScenes);
    // The overruns are owed as far as the page frame was stretched (all of them where that is
    // not known): as far as it came late on the frame clock, past the length the page's frames
    // take, and no further than the work of the frame took the thread past what the machine
    // gives such a frame. A frame that was on time took nothing from anybody, and one that came
    // late while the thread did not run (it was preempted: the machine's share is an average)
    // was stretched by nobody's work.
    int64_t over = spareTaken;
    int64_t took = std::max<int64_t>(pageWork, 0) + spareTaken;
    for (const int64_t u : used) {
        over += level == kNoLevel ? 0 : std::max<int64_t>(u - level, 0);
        took += u;
    }
    const int64_t cadence = g_cadence.Length();
    double stretched = 1.0;
    if (timed && over > 0) {
        const double lateInWork = std::max(
            static_cast<double>(took) - static_cast<double>(cadence) * machine, 0.0);
        // A virtual clock stands still while the work runs: its frame comes as late as the
        // work would have made it on the real clock.
        const double lateOnClock =
            onVirtualClock
                ? lateInWork
                : static_cast<double>(std::max<int64_t>(lasted.count() - cadence, 0)) * machine;
        stretched = std::min(1.0, std::min(lateOnClock, lateInWork) / static_cast<double>(over));
    } else if (timed && ending != 0) {
        g_cadence.Note(lasted.count());
    }
    // A frame pays back its length, at most a page frame's; one that overruns stretched, at most
    // the length the page's frames take: it does not pay for its own stretch.
    const auto paid = static_cast<int64_t>(
        static_cast<double>(std::clamp<int64_t>(timed ? lasted.count() : kPageFrame, 0,
                                                over > 0 ? cadence : kPageFrame)) *
        machine);
    // Overruns are owed to the scenes that waited on them: beside another scene, and only when
    // some scene of the frame had shown a picture before it (while all build their shows, as at
    // a page's start, nobody's next picture waited on them).
    const bool anyShown = std::any_of(accounts.begin(), accounts.end(),
                                      [](const KRT_FrameTime* account) {
                                          return account->m_bShown && !account->m_bBuilding;
                                      });
    const auto sharing = anyShown ? static_cast<uint32_t>(asked.size()) : 1u;
    // The page's debt for building frames is paid back every page frame, as one of the debts.
    const bool pagePays = g_buildingDebt > 0;
    uint32_t paying = pagePays ? 1 : 0;
    for (const KRT_FrameTime* account : accounts)
        paying += account->PaysBack(level, stretched, sharing) ? 1 : 0;
    const int64_t paidEach = paid / std::max<uint32_t>(paying, 1);
    for (KRT_FrameTime* account : accounts)
        account->Settle(ending, level, stretched, sharing, paidEach);
    if (pagePays)
        g_buildingDebt = std::max<int64_t>(g_buildingDebt - paidEach, 0);

    // Debts are owed to the scenes that wait for their frames: when every scene of the page
    // owes, and owed already as the frame began, what the least owed owes is owed to nobody,
    // and every debt is lowered by it (as a fair scheduler's clock follows its least advanced
    // task), so that scenes that take turns on a page too heavy for its rate do not pile up
    // debts that hold them long after the page grew lighter. A scene that owed nothing before
    // (one within its share that a neighbour's overrun made owe a little) forgives nobody.
    int64_t leastDebt = INT64_MAX;
    for (const KRT_FrameTime* account : accounts)
        leastDebt = std::min(leastDebt, account->m_bOwedAtStart ? account->m_iDebt : 0);
    if (leastDebt > 0 && leastDebt != INT64_MAX)
        for (KRT_FrameTime* account : accounts)
            account->m_iDebt -= leastDebt;

    // Who runs in the new frame: the scenes of the frame that ends which owe nothing, and
    // those that owe, least owed first, while what they took last time fits in what is left of
    // the page frame; while their debts together are within BURST, one more of them, the least
    // owed of those left out (it pays back as it plays: hostile scenes within the burst take
    // their turns one at a time instead of stretching one frame together); when none would
    // run, the one that owes least.
    const uint64_t starting = ending + 1;
    int64_t room = forScenes;
    bool anyRuns = false;
    std::vector<KRT_FrameTime*>& owing = g_settling.owing;
    owing.clear();
    for (KRT_FrameTime* account : accounts) {
        account->m_uiDecided = starting;
        account->m_bOwedAtStart = account->m_iDebt > 0;
        account->m_bAdmitted = account->m_iDebt <= 0;
        if (account->m_bAdmitted) {
            room -= account->m_iLastUsed;
            anyRuns = true;
        } else {
            owing.push_back(account);
        }
    }
    // Of equal debts, the one that waited longest first (a stable sort takes a buffer: only
    // when there is something to sort).
    if (owing.size() > 1)
        std::stable_sort(owing.begin(), owing.end(),
                         [](const KRT_FrameTime* a, const KRT_FrameTime* b) {
                             return a->m_iDebt != b->m_iDebt ? a->m_iDebt < b->m_iDebt
                                                             : a->m_uiLastRan < b->m_uiLastRan;
                         });
    int64_t owedTogether = 0;
    for (const KRT_FrameTime* account : owing)
        owedTogether += account->m_iDebt;
    bool burstLeft = owedTogether <= kBurst;
    for (KRT_FrameTime* account : owing) {
        // A scene whose last frame was cut would not finish one in what is left either.
        const bool fits = !account->m_bLastCut && account->m_iLastUsed <= room;
        if (fits || !anyRuns || burstLeft) {
            burstLeft = burstLeft && fits;
            account->m_bAdmitted = true;
            room -= account->m_iLastUsed;
            anyRuns = true;
        }
    }
    DecideShares(accounts, forScenes, machine);
    g_engineUsed.store(0, std::memory_order_relaxed);
    g_spansRan.store(0, std::memory_order_relaxed);
    g_frame.store(starting, std::memory_order_relaxed);
}

void KRT_FrameTime::DecideShares(const std::vector<KRT_FrameTime*>& accounts, int64_t forScenes,
                                 double machine) {
    // The page frame holds the work of the scenes let in, each of which asks what its last frame
    // took. Each is sure of its part of the max-min share of what they asked (what it asked, at
    // most the level), at least an equal part, and once it has shown a picture of an equal part
    // more that its frame may take besides (a frame varies; what it takes past its share is owed
    // as far as it stretched the page frame, so the page's allowance need not hold it, where a
    // show's building frames owe nothing).
    std::vector<int64_t>& asked = g_settling.asked;
    asked.clear();
    int64_t admitted = 0;
    for (const KRT_FrameTime* account : accounts)
        if (account->m_bAdmitted) {
            ++admitted;
            if (!account->m_bLastCut)
                asked.push_back(account->Asks());
        }
    const int64_t equal = forScenes / std::max<int64_t>(admitted, 1);
    const int64_t level = WaterLevel(asked, forScenes);
    int64_t expected = 0;
    for (KRT_FrameTime* account : accounts) {
        const int64_t asks = std::min(account->Asks(), level);
        // A scene whose last frame was cut showed it cannot finish a frame in its share: it is
        // sure of nothing, and takes what is spare.
        account->m_iShare =
            account->m_bLastCut ? 0 : std::max(equal, asks) + (account->m_bShown ? equal : 0);
        if (account->m_bAdmitted)
            expected += asks;
        // A scene alone waits on nobody: its share is all it may take.
        if (accounts.size() <= 1)
            account->m_iShare = kSceneCap;
    }
    // Past their shares, the scenes take from one pool: what the frame has left beside what
    // they asked, and what the page's allowance leaves room for beside what its scenes still
    // owe.
    int64_t owed = g_buildingDebt;
    for (const KRT_FrameTime* account : g_accounts)
        owed += std::max<int64_t>(account->m_iDebt, 0);
    // Until some scene of the page has shown a picture, no picture waits on the page's time: the
    // allowance is a whole one of the frame thread's time, however little the machine lets it run.
    const bool someShown = std::any_of(g_accounts.begin(), g_accounts.end(),
                                       [](const KRT_FrameTime* account) { return account->m_bShown; });
    const double allowance = static_cast<double>(kAllowance) * (someShown ? machine : 1.0);
    const int64_t room = std::max<int64_t>(static_cast<int64_t>(allowance) - owed / PAYBACK, 0);
    g_pool.store(std::max<int64_t>(forScenes - expected, 0) + room, std::memory_order_relaxed);
    g_poolTaken.store(0, std::memory_order_relaxed);
    g_forScenes.store(forScenes, std::memory_order_relaxed);
    g_admitted.store(admitted, std::memory_order_relaxed);
    g_newcomers.store(0, std::memory_order_relaxed);
}

void KRT_FrameTime::SetSitOut(bool sitOut) {
    g_sitOut.store(sitOut, std::memory_order_relaxed);
}

void KRT_FrameTime::SetVirtualClock(bool onVirtualClock) {
    g_virtualClock.store(onVirtualClock, std::memory_order_relaxed);
}

bool KRT_FrameTime::Started() {
    return g_frame.load(std::memory_order_relaxed) != 0;
}

KRT_FrameTime* KRT_FrameTime::Current() {
    return t_current;
}

void KRT_FrameTime::NoteRasteriserWait(std::chrono::nanoseconds waited) {
    if (KRT_FrameTime* account = t_current; account && account->m_uiDepth != 0)
        account->m_iWaited += std::max<int64_t>(waited.count(), 0);
}

KRT_FrameTime::Stamp KRT_FrameTime::Now() {
    const int64_t wall = g_wallClock.load(std::memory_order_relaxed)();
    const RanReading& last = t_ranRead;
    if (last.setting == g_clockSetting.load(std::memory_order_relaxed) && wall >= last.wall &&
        wall - last.wall <= kReuseWithin)
        return {last.ran + (wall - last.wall), wall};
    return {ReadRanClock(wall), wall};
}

void KRT_FrameTime::SetClocks(ClockFunction ran, ClockFunction wall, ClockFunction kept) {
    g_ranClock.store(ran ? ran : &ThreadProcessorNow);
    g_wallClock.store(wall ? wall : &MonotonicNow);
    // Test clocks without a figure of their own for the waits: the thread never waited.
    const bool testClocks = ran != nullptr || wall != nullptr;
    g_keptClock.store(kept ? kept : testClocks ? &NeverKeptWaiting : &ThreadKeptWaitingNow);
    g_clockSetting.fetch_add(1);
    std::lock_guard<std::mutex> guard(g_lock);
    g_machine = MachineShare{};
    g_cadence = PageCadence{};
    g_buildingDebt = 0;
    g_pool.store(kAllowance, std::memory_order_relaxed);
    g_admitted.store(0, std::memory_order_relaxed);
    g_forScenes.store(kPageFrame, std::memory_order_relaxed);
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
    std::lock_guard<std::mutex> guard(g_lock);
    m_uiFrame = frame;
    m_iUsed = 0;
    m_iUploaded = 0;
    m_uiTicks = 0;
    m_bRan = false;
    m_bSatOut = false;
    m_bSpent = false;
    m_bIncomplete = false;
    m_bCapped = false;
    m_bBuilding = !m_bShown;
    m_bDrewWhole = false;
    // A scene that took no part in the frame before had no share decided: it is sure of an equal
    // part among the scenes let in and those that came so far (any number of scenes taken in at
    // once are sure of a few page frames together), and takes the rest from the frame's pool.
    m_iOverTaken = 0;
    if (m_uiDecided != frame) {
        const int64_t sharing = g_admitted.load(std::memory_order_relaxed) +
                                g_newcomers.fetch_add(1, std::memory_order_relaxed) + 1;
        m_iShare = g_forScenes.load(std::memory_order_relaxed) / sharing;
    }
    // A span open across the start of a frame counts from there.
    if (m_uiDepth != 0) {
        m_opened = Now();
        m_iWaited = 0;
    }
}

bool KRT_FrameTime::MayRun() {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (frame == 0)
        return true;
    // A scene that took no part in the frame before was not decided for: it runs unless it
    // still owes from before past what a scene may owe and play on.
    const bool runs = m_uiDecided == frame ? m_bAdmitted : m_iDebt <= kBurst;
    std::lock_guard<std::mutex> guard(g_lock);
    if (runs || m_bRan) {
        m_bRan = true;
        return true;
    }
    m_bSatOut = true;
    m_bIncomplete = true;
    return false;
}

void KRT_FrameTime::Begin() {
    if (m_uiDepth != 0) {
        ++m_uiDepth;
        return;
    }
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (frame != 0) {
        std::lock_guard<std::mutex> guard(g_lock);
        m_bRan = true;
    }
    m_uiDepth = 1;
    m_iWaited = 0;
    m_opened = Now();
}

int64_t KRT_FrameTime::OpenCharge() const {
    if (m_uiDepth == 0)
        return 0;
    return ChargeUpTo(Now());
}

int64_t KRT_FrameTime::ChargeUpTo(const Stamp& now) const {
    const int64_t ran = std::max<int64_t>(now.ran - m_opened.ran, 0) + m_iWaited;
    return std::min(ran, std::max<int64_t>(now.wall - m_opened.wall, 0));
}

void KRT_FrameTime::End() {
    if (m_uiDepth > 1) {
        --m_uiDepth;
        return;
    }
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    const Stamp now = Now();
    const int64_t spent = ChargeUpTo(now);
    g_spansRan.fetch_add(std::max<int64_t>(now.ran - m_opened.ran, 0), std::memory_order_relaxed);
    m_uiDepth = 0;
    if (frame != m_uiFrame) {
        // The frame changed while the span was open (a nested frame loop): its time
        // belongs to the frame it began in, which is settled.
        Follow(frame);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        m_iUsed += spent;
        // What the scene took past its share comes out of the frame's pool.
        const int64_t over = std::max<int64_t>(m_iUsed - m_iShare, 0);
        g_poolTaken.fetch_add(over - m_iOverTaken, std::memory_order_relaxed);
        m_iOverTaken = over;
    }
    g_engineUsed.fetch_add(spent, std::memory_order_relaxed);
}

std::chrono::nanoseconds KRT_FrameTime::Used() const {
    const bool thisFrame = m_uiFrame == g_frame.load(std::memory_order_relaxed);
    return std::chrono::nanoseconds((thisFrame ? m_iUsed : 0) + OpenCharge());
}

std::chrono::nanoseconds KRT_FrameTime::Debt() const {
    std::lock_guard<std::mutex> guard(g_lock);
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

std::chrono::nanoseconds KRT_FrameTime::LeftAtLeast(const wchar_t* what) {
    Follow(g_frame.load(std::memory_order_relaxed));
    if (!m_bSpent && m_uiFrame != 0) {
        if (const CapsLeft atLeast = LeftBelowCapsAtLeast(); atLeast.scene > 0 && atLeast.engine > 0)
            return std::chrono::nanoseconds(std::min(atLeast.scene, atLeast.engine));
    }
    return Left(what);
}

bool KRT_FrameTime::Spent(const wchar_t* what) {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_bSpent)
        return true;
    if (frame == 0)
        return false;
    if (const CapsLeft atLeast = LeftBelowCapsAtLeast(); atLeast.scene > 0 && atLeast.engine > 0)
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
    if (const CapsLeft atLeast = LeftBelowCapsAtLeast();
        estimate.count() < std::min(atLeast.scene, atLeast.engine))
        return true;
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
    m_bDrewWhole = m_bDrewWhole || (whole && m_bRan);
    m_bShown = m_bShown || m_bDrewWhole;
    return whole;
}

bool KRT_FrameTime::MayComplete() {
    Follow(g_frame.load(std::memory_order_relaxed));
    return !m_bSpent && !m_bIncomplete;
}

int64_t KRT_FrameTime::SceneLimit() const {
    if (!g_sitOut.load(std::memory_order_relaxed))
        return kSceneCap;
    const int64_t othersTook = g_poolTaken.load(std::memory_order_relaxed) - m_iOverTaken;
    const int64_t pool = std::max<int64_t>(g_pool.load(std::memory_order_relaxed) - othersTook, 0);
    return std::min(kSceneCap, std::max<int64_t>(m_iShare, 0) + pool);
}

KRT_FrameTime::CapsLeft KRT_FrameTime::LeftBelowCapsWithOpen(int64_t open) const {
    return {SceneLimit() - m_iUsed - open,
            kEngineCap - g_engineUsed.load(std::memory_order_relaxed) - open};
}

KRT_FrameTime::CapsLeft KRT_FrameTime::LeftBelowCaps() const {
    return LeftBelowCapsWithOpen(OpenCharge());
}

KRT_FrameTime::CapsLeft KRT_FrameTime::LeftBelowCapsAtLeast() const {
    return LeftBelowCapsWithOpen(
        m_uiDepth == 0
            ? 0
            : std::max<int64_t>(g_wallClock.load(std::memory_order_relaxed)() - m_opened.wall, 0));
}

void KRT_FrameTime::LeaveOut(const wchar_t* what, bool ownCap) {
    m_bSpent = true;
    m_bCapped = m_bCapped || ownCap;
    if (m_bLogged.exchange(true))
        return;
    KrtLog(600, L"FrameTime",
           L"The rest of the scene's work in this frame is left out, from its %s on: the "
           L"scene's update, scripts and drawing may take their share of a page frame and what "
           L"the page's allowance holds, %lld ms at most, all scenes together %lld ms (logged "
           L"once per scene)",
           what, static_cast<long long>(kSceneCap / 1'000'000),
           static_cast<long long>(kEngineCap / 1'000'000));
}
