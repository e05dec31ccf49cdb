/*
 * One watchdog thread bounds the script calls of other threads by processor time and by a deadline
 * on the clock. A call is registered with Attach, then bracketed by Begin and End on the script's
 * thread, with SwitchTo whenever another Lua thread takes over, and Detach comes last. The two
 * sides share atomics in Call: Begin publishes the limits under a generation number, and Loop
 * reads them through Look. Arm interrupts a script by setting a count hook on its running Lua
 * state, and a handshake over the generation and m_bArming keeps it off a call that has ended.
 * m_lock guards the list of calls and the sleep, so Begin takes it only when the watchdog sleeps.
 */
#include "KRT_ScriptWatchdog.h"

#include "KRTAssert.h"

#include <lua.hpp>

#include <pthread.h>

#include <algorithm>

namespace script_watchdog {

using Clock = KRT_ScriptWatchdog::Clock;

std::chrono::nanoseconds ProcessorTime(clockid_t clock) noexcept {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Time points cross between the threads as nanosecond counts held in atomics; FromTicks turns them
// back.
int64_t Ticks(Clock::time_point time) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

Clock::time_point FromTicks(int64_t ticks) noexcept {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ticks)));
}

// The generation is odd while a call runs: 0 before the first call, 1 after Begin, 2 after End, 3
// in the next call.
bool Runs(uint64_t generation) noexcept {
    return generation % 2 == 1;
}

} // namespace script_watchdog

using script_watchdog::FromTicks;
using script_watchdog::Ticks;

