#pragma once
// The time one scene's work takes in a frame, and the time of every scene's work together.
// Budgets of what is built and drawn bound memory and vertices, but a package of a few
// kilobytes can still hold a frame for a minute through work that is only time: thirty
// script tags of one moment each running its script to the script's own limit, a hundred
// thousand timeline triggers, a long update. So the frame's passes measure where the time is
// spent, in one account per scene within one for the engine:
//
// - The engine starts every frame (StartFrame); an account starts anew the first time it is
//   used in a new frame.
// - The work of a scene runs inside a Span of its account (the directors' step, the update
//   and draw passes, a mouse handler): the span reads the monotonic clock as it opens and as
//   it closes and charges the time between to the scene and to the engine. Spans of one
//   account nest; only the outermost charges. The span also names the account the work on
//   this thread is charged to (Current), for the script engine.
// - Inside a span the work asks at coarse points whether the share is spent: Spent reads the
//   clock (once a script call, a fired tag, a scene), Tick reads it once every kTicksPerLook
//   small steps (containers, draws, directors) and otherwise answers from a flag.
// - Once the scene's share (or the engine's) is spent, the rest of that scene's work in the
//   frame is left out, and one log line per scene says so (600 "FrameTime").
// - A step that cannot be cut once it has begun (one draw of a large mesh, one upload) is
//   estimated before it starts and asked for with CanAfford; a script call can be cut and is
//   given at most what is left of the share as its time limit (Left).
//
// The accounts of a frame are used on the frame's thread; the engine's total is atomic so
// that an account used on another thread (a page call's handler) stays sound.
#include <atomic>
#include <chrono>
#include <cstdint>

class KRT_FrameTime {
public:
    using Clock = std::chrono::steady_clock;

    // The share of a frame one scene's work may take (its update, its scripts, its drawing
    // in every viewport): hundreds of times what the richest broadcast scene takes on
    // Mesa's software rasteriser, so only a scene that would hold the frame is cut.
    static constexpr std::chrono::nanoseconds SCENE_SHARE = std::chrono::seconds(1);
    // Every scene's work in one frame: two scenes at their full share.
    static constexpr std::chrono::nanoseconds ENGINE_SHARE = 2 * SCENE_SHARE;
    // Small steps between two looks at the clock in Tick.
    static constexpr unsigned int kTicksPerLook = 16;

    KRT_FrameTime() = default;
    KRT_FrameTime(const KRT_FrameTime&) = delete;
    KRT_FrameTime& operator=(const KRT_FrameTime&) = delete;

    // A new frame: every account and the engine's total start again.
    static void StartFrame();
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

    // Whether the scene's work this frame has used up its share or the engine's (reads the
    // clock). The first time it says so for a scene it logs that what follows is left out;
    // what names that work ("scripts", "drawing").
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
    // The time left of the share (reads the clock); zero once spent.
    std::chrono::nanoseconds Left(const wchar_t* what);
    // Whether a step that cannot be cut and is estimated to take that long still fits in
    // what is left; when it does not, it and the rest of the frame's work are left out.
    bool CanAfford(std::chrono::nanoseconds estimate, const wchar_t* what);

    // The time the scene's work has taken in the current frame, the open span included.
    std::chrono::nanoseconds Used() const;

    // The clock read, in nanoseconds; null restores the monotonic clock. For tests.
    using ClockFunction = int64_t (*)();
    static void SetClock(ClockFunction now);

private:
    static int64_t Now();
    // Starts the account again when a new frame has begun since it was last used.
    void Follow(uint64_t frame);
    void Begin();
    void End();
    // Marks the account spent and logs it once per scene.
    void LeaveOut(const wchar_t* what);

    uint64_t m_uiFrame = 0;
    // Nanoseconds of closed spans in the frame, and when the outermost open span began.
    int64_t m_iUsed = 0;
    int64_t m_iOpened = 0;
    unsigned int m_uiDepth = 0;
    unsigned int m_uiTicks = 0;
    bool m_bSpent = false;
    std::atomic<bool> m_bLogged{false};
};
