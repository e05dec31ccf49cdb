#pragma once
// The time one scene's work takes in a page frame, and how the scenes share the page frame.
// A page frame is one turn over every view: it begins with the engine's full frame (the
// update of every object on air) and holds the drawing of every view until the next.
// Budgets of what is built and drawn bound memory and vertices, but a package of a few
// kilobytes can still hold the page through work that is only time (scripts that run to
// their limit, a hundred thousand timeline triggers, a long update, view-filling overdraw).
// So the work of a scene is measured where it is spent, in one account per scene within one
// for the engine.
//
// What is charged: the work of a scene runs inside a Span of its account (the directors'
// step, the update and draw passes, a mouse handler). A span is charged the time its work
// ran: the thread's own processor time over the span, plus the time the thread waited on the
// rasteriser's fences for the scene's draws (NoteRasteriserWait: no longer than the
// rasteriser's threads ran together meanwhile), never more than the span's wall time. Time the
// process was preempted, stopped (Ctrl-Z) or the machine suspended is charged to nobody. The
// thread's processor clock is a system call, read only where a reading can move a charge by
// more than a millisecond: within that of its last reading it is taken to have run as the wall
// clock did (a span that ends within a millisecond of its start is charged its wall time, one
// that begins within a millisecond of the last reading takes its start from there), so a span
// is charged at most a millisecond more or less than it ran for each reading it takes up. Spans
// of one account nest; only the outermost charges, and its bound holds inside it. The span also
// names the account the work on this thread is charged to (Current).
//
// How the page frame is shared (one rule, deficit round robin over page frames):
// - Share: a page frame's length (PAGE_FRAME), as much of it as the machine lets the frame thread
//   run (on a busy machine other processes take part of every core: the share of the time the
//   thread was ready to run that it ran, over the last few readings, one once page frames have
//   lasted 8 ms; the first takes the thread's life so far), less what the page's own work took
//   of the frame thread (presenting, reading frames back; at most half of it), is shared max-min
//   among the scenes that ran in it and those that sat it out (these ask what their last frame
//   took: they wait for their part): each has an equal part, and what some leave unused of theirs
//   goes in equal parts to those that need more. A scene whose last frame was cut takes no part
//   (it was sure of nothing in the frame, and all it took is past its share), so that no number
//   of such scenes shrinks the others' parts. Time a scene took past its share, when another
//   scene ran beside it or waited its turn, one of them a scene that had shown a picture before
//   the frame (while all only build their shows, as at a page's start, no picture waits on
//   them), is its overrun, as far as the frame was stretched on the frame clock past the length the page's
//   frames take when no scene overruns (the host's drawing sets it, at most PAGE_FRAME) and no
//   further than the frame's work took the thread past what the machine gives such a frame (the
//   overruns of a frame that was on time took nothing from anybody, nor those of a frame late
//   only because the thread was kept from running; those of a late one are owed in proportion,
//   together no more than the lateness in the thread's time). Nobody's share grows because
//   another scene was slow.
// - Building: the frames of a scene before its first whole picture (its first frame that
//   completes included) build its show, texts and pictures: the scene owes nothing for them, so
//   that a legitimate show starts at once, and the page owes their overruns instead (one debt of
//   the page's, paid back as a scene's is), which take from the page's allowance as any debt
//   does. A frame that was cut is no building frame: a scene that never finishes a frame owes as
//   any other does.
// - Payback: an overrun is owed PAYBACK times over, whatever its size. Each page frame in
//   which a scene that owes does not overrun (it sits the frame out, or plays within its
//   share) pays back the frame's length on the page's clock, at most one page frame's (a frame
//   that overruns, at most the length the page's frames take: a stretch pays nothing back), as
//   much of it as the machine let the thread run, shared among the scenes paying in it (and the
//   page, for building frames). A scene that owes sits page frames out (no update, no drawing:
//   its view keeps its last complete picture) unless let in below. What a frame pays past the
//   debt stays as credit, at most one page frame: no overrun is rounded away, and no scene saves
//   up for a long one. Debts are owed to the scenes that wait: when every scene of the page owes,
//   and owed already as the frame began, every debt is lowered by the least one (a fair
//   scheduler's clock follows its least advanced task), so scenes taking turns pile up no debts
//   that would hold them once the page grew lighter; a scene that owed nothing before (one
//   within its share that a neighbour's overrun made owe a little) forgives nobody. A scene taken
//   in during play so starts owing what the least owing scene of the page owes: nothing, never
//   ahead of the others.
// - Room: a page frame is not left empty for nothing. Scenes that owe are let in, least owed
//   first (of equal debts, the one that waited longest), while the time their last frame
//   took still fits in what the page frame has left beside the scenes that owe nothing (not one
//   whose last frame was cut: it would not finish one there either); when no scene would run,
//   the one that owes least does. Scenes alike in weight on a page too heavy for its frame rate
//   so take turns instead of stretching every frame.
// - Burst: while the page's debts together are within BURST, one more scene that owes is let
//   in each page frame, the least owed of those left out, and pays back as it plays within its
//   share. So a legitimate scene's one-off overrun costs it no frames, and hostile scenes, which
//   overrun whenever they run, still take their turns one at a time.
// - Allowance: what scenes may take past their shares before they owe is the page's, one token
//   bucket of ALLOWANCE of the page's time, never each scene's, so that any number of scenes
//   overrunning together, at once or one after another, take no more than one would. Its room
//   is ALLOWANCE (as much of it as the machine lets the thread run; until some scene of the page
//   has shown a picture, all of it) less what the page's scenes
//   owe together and the page owes for building frames, a PAYBACK-th of their debts: what was
//   taken past the shares and is not paid back yet. While a page frame runs, each scene is sure
//   of its share of it: what its last frame took, at most the level of what the scenes let in
//   asked, and at least an equal part among them; once it has shown a picture, of an equal part
//   more, which a frame may run past its share before anything else (owed as any overrun is); a
//   scene whose last frame was cut, of nothing; a scene alone, of its cap; a scene that took no
//   part in the frame before (taken in since), of an equal part among the scenes let in and
//   those that came so far. Past it a scene takes from one pool for the frame: what is left of
//   the frame beside what the scenes asked, and the room of the page's allowance; past that, the
//   rest of its work in the frame is left out, as at the cap. So a scene within its share is
//   never cut for the others, and the first overrun of a scene that owes nothing comes out of
//   the page's bucket.
// - Guarantee: in any window of the page's time W, overruns stretch the page's frames by at
//   most what the bucket held when it began (ALLOWANCE at most) and a PAYBACK-th of the rest of
//   the window, whatever the number of scenes that overrun, plus what a step that cannot be cut
//   ran past its scene's point (one instruction of a script, a draw's slice, an upload's slice).
//   So a scene whose work stays within its share keeps at least PAYBACK / (PAYBACK + 1) x
//   (1 - ALLOWANCE / W) of its frames in any window, beside any number of neighbours, on a busy
//   machine as on a quiet one: 0.855 of them in any 10 s, 0.895 in any 100 s. A scene that overruns
//   runs whole frames at a lower rate, as far as the page's allowance lets it (many heavy ones
//   take turns for it, and some may wait long); a scene that never finishes a frame takes at
//   most the frame's spare time and what the page's bucket gives. Payback follows the frame
//   clock. On a virtual clock (SetVirtualClock: the host's, which stands still while the work
//   runs) the page is shared as on the real clock of a machine that lets the thread run: a frame
//   comes late as far as its work took the thread past the page's frame length, and the
//   machine's load takes nothing from it, so the frames made there show what a user of the real
//   clock sees.
// - Caps: SCENE_CAP a scene and ENGINE_CAP every scene in one page frame, of charged time,
//   far above what any legitimate scene needs. Past a scene's limit (its share and the pool,
//   within its cap) or the engine's cap the rest of that scene's work in the page frame is left
//   out (Spent, Tick), logged once per scene (600 "FrameTime"), and the frame is not complete.
//   A step that can be cut (a script call) is given Left: the time left below the limit (a
//   legitimate script is stopped for running past its share only when the page's allowance is
//   spent; its overrun is owed).
// - Uploads of pictures cannot be cut once begun: each scene uploads UPLOAD_SLICE of
//   estimated time a page frame (MayUpload; the first upload of a frame always), and a
//   frame with a picture still waiting is not complete.
// - A frame that is not complete (cut, sat out, a picture waiting) is not shown: the
//   window's last complete picture stays (Complete).
//
// The accounts are settled by StartFrame on the frame's thread; what an account used on
// another thread adds is taken under a lock, and the engine's total is atomic.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