KRT_ScriptWatchdog::KRT_ScriptWatchdog() {
    // One sandbox looks at its calls; the room is made here.
    m_calls.reserve(4);
    m_lastGenerations.reserve(4);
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

void KRT_ScriptWatchdog::Attach(Call& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    KRT_ASSERT(std::find(m_calls.begin(), m_calls.end(), &call) == m_calls.end());
    m_calls.push_back(&call);
    // Starting from the present generation keeps calls made before Attach from counting as new in
    // CallsMade.
    m_lastGenerations.push_back(call.m_generation.load());
}

// The call must have ended. Loop holds m_lock except while it waits, so once this returns the
// watchdog no longer uses the pointer.
void KRT_ScriptWatchdog::Detach(Call& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = std::find(m_calls.begin(), m_calls.end(), &call);
    KRT_ASSERT(found != m_calls.end());
    KRT_ASSERT(!script_watchdog::Runs(call.m_generation.load()));
    // Both vectors share their indexes; this erase comes first because erasing from m_calls
    // invalidates found.
    m_lastGenerations.erase(m_lastGenerations.begin() + (found - m_calls.begin()));
    m_calls.erase(found);
}

// Must run on the thread that will run the script, whose processor clock is taken here. Calls on
// one Call do not nest: the generation has to be even.
void KRT_ScriptWatchdog::Begin(Call& call, lua_State* running, lua_Hook hook,
                               std::chrono::nanoseconds limit, Clock::time_point deadline,
                               std::chrono::nanoseconds countAfter) {
    const Clock::time_point start = Clock::now();
    clockid_t processorClock{};
    pthread_getcpuclockid(pthread_self(), &processorClock);
    const uint64_t generation = call.m_generation.load(std::memory_order_relaxed);
    KRT_ASSERT(!script_watchdog::Runs(generation));
    // Published by the generation below; no arming of an earlier call is under way (End
    // waited for it), and none of this one starts before the generation is read.
    call.m_pRunning.store(running, std::memory_order_relaxed);
    call.m_hook.store(hook, std::memory_order_relaxed);
    call.m_processorClock.store(processorClock, std::memory_order_relaxed);
    call.m_limit.store(limit.count(), std::memory_order_relaxed);
    call.m_deadline.store(Ticks(deadline), std::memory_order_relaxed);
    call.m_countAfter.store(countAfter.count(), std::memory_order_relaxed);
    call.m_start.store(Ticks(start), std::memory_order_relaxed);
    // With countAfter at zero or below the call counts as counting and counted from the start, so
    // the watchdog does not arm it for counting; Begin sets no hook itself.
    const bool counting = countAfter <= std::chrono::nanoseconds::zero();
    call.m_bOutOfTime.store(false, std::memory_order_relaxed);
    call.m_bCounting.store(counting, std::memory_order_relaxed);
    call.m_bCounted.store(counting, std::memory_order_relaxed);
    call.m_generation.store(generation + 1, std::memory_order_seq_cst);
    // Either the watchdog, about to sleep, sees the generation, or this sees it asleep.
    if (m_bAsleep.load(std::memory_order_seq_cst)) {
        // The watchdog holds m_lock from raising m_bAsleep until its wait releases it, so the
        // notice cannot fall between its last check and the wait.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bAsleep.store(false);
        m_wake.notify_one();
    }
}

void KRT_ScriptWatchdog::SwitchTo(Call& call, lua_State* running) {
    call.m_pRunning.store(running, std::memory_order_seq_cst);
    // An arming that read the thread left ends before it may go away.
    AwaitArming(call);
    // A hook belongs to a single Lua thread, so one set on the thread left does not interrupt this
    // one. An arming that starts after the wait reads the new thread by itself.
    if (call.OutOfTime() || call.m_bCounting.load(std::memory_order_relaxed))
        lua_sethook(running, call.m_hook.load(std::memory_order_relaxed), LUA_MASKCOUNT, 1);
}

void KRT_ScriptWatchdog::End(Call& call) {
    const uint64_t generation = call.m_generation.load(std::memory_order_relaxed);
    KRT_ASSERT(script_watchdog::Runs(generation));
    // Either Arm sees this new generation and sets nothing, or AwaitArming sees m_bArming and
    // waits. Weaker memory orders would let both miss each other, and a hook could land on a state
    // whose call is over.
    call.m_generation.store(generation + 1, std::memory_order_seq_cst);
    AwaitArming(call);
}

void KRT_ScriptWatchdog::AwaitArming(const Call& call) {
    // The section is a comparison and lua_sethook: a few instructions.
    while (call.m_bArming.load(std::memory_order_seq_cst))
        std::this_thread::yield();
}

// Sets the hook to run after every instruction, provided the call of that generation still runs.
// With stop it also marks the call out of time, with count it starts the counting; with neither it
// only sets the hook again.
void KRT_ScriptWatchdog::Arm(Call& call, uint64_t generation, bool stop, bool count) {
    call.m_bArming.store(true, std::memory_order_seq_cst);
    if (call.m_generation.load(std::memory_order_seq_cst) == generation) {
        if (stop)
            call.m_bOutOfTime.store(true, std::memory_order_release);
        if (count) {
            call.m_bCounting.store(true, std::memory_order_relaxed);
            call.m_bCounted.store(false, std::memory_order_relaxed);
        }
        lua_sethook(call.m_pRunning.load(std::memory_order_seq_cst),
                    call.m_hook.load(std::memory_order_relaxed), LUA_MASKCOUNT, 1);
    }
    call.m_bArming.store(false, std::memory_order_seq_cst);
}

KRT_ScriptWatchdog::Clock::time_point KRT_ScriptWatchdog::Look(Call& call, uint64_t generation,
                                                               Clock::time_point now) {
    Call::Seen& seen = call.m_seen;
    // Loop may wake earlier for another call or for its own period; this call's clocks are left
    // alone until its look is due.
    if (seen.generation == generation && now < seen.nextLook)
        return seen.nextLook;
    if (call.OutOfTime()) {
        seen.generation = generation;
        Arm(call, generation, false, false);
        return seen.nextLook = now + kArmAgain;
    }
    const Clock::time_point deadline = FromTicks(call.m_deadline.load(std::memory_order_relaxed));
    if (now >= deadline) {
        // processorStart may stay unset for this generation: the deadline remains passed, so later
        // looks do not reach the processor time.
        seen.generation = generation;
        Arm(call, generation, true, false);
        return seen.nextLook = now + kArmAgain;
    }
    // The deadline is looked at when it comes, whatever the processor time asks for.
    return seen.nextLook = std::min(LookAtProcessorTime(call, generation, now), deadline);
}

KRT_ScriptWatchdog::Clock::time_point
KRT_ScriptWatchdog::LookAtProcessorTime(Call& call, uint64_t generation, Clock::time_point now) {
    Call::Seen& seen = call.m_seen;
    const std::chrono::nanoseconds processorNow = script_watchdog::ProcessorTime(
        call.m_processorClock.load(std::memory_order_relaxed));
    if (seen.generation != generation) {
        seen.generation = generation;
        const Clock::time_point start = FromTicks(call.m_start.load(std::memory_order_relaxed));
        // The first look comes some time after Begin, so the thread is taken to have been on the
        // processor since then. Started at 100 ms and first seen at 103 ms with the processor
        // clock at 50 ms, it gets a start of 47 ms and 3 ms used. Waiting before the first look
        // thus counts as use.
        seen.processorStart = processorNow - (now - start);
    }
    const std::chrono::nanoseconds used = processorNow - seen.processorStart;
    const std::chrono::nanoseconds limit(call.m_limit.load(std::memory_order_relaxed));
    if (used >= limit) {
        Arm(call, generation, true, false);
        return now + kArmAgain;
    }
    if (!call.m_bCounting.load(std::memory_order_relaxed)) {
        const std::chrono::nanoseconds countAfter(
            call.m_countAfter.load(std::memory_order_relaxed));
        // With countAfter 2 ms, limit 50 ms and 0.5 ms used, the next look is due in 1.5 ms.
        if (used < countAfter)
            return now + (std::min(countAfter, limit) - used);
        Arm(call, generation, false, true);
        return now + kArmAgain;
    }
    // Repeats the arming every kArmAgain until m_bCounted is set.
    if (!call.m_bCounted.load(std::memory_order_relaxed)) {
        Arm(call, generation, false, false);
        return now + kArmAgain;
    }
    // One thread's processor time does not outrun the clock: with 20 ms of 50 used, the limit
    // cannot be reached within the next 30 ms.
    return now + (limit - used);
}

bool KRT_ScriptWatchdog::CallsMade() {
    bool made = false;
    for (size_t i = 0; i < m_calls.size(); ++i) {
        const uint64_t generation = m_calls[i]->m_generation.load(std::memory_order_seq_cst);
        // The comparison catches a call that began and ended between two looks, such as 4 to 6,
        // both even. The loop does not stop at the first hit, since each last generation has to be
        // brought up to date.
        made = made || script_watchdog::Runs(generation) || generation != m_lastGenerations[i];
        m_lastGenerations[i] = generation;
    }
    return made;
}

void KRT_ScriptWatchdog::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    Clock::time_point lastActive = Clock::now();
    while (!m_bStopping) {
        const Clock::time_point now = Clock::now();
        if (CallsMade()) {
            // Staying awake for kAwakeAfterCalls spares calls in quick succession the lock and the
            // notice in Begin.
            lastActive = now;
        } else if (now - lastActive >= kAwakeAfterCalls) {
            // Either a call beginning now sees the flag and wakes the watchdog, or the
            // watchdog sees its generation here.
            m_bAsleep.store(true, std::memory_order_seq_cst);
            if (!CallsMade())
                m_wake.wait(lock, [this] { return m_bStopping || !m_bAsleep.load(); });
            m_bAsleep.store(false);
            lastActive = Clock::now();
            continue;
        }
        // Begin does not notify a watchdog that is awake, so this period bounds how long a new
        // call goes unseen.
        Clock::time_point next = now + kLookPeriod;
        for (Call* call : m_calls) {
            // Pairs with the store in Begin, making the call's fields visible. If the call ends
            // meanwhile, Arm compares the generation again and drops the decision.
            const uint64_t generation = call->m_generation.load(std::memory_order_acquire);
            if (script_watchdog::Runs(generation))
                next = std::min(next, Look(*call, generation, now));
        }
        // Waiting releases m_lock, which lets Attach and Detach in. Waking early does no harm, as
        // each round reads the clock and the generations afresh.
        m_wake.wait_until(lock, next);
    }
}
