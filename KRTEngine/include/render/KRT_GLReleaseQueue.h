#pragma once
// OpenGL names whose owners went away on a thread without a current context. Scene
// resources push their names here when they are destroyed; the render thread drains
// the queue with its context current and deletes them.
#include "KRT_Lock.h"

#include <cstdint>
#include <vector>

enum class KRT_GLObjectKind : uint8_t {
    Texture,
    Buffer,
    FrameBuffer,
    RenderBuffer,
};

struct KRT_GLName {
    KRT_GLObjectKind kind;
    uint32_t name;

    bool operator==(const KRT_GLName&) const = default;
};

class KRT_GLReleaseQueue {
public:
    // The process-wide queue. It exists from first use to the end of the process and
    // never depends on the engine.
    static KRT_GLReleaseQueue& Instance();

    KRT_GLReleaseQueue() = default;
    KRT_GLReleaseQueue(const KRT_GLReleaseQueue&) = delete;
    KRT_GLReleaseQueue& operator=(const KRT_GLReleaseQueue&) = delete;

    // The render engine opens the queue once its context exists. While closed there is
    // no context the names could belong to, so pushed names are dropped.
    void Open();
    // Stops accepting names and returns those still queued, to be deleted while the
    // context is still current.
    std::vector<KRT_GLName> Close();
    bool IsOpen() const;

    // Queues the non-zero names.
    void Push(const std::vector<KRT_GLName>& names);
    std::vector<KRT_GLName> TakeAll();

private:
    mutable KRT_Lock m_lock;
    bool m_bOpen = false;
    std::vector<KRT_GLName> m_names;
};
