#include "scene/KRT_FrameTime.h"

#include "KRTError.h"

#include <algorithm>

namespace frame_time {

// The frame the engine runs; 0 before its first: work outside a frame loop (tools, tests
// of one pass) is measured but held to no share.
std::atomic<uint64_t> g_frame{0};
// Nanoseconds of every account's closed spans in the current frame.
std::atomic<int64_t> g_engineUsed{0};

thread_local KRT_FrameTime* t_current = nullptr;

int64_t MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               KRT_FrameTime::Clock::now().time_since_epoch())
        .count();
}

std::atomic<KRT_FrameTime::ClockFunction> g_clock{&MonotonicNow};

constexpr int64_t kSceneShare = KRT_FrameTime::SCENE_SHARE.count();
constexpr int64_t kEngineShare = KRT_FrameTime::ENGINE_SHARE.count();

} // namespace frame_time

using namespace frame_time;

void KRT_FrameTime::StartFrame() {
    g_engineUsed.store(0, std::memory_order_relaxed);
    g_frame.fetch_add(1, std::memory_order_relaxed);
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
    m_uiFrame = frame;
    m_iUsed = 0;
    m_uiTicks = 0;
    m_bSpent = false;
    // A span open across the start of a frame counts from there.
    if (m_uiDepth != 0)
        m_iOpened = std::max(m_iOpened, Now());
}

void KRT_FrameTime::Begin() {
    if (m_uiDepth != 0) {
        ++m_uiDepth;
        return;
    }
    Follow(g_frame.load(std::memory_order_relaxed));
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
}

std::chrono::nanoseconds KRT_FrameTime::Used() const {
    const bool thisFrame = m_uiFrame == g_frame.load(std::memory_order_relaxed);
    return std::chrono::nanoseconds((thisFrame ? m_iUsed : 0) +
                                    (m_uiDepth != 0 ? Now() - m_iOpened : 0));
}

std::chrono::nanoseconds KRT_FrameTime::Left(const wchar_t* what) {
    const uint64_t frame = g_frame.load(std::memory_order_relaxed);
    Follow(frame);
    if (m_bSpent)
        return std::chrono::nanoseconds::zero();
    if (frame == 0)
        return SCENE_SHARE;
    const int64_t open = m_uiDepth != 0 ? Now() - m_iOpened : 0;
    const int64_t left = std::min(kSceneShare - m_iUsed - open,
                                  kEngineShare - g_engineUsed.load(std::memory_order_relaxed) -
                                      open);
    if (left > 0)
        return std::chrono::nanoseconds(left);
    LeaveOut(what);
    return std::chrono::nanoseconds::zero();
}

bool KRT_FrameTime::Spent(const wchar_t* what) {
    return Left(what) == std::chrono::nanoseconds::zero();
}

bool KRT_FrameTime::CanAfford(std::chrono::nanoseconds estimate, const wchar_t* what) {
    if (estimate < Left(what))
        return true;
    LeaveOut(what);
    return false;
}

void KRT_FrameTime::LeaveOut(const wchar_t* what) {
    m_bSpent = true;
    if (m_bLogged.exchange(true))
        return;
    KrtLog(600, L"FrameTime",
           L"The rest of the scene's work in this frame is left out, from its %s on: the "
           L"scene's update, scripts and drawing may take %lld ms of a frame, all scenes "
           L"together %lld ms (logged once per scene)",
           what, static_cast<long long>(kSceneShare / 1'000'000),
           static_cast<long long>(kEngineShare / 1'000'000));
}