class KRT_FrameTime {
public:
    // What a scene's work may take of one page frame before the rest is left out (its
    // update, its scripts, its drawing in every viewport): hundreds of times what the
    // richest broadcast scene takes on Mesa's software rasteriser, so only a scene that
    // would hold the page is cut.
    static constexpr std::chrono::nanoseconds SCENE_CAP = std::chrono::seconds(1);
    // Every scene's work in one page frame: two scenes at their full cap.
    static constexpr std::chrono::nanoseconds ENGINE_CAP = 2 * SCENE_CAP;
    // The page frame the scenes share: a frame at 30 frames a second.
    static constexpr std::chrono::nanoseconds PAGE_FRAME = std::chrono::nanoseconds(33'333'333);
    // How many times over an overrun is sat out: a frame stretched by an overrun cost every
    // other view as many frames as it lasted, and sitting 9 times as long out keeps each of
    // them at 9 in 10 of its frames. More would keep the neighbours a little closer to their
    // whole rate, but hold the scene that overran out for longer: a legitimate scene's
    // one-off overrun, or ordinary scenes' varying frames on a page too heavy for its rate,
    // would cost their own frames in seconds.
    static constexpr int64_t PAYBACK = 9;
    // What the scenes of a page may owe together while one of them that owes still plays on,
    // paying back as it plays: a legitimate scene's one-off overrun of up to about
    // BURST / PAYBACK (a shader compiled on first use, a script run at a cue, a moment a busy
    // machine held the thread) costs it no frames (what it takes past its share still comes out
    // of the page's allowance).
    static constexpr std::chrono::nanoseconds BURST = std::chrono::seconds(1);
    // What the page's scenes may take past their shares before they owe, together, in the
    // page's time (a token bucket's depth): a legitimate scene's heavy frames (a show built
    // beside a playing one, a script run at a cue, frames a busy machine slowed), and what one
    // hostile scene took before it owed; the neighbours lose at most that much beyond the one
    // part in PAYBACK + 1.
    static constexpr std::chrono::nanoseconds ALLOWANCE = std::chrono::milliseconds(500);
    // Estimated upload time a scene may spend in one page frame.
    static constexpr std::chrono::nanoseconds UPLOAD_SLICE = std::chrono::milliseconds(4);
    // Small steps between two looks at the clock in Tick.
    static constexpr unsigned int kTicksPerLook = 16;

