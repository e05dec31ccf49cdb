#pragma once
// The time one scene's work takes in a page frame, and the time of every scene's work
// together. A page frame is one turn over every view: it begins with the engine's full frame
// (the update of every object on air) and holds the drawing of every view until the next.
// Budgets of what is built and drawn bound memory and vertices, but a package of a few
// kilobytes can still hold the page through work that is only time (scripts that run to
// their limit, a hundred thousand timeline triggers, a long update). So the work of a scene
// is measured where it is spent, in one account per scene within one for the engine:
//
// - The engine starts every page frame (StartFrame); an account starts anew the first time
//   it is used in a new page frame, and then settles the frame before: time it used beyond
//   its share of that frame becomes debt (a scene alone in a frame owes nobody, and so does
//   one that has not yet given a whole picture, its frames building the show, unless a frame
//   of it reached its own cap: a scene that would hold the page owes from its first frame).
// - The share: a page frame's length (PAGE_FRAME) divided among the scenes that ran in it,
//   what the others left unused of it, or as much as the slowest other scene took (none
//   owes for being as slow as its neighbours), unless its frame reached the cap or one of its
//   script calls was stopped at a limit (NoteStoppedAtLimit): such a scene has its equal
//   part only, or two of them would excuse each other. A scene in debt sits its work out
//   (MayRun answers false: no update, no drawing, its view keeps its last complete picture)
//   for up to OVERRUN_WAIT times its overrun for each neighbour (as many times as the page
//   frames the overrun lasted, at least once; OVERRUN_WAIT for a scene that would hold the
//   page), as a scheduler's bandwidth
//   control throttles a group past its quota. A page frame in which no scene ran (each
//   owed) is followed by one in which the scene that owed least runs, as sitting out is for
//   the neighbours. So a scene's overruns take a small part of
//   any few seconds, its neighbours keep their rate, and a heavy scene plays every frame
//   whole at a lower rate.
// - The work of a scene runs inside a Span of its account (the directors' step, the update
//   and draw passes, a mouse handler): the span reads the monotonic clock as it opens and as
//   it closes and charges the time between to the scene and to the engine. Spans of one
//   account nest; only the outermost charges, and its bound holds inside it. The span also
//   names the account the work on this thread is charged to (Current).
// - A step that can be cut anywhere (a script call) is given Left: the wall time left
//   below the cap. A legitimate script is never stopped for running past the share (its
//   overrun is owed), and a hostile one holds the page at most for the cap, then sits out.
// - The cap: SCENE_CAP a scene and ENGINE_CAP every scene in one page frame, far above what
//   any legitimate scene needs. Past it the rest of that scene's work in the page frame is
//   left out (Spent, Tick), logged once per scene (600 "FrameTime"), and the frame is not
//   complete.
// - Uploads of pictures cannot be cut once begun: each scene uploads UPLOAD_SLICE of
//   estimated time a page frame (MayUpload; the first upload of a frame always), and a
//   frame with a picture still waiting is not complete.
// - A frame that is not complete (cut, sat out, a picture waiting) is not shown: the
//   window's last complete picture stays (Complete).
//
// The accounts of a frame are used on the frame's thread; the engine's totals are atomic so
// that an account used on another thread (a page call's handler) stays sound.
#include <atomic>
#include <chrono>
#include <cstdint>

class KRT_FrameTime {
public:
    using Clock = std::chrono::steady_clock;

