#pragma once
// Counts the fences made through libepoxy while it lives: each is a wait on the rasteriser
// (one counter at a time; construct it with a context current).
#include <epoxy/gl.h>

namespace quelm::test {

class FenceCounter {
public:
    FenceCounter() {
        // Resolved first: epoxy's first call replaces the pointer.
        glDeleteSync(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        s_real = epoxy_glFenceSync;
        s_fences = 0;
        epoxy_glFenceSync = &Counting;
    }
    ~FenceCounter() { epoxy_glFenceSync = s_real; }
    FenceCounter(const FenceCounter&) = delete;
    FenceCounter& operator=(const FenceCounter&) = delete;

    int Fences() const { return s_fences; }

private:
    static GLsync GLAPIENTRY Counting(GLenum condition, GLbitfield flags) {
        ++s_fences;
        return s_real(condition, flags);
    }
    static inline PFNGLFENCESYNCPROC s_real = nullptr;
    static inline int s_fences = 0;
};

} // namespace quelm::test
