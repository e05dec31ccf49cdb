#include "KRTPlatform.h"

#include <system_error>

namespace KRTPlatform {

namespace {

bool IsCallingThread(const std::thread& thread) {
    return thread.get_id() == std::this_thread::get_id();
}

// Destroying or dropping a joinable std::thread ends the program, so a thread object
// is only let go of once nothing can wait for it any more.
void WaitForEnd(std::thread& thread) {
    if (!thread.joinable())
        return;
    // A thread cannot wait for itself; it runs on detached and its owner may delete the object.
    if (IsCallingThread(thread))
        thread.detach();
    else
        thread.join();
}

} // namespace

void CreateThread(std::thread*& out, void* (*fn)(void*), void* arg) {
    // The object in out stays its owner's to delete; only the thread behind it must
    // have ended before the handle to it is overwritten.
    if (out)
        WaitForEnd(*out);
    try {
        out = new std::thread([fn, arg] { fn(arg); });
    } catch (const std::system_error&) {
        out = nullptr;
    }
}

void CloseThread(std::thread*& thread) {
    if (thread)
        WaitForEnd(*thread);
}

bool IsThreadActive(std::thread*& thread) {
    return !thread || !thread->joinable();
}

} // namespace KRTPlatform
