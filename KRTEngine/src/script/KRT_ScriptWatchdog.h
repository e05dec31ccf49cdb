#pragma once
// The one thread that holds the calls into scene scripts to their processor time, and a call
// made inside a scene's work of a frame to the time on the clock left of the scene's share,
// for every scene of the process (the script engine makes it and hands it to its sandbox).
// A call's processor time can be far less than the time it takes on a busy machine, or while
// it waits inside a host call; the frame waits all the same.
//
// A sandbox attaches its call once; each call into a script then runs from Begin to End, on
// the thread that runs it. The watchdog reads that thread's processor clock itself, so that no
// instruction and no library call of a script pays for a clock; once the call has used up its
// time, or its deadline has passed, it raises the call's flag and arms the count hook of the
// Lua thread the call runs to come at the next instruction. So a script is stopped about one
// instruction past its limit (one copy or comparison of a long text at most), whatever its
// state holds, and loops in C inside library and host calls poll the flag (a relaxed load)
// instead of a clock.
//
// Lua 5.1 lets another thread set a state's hook while it runs (lua_sethook), for exactly
// this. Begin, SwitchTo and End take no lock: a call is scene work of every mouse event and
// script tag, and a lock pair on a line the watchdog also takes cost such a call more than
// the instructions around it. Instead a call has a generation, odd while it runs, and the
// watchdog arms only inside a short section that it marks (arming) and in which it finds the
// generation it looked at and the Lua thread running: End and SwitchTo publish their change
// first and then wait for a section under way to end (both with sequentially consistent
// operations, so one side always sees the other). So the watchdog never arms a thread after its
// call ended, nor one the call has left, and never one whose state may be closed. The
// interpreter's own count-down can overwrite an arming made at the same moment, so the
// watchdog arms again every kArmAgain until the call ends.
//
// Counting a call's instructions has a price of its own: once a count hook is set, the
// interpreter counts down at every instruction, which makes a plain loop a fifth slower. So the
// watchdog also starts the count: a call is counted from the moment it has used countAfter of
// its processor time (the watchdog arms the hook then, as at the limit), and most calls end
// before that without paying anything. The hook tells the watchdog that it came (NoteCounted);
// until it has, the watchdog arms it again at every look, as above.
//
// Reading a thread's processor clock is a system call (microseconds under a hypervisor), too
// much for every call; a call reads only the monotonic clock as it begins. The watchdog looks
// at the calls every kLookPeriod while calls are being made; the first time it sees a call it
// reads the thread's processor clock and counts all the time since the call began as the
// call's own (too much only by what the thread waited for a processor meanwhile). Then it
// wakes when the call could first have used up its time (a thread's processor time never
// passes faster than the clock), or at its deadline, looks again, and so on; a deadline is
// thus met no later than kLookPeriod after it passed. After a second without calls it
// sleeps until the next call wakes it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

struct lua_State;
struct lua_Debug;
typedef void (*lua_Hook)(lua_State*, lua_Debug*);

class KRT_ScriptWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kLookPeriod{10};
    static constexpr std::chrono::milliseconds kArmAgain{1};
    static constexpr std::chrono::seconds kAwakeAfterCalls{1};

    // The calls of one sandbox, one at a time, each from Begin to End.
    class Call {
    public:
        // Whether the call has used up its time; a relaxed load, cheap enough for any loop.
        bool OutOfTime() const noexcept { return m_bOutOfTime.load(std::memory_order_relaxed); }
        // Called by the count hook: the count has begun.
        void NoteCounted() noexcept { m_bCounted.store(true, std::memory_order_relaxed); }

    private:
        friend class KRT_ScriptWatchdog;
        // Written by the calling thread, read by the watchdog.
        std::atomic<uint64_t> m_generation{0}; // odd while a call runs
        std::atomic<lua_State*> m_pRunning{nullptr};
        std::atomic<lua_Hook> m_hook{nullptr};
        std::atomic<clockid_t> m_processorClock{};
        std::atomic<int64_t> m_limit{0};      // nanoseconds of processor time
        std::atomic<int64_t> m_deadline{0};   // on Clock, nanoseconds since its epoch
        std::atomic<int64_t> m_countAfter{0}; // nanoseconds of processor time
        std::atomic<int64_t> m_start{0};      // on Clock, nanoseconds since its epoch
        // Written by both under the arming protocol.
        std::atomic<bool> m_bOutOfTime{false};
        std::atomic<bool> m_bCounted{false};
        // The watchdog has armed the count (or the call was counted from its start).
        std::atomic<bool> m_bCounting{false};
        // The watchdog is arming this call's running thread.
        std::atomic<bool> m_bArming{false};

        // The watchdog's own, on a line of their own so that its looks do not take the
        // calling thread's line away.
        struct alignas(64) Seen {
            uint64_t generation = 0;
            std::chrono::nanoseconds processorStart{};
            Clock::time_point nextLook{};
        } m_seen;
    };

    // Starts the thread.
    KRT_ScriptWatchdog();
    // Stops and joins the thread; every call detached.
    ~KRT_ScriptWatchdog();
    KRT_ScriptWatchdog(const KRT_ScriptWatchdog&) = delete;
    KRT_ScriptWatchdog& operator=(const KRT_ScriptWatchdog&) = delete;

    // The watchdog looks at the call from now on, until it is detached (not while it runs).
    void Attach(Call& call);
    void Detach(Call& call);

    // The calling thread starts the call on the Lua thread running, which may use limit of
    // its processor time and last until deadline on the clock (Clock::time_point::max() for
    // none); past either the hook is armed to come at every instruction. Past countAfter the
    // hook is armed once to begin the count; with countAfter zero the caller has set the hook
    // itself, and the call is counted from its start.
    void Begin(Call& call, lua_State* running, lua_Hook hook, std::chrono::nanoseconds limit,
               Clock::time_point deadline, std::chrono::nanoseconds countAfter);
    // The call goes on in another Lua thread of the same state (a coroutine resumed, or its
    // resumer once it yielded or ended); armed at once when the call is out of time or
    // counted.
    void SwitchTo(Call& call, lua_State* running);
    // The call ended: from now on the watchdog touches neither it nor its Lua threads.
    void End(Call& call);

private:
    void Loop();
    // Looks at the call when it is due; the time of its next look.
    Clock::time_point Look(Call& call, uint64_t generation, Clock::time_point now);
    // Look's part of the processor time (and of the count).
    Clock::time_point LookAtProcessorTime(Call& call, uint64_t generation, Clock::time_point now);
    // Arms the hook of the running thread of the call's generation, when that call still runs;
    // raises its flag first when stop, begins the count when count.
    static void Arm(Call& call, uint64_t generation, bool stop, bool count);
    // Waits for an arming of the call under way to end.
    static void AwaitArming(const Call& call);
    // Under m_lock: whether a call runs or one began since the watchdog last looked.
    bool CallsMade();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Call*> m_calls;           // under m_lock
    std::vector<uint64_t> m_lastGenerations; // under m_lock, one per call
    std::atomic<bool> m_bAsleep{false};
    bool m_bStopping = false; // under m_lock
    std::thread m_thread;
};
