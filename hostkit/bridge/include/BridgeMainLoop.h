#pragma once
// The host's main thread while a page bridge runs: the pages' turns (PageTurns) at their
// messages and their views' timers, waiting for either when no page has work. A stop ends the
// loop between two tasks or timer fires.
#include "MainThreadQueue.h"
#include "RunLoop.h"

#include <chrono>

namespace hostkit {

// Runs until the queue is stopped or, when given, until the deadline (real time).
void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline =
                           std::chrono::steady_clock::time_point::max());

} // namespace hostkit