    KRT_FrameTime();
    ~KRT_FrameTime();
    KRT_FrameTime(const KRT_FrameTime&) = delete;
    KRT_FrameTime& operator=(const KRT_FrameTime&) = delete;

    // A new page frame: the frame that ends is settled (shares, overruns, payback), which
    // scenes run in the new one is decided, and the engine's total starts again. The frame
    // that ends lasted that long on the page's clock: scenes that sat it out pay back as much,
    // at most a page frame (a loop catching up on missed frames pays back only the time that
    // passed, and a stopped process no more than one frame).
    // Without a frame clock (UNTIMED: tests of one engine pass) a frame counts as lasting a
    // page frame, and every overrun as stretching it.
    static constexpr std::chrono::nanoseconds UNTIMED{-1};
    static void StartFrame(std::chrono::nanoseconds lasted = UNTIMED);
    // Whether overruns are owed and sat out (so by default). Tests of one engine pass turn it
    // off; the caps still hold.
    static void SetSitOut(bool sitOut);
    // Whether the page's frame clock is a virtual one, which stands still while the work runs
    // (not so by default).
    static void SetVirtualClock(bool onVirtualClock);
    // Whether a page frame has been started (work before the first is held to nothing).
    static bool Started();
    // The account of the scene whose work runs on this thread; null outside any span.
    static KRT_FrameTime* Current();
    // The calling thread waited that long on the rasteriser's fence for the current
    // account's draws: charged to it (the wait uses no processor time of the thread).
    static void NoteRasteriserWait(std::chrono::nanoseconds waited);