    // What a scene's work may take of one page frame before the rest is left out (its
    // update, its scripts, its drawing in every viewport): hundreds of times what the
    // richest broadcast scene takes on Mesa's software rasteriser, so only a scene that
    // would hold the page is cut.
    static constexpr std::chrono::nanoseconds SCENE_CAP = std::chrono::seconds(1);
    // Every scene's work in one page frame: two scenes at their full cap.
    static constexpr std::chrono::nanoseconds ENGINE_CAP = 2 * SCENE_CAP;
    // The page frame the scenes share: a frame at 30 frames a second.
    static constexpr std::chrono::nanoseconds PAGE_FRAME = std::chrono::nanoseconds(33'333'333);
    // How many times over a scene sits out what it took past its share, for each other
    // scene of that page frame: a step that could not be cut held every view up as long, and
    // a view loses a frame or two to each stall besides the stall's own length, so sitting
    // out forty times as long leaves each neighbour about nine in ten of its frames.
    static constexpr int64_t OVERRUN_WAIT = 40;
    // Estimated upload time a scene may spend in one page frame.
    static constexpr std::chrono::nanoseconds UPLOAD_SLICE = std::chrono::milliseconds(4);
    // Small steps between two looks at the clock in Tick.
    static constexpr unsigned int kTicksPerLook = 16;

    KRT_FrameTime() = default;
    KRT_FrameTime(const KRT_FrameTime&) = delete;
    KRT_FrameTime& operator=(const KRT_FrameTime&) = delete;

    // A new page frame: the engine's total starts again.
    static void StartFrame();
    // Whether overruns are sat out in later page frames (so by default). Frames made on a
    // virtual clock have no rate to keep for a neighbour, so there every frame is made whole;
    // the caps still hold.
    static void SetSitOut(bool sitOut);
    // Whether a page frame has been started (work before the first is held to nothing).
    static bool Started();
    // The account of the scene whose work runs on this thread; null outside any span.
    static KRT_FrameTime* Current();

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

    // Whether the scene's work may run in this page frame: false while it owes time (the
    // frame is then not complete). The scene takes part in the page frame either way.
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
    // Whether the scene's own work in this page frame reached its cap and the rest of it was
    // left out (the engine's cap, reached by the others' work, is not the scene's doing).
    bool ReachedCap() const { return m_bCapped; }
    // A script call of the scene's work in this page frame was stopped at a limit.
    void NoteStoppedAtLimit() { m_bStoppedAtLimit = true; }

    // The time the scene's work has taken in the current page frame, the open span included.
    std::chrono::nanoseconds Used() const;
    // The time the scene still has to sit out for its overruns in earlier page frames.
    std::chrono::nanoseconds Debt();

    // The clock read, in nanoseconds; null restores the monotonic clock. For tests.
    using ClockFunction = int64_t (*)();
    static void SetClock(ClockFunction now);

private:
    static int64_t Now();
    // Starts the account again when a new page frame has begun since it was last used,
    // settling the debt of the frame it last ran in.
    void Follow(uint64_t frame);
    void TakePart();
    void Begin();
    void End();
    // Nanoseconds left below the scene's cap and the engine's, the open span counted.
    struct CapsLeft {
        int64_t scene;
        int64_t engine;
    };
    CapsLeft LeftBelowCaps() const;
    // Marks the account spent (by its own cap or the engine's) and logs it once per scene.
    void LeaveOut(const wchar_t* what, bool ownCap);

    uint64_t m_uiFrame = 0;
    // Nanoseconds of closed spans in the frame, and when the outermost open span began.
    int64_t m_iUsed = 0;
    int64_t m_iOpened = 0;
    // Nanoseconds still to sit out, and when they were last counted down.
    int64_t m_iDebt = 0;
    int64_t m_iPaidUpTo = 0;
    // Estimated upload nanoseconds spent in the frame.
    int64_t m_iUploaded = 0;
    // What the scene still owed when it last sat a page frame out.
    int64_t m_iOwedWaiting = 0;
    // The last frame the scene's debt was counted down in.
    uint64_t m_uiSatOut = 0;
    unsigned int m_uiDepth = 0;
    unsigned int m_uiTicks = 0;
    bool m_bTookPart = false;
    bool m_bSpent = false;
    bool m_bCapped = false;
    bool m_bIncomplete = false;
    // Whether the scene has given a whole picture yet: before it, its frames build the show
    // (texts, uploads) and owe nothing.
    bool m_bShown = false;
    // Whether a script call of the frame was stopped at a limit: such a scene is not
    // excused for being as slow as its neighbours.
    bool m_bStoppedAtLimit = false;
    std::atomic<bool> m_bLogged{false};
};
