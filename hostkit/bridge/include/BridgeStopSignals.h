#pragma once
// How the bridge program ends on SIGINT or SIGTERM: one thread takes the signals and stops the
// main thread's queue, which ends the main loop between two tasks. A main thread that a page
// call still holds cannot see that, so the same thread ends the process itself when the
// program is still there after a grace, or at a second signal.
#include "MainThreadQueue.h"

#include <chrono>
#include <csignal>

namespace hostkit::BridgeStopSignals {

// Blocks SIGINT and SIGTERM in the calling thread, and so in the threads it starts later;
// call it before starting any. The set of the two.
sigset_t Block();

// Starts the (detached) thread that waits for the signals of the set. After the first it
// stops the queue; after the grace, or at a second signal, it writes one line to standard
// error and ends the process with status 1.
void StopOnSignal(sigset_t signals, MainThreadQueue& queue, std::chrono::seconds grace);

} // namespace hostkit::BridgeStopSignals