    // The scene's work from its construction to its destruction: charged to the account,
    // which is Current meanwhile.
    class Span {
    public:
        explicit Span(KRT_FrameTime& account);
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        KRT_FrameTime& m_account;
        KRT_FrameTime* m_pOuter;
    };

    // Whether the scene's work may run in this page frame: false while it owes time and no
    // room was left for it (the frame is then not complete). The scene takes part in the
    // page frame either way.
    bool MayRun();
    // Whether the scene's work this page frame has reached its cap or the engine's (reads
    // the clock). The first time it says so for a scene it logs that what follows is left
    // out; what names that work ("scripts", "drawing").
    bool Spent(const wchar_t* what);
    // A small step of work: answers Spent every kTicksPerLook calls and the flag between.
    bool Tick(const wchar_t* what) {
        if (m_bSpent)
            return true;
        if (++m_uiTicks < kTicksPerLook)
            return false;
        m_uiTicks = 0;
        return Spent(what);
    }
    // The time a step that can be cut may take now (reads the clock): what is left below
    // the cap; zero once the cap is reached.
    std::chrono::nanoseconds Left(const wchar_t* what);
    // Time that is left at least: no more than Left gives, as much while the open span was
    // not kept from running. For an allowance where less only means looking again sooner
    // (the drawing's slices): it reads the thread's processor clock only once the wall clock
    // shows the caps reached.
    std::chrono::nanoseconds LeftAtLeast(const wchar_t* what);
    // Whether a step that cannot be cut and is estimated to take that long still fits below
    // the cap; when it does not, it and the rest of the frame's work are left out.
    bool CanAfford(std::chrono::nanoseconds estimate, const wchar_t* what);
    // Whether an upload estimated to take that long is made in this page frame: within the
    // scene's upload slice (the first of the frame always). A refused one waits for a later
    // frame, and this frame is not complete.
    bool MayUpload(std::chrono::nanoseconds estimate);
    // Whether the scene's work in this page frame gave a whole picture: not cut, not sat
    // out, no picture waiting.
    bool Complete();
    // Whether the scene's frame may still give a whole picture (none of the above so far):
    // work on a frame that cannot would be thrown away.
    bool MayComplete();
    // Whether the scene's own work in this page frame reached its cap and the rest of it was
    // left out (the engine's cap, reached by the others' work, is not the scene's doing).
    bool ReachedCap() const { return m_bCapped; }

    // The time charged to the scene in the current page frame, the open span included.
    std::chrono::nanoseconds Used() const;
    // The time the scene still owes for its overruns in earlier page frames.
    std::chrono::nanoseconds Debt() const;

    // The clocks read, in nanoseconds: the time the calling thread ran, the wall time (a span
    // is charged no more than the wall time it lasted) and the time the calling thread was
    // ready to run but other work ran instead (Linux's scheduler statistics; 0 where there
    // are none). Null restores the thread's processor clock, the monotonic clock and the
    // scheduler's figure; test clocks for ran or wall without one for the waits never wait.
    // For tests: one function for ran and wall makes every passing of the test's clock time
    // that ran.
    using ClockFunction = int64_t (*)();
    static void SetClocks(ClockFunction ran, ClockFunction wall, ClockFunction kept = nullptr);
    static void SetClock(ClockFunction now) { SetClocks(now, now); }

private:
    struct Stamp {
        int64_t ran;
        int64_t wall;
    };
    // The clocks now: the wall clock, and the thread's processor clock, read after it unless it
    // was read a moment ago (then taken to have run as the wall clock did since).
    static Stamp Now();
    // Whether the scene's frame in the page frame that ends builds its show (it owes nothing
    // for it): no whole picture before it, and not cut.
    bool Building() const;
    // What the scene's frame in the page frame that ends overran: PAYBACK times what it took
    // past the level of the shares beside sharing scenes, as far as the frame was stretched.
    int64_t Overran(int64_t level, double stretched, uint32_t sharing) const;
    // What the scene owes for it: the overrun, unless the frame builds its show.
    int64_t Owed(int64_t level, double stretched, uint32_t sharing) const;
    // What the scene asks of a page frame: what its last frame took, or nothing when that was
    // cut at its own limit.
    int64_t Asks() const;
    // Whether the page frame that ends pays back some of the scene's debt: it owes, and it
    // sat the frame out or ran in it without owing more.
    bool PaysBack(int64_t level, double stretched, uint32_t sharing) const;
    // Decides the shares of the page frame that begins among the accounts that took part in
    // the one that ends (under the accounts' lock).
    static void DecideShares(const std::vector<KRT_FrameTime*>& accounts, int64_t forScenes,
                             double machine);
    // Settles the account's part in the page frame that ends (under the accounts' lock).
    void Settle(uint64_t ending, int64_t level, double stretched, uint32_t sharing,
                int64_t paidEach);

