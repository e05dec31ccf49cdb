#pragma once
// OpenGL names whose owners went away on a thread without a current context. The device
// installs the process-wide queue as the scene's GL name release; the render thread drains
// it with its context current and deletes the names.
#include "KRT_Lock.h"
#include "scene/KRT_IGLNameRelease.h"

#include <cstdint>
#include <vector>

class KRT_GLReleaseQueue : public KRT_IGLNameRelease {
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
    bool IsOpen() const override;

    // Queues the non-zero names.
    void Push(const std::vector<KRT_GLName>& names) override;
    std::vector<KRT_GLName> TakeAll();

private:
    mutable KRT_Lock m_lock;
    bool m_bOpen = false;
    std::vector<KRT_GLName> m_names;
};
