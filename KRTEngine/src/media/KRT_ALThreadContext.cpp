/*
 * Makes the process-wide OpenAL context the calling thread's own for the lifetime of the object,
 * then puts the earlier thread context back. Without the thread context extension the object does
 * nothing.
 */
#include "media/KRT_ALThreadContext.h"

#include <AL/alc.h>
#include <AL/alext.h>

namespace al_thread_context {

struct Calls {
    PFNALCSETTHREADCONTEXTPROC set = nullptr;
    PFNALCGETTHREADCONTEXTPROC get = nullptr;
};

const Calls& ThreadContextCalls() {
    // Looked up once, on first use; both pointers stay null when the extension is absent.
    static const Calls calls = [] {
        Calls found;
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") == ALC_TRUE) {
            found.set = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(
                alcGetProcAddress(nullptr, "alcSetThreadContext"));
            found.get = reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(
                alcGetProcAddress(nullptr, "alcGetThreadContext"));
        }
        return found;
    }();
    return calls;
}

} // namespace al_thread_context

KRT_ALThreadContext::KRT_ALThreadContext() {
    const al_thread_context::Calls& calls = al_thread_context::ThreadContextCalls();
    if (calls.set == nullptr || calls.get == nullptr)
        return;
    ALCcontext* const current = alcGetCurrentContext();
    ALCcontext* const previous = calls.get();
    // Equal contexts mean the thread already has its own, so there is nothing to set or restore.
    if (current == nullptr || current == previous)
        return;
    if (calls.set(current) == ALC_TRUE) {
        m_pPrevious = previous;
        m_bSet = true;
    }
}

KRT_ALThreadContext::~KRT_ALThreadContext() {
    // A null previous context is valid here and returns the thread to the process-wide one.
    if (m_bSet)
        al_thread_context::ThreadContextCalls().set(static_cast<ALCcontext*>(m_pPrevious));
}
