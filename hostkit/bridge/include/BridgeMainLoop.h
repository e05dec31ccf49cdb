#pragma once
// The host's main thread while a page bridge runs: the run loop's timers when they are due,
// and between them the work the bridge's network thread posted, waiting for either. The posted
// work (page messages, a page that went) also runs between two timer fires, one turn over the
// pages at a time, so no page waits for a pass over every view nor for another page's
// backlog; a stop ends a pass of them.
#include "MainThreadQueue.h"
#include "RunLoop.h"

#include <chrono>

namespace hostkit {

// Runs until the queue is stopped or, when given, until the deadline (real time).
void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline =
                           std::chrono::steady_clock::time_point::max());

} // namespace hostkit
