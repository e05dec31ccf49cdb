#pragma once
// How the bridge program ends on SIGINT, SIGTERM or SIGHUP (its terminal closed). One thread
// takes the signals and only asks: it stops the main thread's queue, which ends the main loop
// between two tasks, and the main thread then ends and destroys what it owns, this watch last
// of all. A main thread that a page call still holds cannot see the stop, so the watch ends
// the process itself when the main thread has not let it go within a grace of the signal, or
// at a second signal.
#include "MainThreadQueue.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace hostkit {

class BridgeStopSignals {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in the threads it starts
    // later; call it before starting any. The set of the three.
    static sigset_t Block();

    // Starts the thread that waits for the signals of the set (blocked by Block). After the
    // first it stops the queue and touches it no more; when this watch is still there after
    // the grace, or at a second signal, it writes one line to standard error and ends the
    // process with status 1.
    BridgeStopSignals(sigset_t signals, MainThreadQueue& queue, std::chrono::seconds grace);
    // The main thread has ended: the thread ends without forcing anything and is joined.
    ~BridgeStopSignals();

    BridgeStopSignals(const BridgeStopSignals&) = delete;
    BridgeStopSignals& operator=(const BridgeStopSignals&) = delete;

private:
    void Watch(MainThreadQueue& queue, std::chrono::seconds grace);

    int m_signals = -1;  // a signalfd of the set
    int m_finished = -1; // an eventfd the destructor writes
    std::thread m_thread;
};

} // namespace hostkit
