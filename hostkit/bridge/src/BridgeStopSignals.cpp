/*
 * Turns stop signals into an orderly end with a time limit. The signals are blocked and read from
 * a descriptor, which a watching thread polls together with an event the destructor raises. The
 * first signal stops the queue; a second one, or the grace running out before that event, ends the
 * process.
 */
#include "BridgeStopSignals.h"

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace hostkit {

namespace {

using Clock = std::chrono::steady_clock;

enum class Woken { Signal, Finished, Deadline };

// Waits for a signal or the main thread's end until the deadline (none: Clock's max). A
// wait cut short (a debugger or the leak check attaching to the threads) goes on waiting.
Woken WaitFor(int signals, int finished, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up: 0.4 ms left polls for 1 ms, where rounding down would give 0 and spin
            // until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return Woken::Deadline;
            timeout = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd fds[2] = {{finished, POLLIN, 0}, {signals, POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Woken::Deadline;
        if (fds[0].revents != 0)
            return Woken::Finished;
        if (fds[1].revents != 0) {
            signalfd_siginfo info{};
            // Takes the signal off the descriptor; left there, it would end the grace wait at
            // once.
            [[maybe_unused]] const ssize_t taken = read(signals, &info, sizeof info);
            return Woken::Signal;
        }
    }
}

} // namespace

// Must run before other threads start: they inherit this mask, and one without it could take the
// signal's default action.
sigset_t BridgeStopSignals::Block() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, stop);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

BridgeStopSignals::BridgeStopSignals(sigset_t signals, MainThreadQueue& queue,
                                     std::chrono::seconds grace)
    : m_signals(signalfd(-1, &signals, SFD_CLOEXEC)), m_finished(eventfd(0, EFD_CLOEXEC)) {
    m_thread = std::thread([this, &queue, grace] { Watch(queue, grace); });
}

BridgeStopSignals::~BridgeStopSignals() {
    const uint64_t one = 1;
    // The event is never read, so it stays readable for whichever wait looks next. The join comes
    // before the closes, as the thread still polls both descriptors.
    [[maybe_unused]] const ssize_t written = write(m_finished, &one, sizeof one);
    m_thread.join();
    close(m_signals);
    close(m_finished);
}

void BridgeStopSignals::Watch(MainThreadQueue& queue, std::chrono::seconds grace) {
    if (WaitFor(m_signals, m_finished, Clock::time_point::max()) != Woken::Signal)
        return;
    queue.Stop();
    if (WaitFor(m_signals, m_finished, Clock::now() + grace) == Woken::Finished)
        return;
    static const char kForced[] =
        "quelm_bridge: the main thread did not finish after the stop signal; stopped at once\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kForced, sizeof kForced - 1);
    // Skips exit handlers and static destructors, which could touch what the main thread still
    // uses.
    _exit(1);
}

} // namespace hostkit
