#include "KRT_ScriptWatchdog.h"

#include "KRTAssert.h"

#include <lua.hpp>

#include <pthread.h>

#include <algorithm>

namespace script_watchdog {

std::chrono::nanoseconds ProcessorTime(clockid_t clock) noexcept {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace script_watchdog

KRT_ScriptWatchdog::KRT_ScriptWatchdog() {
    // One scene runs at a time; the room is made here rather than while a call begins.
    m_calls.reserve(4);
    m_thread = std::thread(&KRT_ScriptWatchdog::Loop, this);
}

KRT_ScriptWatchdog::~KRT_ScriptWatchdog() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        KRT_ASSERT(m_calls.empty());
        m_bStopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void KRT_ScriptWatchdog::Begin(Call& call, lua_State* running, lua_Hook hook,
                               std::chrono::nanoseconds limit, Clock::time_point deadline,
                               std::chrono::nanoseconds countAfter) {
    const Clock::time_point start = Clock::now();
    clockid_t processorClock{};
    pthread_getcpuclockid(pthread_self(), &processorClock);
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        KRT_ASSERT(std::find(m_calls.begin(), m_calls.end(), &call) == m_calls.end());
        call.m_bOutOfTime.store(false, std::memory_order_relaxed);
        call.m_bCounting = countAfter <= std::chrono::nanoseconds::zero();
        call.m_bCounted.store(call.m_bCounting, std::memory_order_relaxed);
        call.m_countAfter = countAfter;
        call.m_pRunning = running;
        call.m_hook = hook;
        call.m_processorClock = processorClock;
        call.m_limit = limit;
        call.m_deadline = deadline;
        call.m_start = start;
        call.m_bSeen = false;
        m_calls.push_back(&call);
        ++m_uiCallsBegun;
        wake = m_bAsleep;
        m_bAsleep = false;
    }
    if (wake)
        m_wake.notify_one();
}

void KRT_ScriptWatchdog::SwitchTo(Call& call, lua_State* running) {
    std::lock_guard<std::mutex> guard(m_lock);
    call.m_pRunning = running;
    if (call.OutOfTime() || call.m_bCounting)
        Arm(call);
}

void KRT_ScriptWatchdog::End(Call& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = std::find(m_calls.begin(), m_calls.end(), &call);
    KRT_ASSERT(found != m_calls.end());
    m_calls.erase(found);
}

void KRT_ScriptWatchdog::Arm(const Call& call) {
    lua_sethook(call.m_pRunning, call.m_hook, LUA_MASKCOUNT, 1);
}

KRT_ScriptWatchdog::Clock::time_point KRT_ScriptWatchdog::Look(Call& call, Clock::time_point now) {
    if (call.m_bSeen && now < call.m_nextLook)
        return call.m_nextLook;
    if (call.OutOfTime()) {
        Arm(call);
        return call.m_nextLook = now + kArmAgain;
    }
    if (now >= call.m_deadline) {
        call.m_bSeen = true;
        call.m_bOutOfTime.store(true, std::memory_order_release);
        Arm(call);
        return call.m_nextLook = now + kArmAgain;
    }
    // The deadline is looked at when it comes, whatever the processor time asks for.
    return call.m_nextLook = std::min(LookAtProcessorTime(call, now), call.m_deadline);
}

KRT_ScriptWatchdog::Clock::time_point KRT_ScriptWatchdog::LookAtProcessorTime(Call& call,
                                                                           Clock::time_point now) {
    const std::chrono::nanoseconds processorNow =
        script_watchdog::ProcessorTime(call.m_processorClock);
    if (!call.m_bSeen) {
        call.m_bSeen = true;
        call.m_processorStart = processorNow - (now - call.m_start);
    }
    const std::chrono::nanoseconds used = processorNow - call.m_processorStart;
    if (used >= call.m_limit) {
        call.m_bOutOfTime.store(true, std::memory_order_release);
        Arm(call);
        return now + kArmAgain;
    }
    if (!call.m_bCounting) {
        if (used < call.m_countAfter)
            return now + (std::min(call.m_countAfter, call.m_limit) - used);
        call.m_bCounting = true;
        call.m_bCounted.store(false, std::memory_order_relaxed);
        Arm(call);
        return now + kArmAgain;
    }
    if (!call.m_bCounted.load(std::memory_order_relaxed)) {
        Arm(call);
        return now + kArmAgain;
    }
    return now + (call.m_limit - used);
}

void KRT_ScriptWatchdog::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    Clock::time_point lastActive = Clock::now();
    uint64_t callsSeen = m_uiCallsBegun;
    while (!m_bStopping) {
        const Clock::time_point now = Clock::now();
        if (!m_calls.empty() || callsSeen != m_uiCallsBegun) {
            callsSeen = m_uiCallsBegun;
            lastActive = now;
        } else if (now - lastActive >= kAwakeAfterCalls) {
            m_bAsleep = true;
            m_wake.wait(lock, [this] { return m_bStopping || !m_bAsleep; });
            continue;
        }
        Clock::time_point next = now + kLookPeriod;
        for (Call* call : m_calls)
            next = std::min(next, Look(*call, now));
        m_wake.wait_until(lock, next);
    }
}