    // Starts the account's figures again when a new page frame has begun since it was last
    // used (its old frame was settled by StartFrame).
    void Follow(uint64_t frame);
    void Begin();
    void End();
    // Charged nanoseconds of the open span up to now.
    int64_t OpenCharge() const;
    // What the open span has cost up to that reading of the clocks.
    int64_t ChargeUpTo(const Stamp& now) const;
    // The most the scene's work may be charged in the current page frame: its share and what
    // the page's allowance holds past the other scenes' overruns of the frame, within its cap.
    int64_t SceneLimit() const;
    // Nanoseconds left below the scene's limit and the engine's cap, the open span counted.
    struct CapsLeft {
        int64_t scene;
        int64_t engine;
    };
    CapsLeft LeftBelowCaps() const;
    // What is left below the caps with the open span charged that much.
    CapsLeft LeftBelowCapsWithOpen(int64_t open) const;
    // At least what LeftBelowCaps gives, from the wall clock alone: an open span is charged
    // no more than the wall time it lasted, and the thread's processor clock is a system call
    // where the wall clock is not, so checks far below the caps need not read it.
    CapsLeft LeftBelowCapsAtLeast() const;
    // Marks the account spent (by its own cap or the engine's) and logs it once per scene.
    void LeaveOut(const wchar_t* what, bool ownCap);

    // The page frame the figures below belong to.
    uint64_t m_uiFrame = 0;
    // Charged nanoseconds of closed spans in the frame.
    int64_t m_iUsed = 0;
    // The open outermost span: when it began, and what it waited on the rasteriser so far.
    Stamp m_opened{0, 0};
    int64_t m_iWaited = 0;
    // Estimated upload nanoseconds spent in the frame.
    int64_t m_iUploaded = 0;
    // Whether the scene ran in the frame, or sat it out.
    bool m_bRan = false;
    bool m_bSatOut = false;
    unsigned int m_uiDepth = 0;
    unsigned int m_uiTicks = 0;
    bool m_bSpent = false;
    bool m_bCapped = false;
    bool m_bIncomplete = false;
    // Whether the frame builds the show (no whole picture before it).
    bool m_bBuilding = true;
    bool m_bShown = false;
    // Whether the scene drew a whole picture in the frame.
    bool m_bDrewWhole = false;
    // What of the scene's time past its share in the frame its closed spans took out of the
    // page's allowance.
    int64_t m_iOverTaken = 0;

    // Settled by StartFrame: nanoseconds still owed (below zero: credit), the charged time
    // of the last frame the scene ran (what it asks of a frame's room), and whether it may
    // run in the page frame decided for.
    int64_t m_iDebt = 0;
    int64_t m_iLastUsed = 0;
    // Whether the last frame the scene ran in was cut at its own limit.
    bool m_bLastCut = false;
    // The scene's share of the page frame decided for: past it, it takes from the frame's pool.
    int64_t m_iShare = 0;
    // The last page frame the scene ran in.
    uint64_t m_uiLastRan = 0;
    uint64_t m_uiDecided = 0;
    bool m_bAdmitted = true;
    // Whether the scene owed when the page frame decided for began.
    bool m_bOwedAtStart = false;
    std::atomic<bool> m_bLogged{false};
};
