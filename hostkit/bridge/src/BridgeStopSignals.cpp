#include "BridgeStopSignals.h"

#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace hostkit::BridgeStopSignals {

sigset_t Block() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void StopOnSignal(sigset_t signals, MainThreadQueue& queue, std::chrono::seconds grace) {
    std::thread([signals, &queue, grace] {
        int signal = 0;
        sigwait(&signals, &signal);
        queue.Stop();
        // The queue is not touched after this: the program may be gone by then.
        const timespec wait{static_cast<time_t>(grace.count()), 0};
        sigtimedwait(&signals, nullptr, &wait);
        static const char kForced[] =
            "quelm_bridge: the main thread did not finish after the stop signal; stopped at once\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kForced, sizeof kForced - 1);
        _exit(1);
    }).detach();
}

} // namespace hostkit::BridgeStopSignals
