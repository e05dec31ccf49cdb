#pragma once
// Where scene resources hand the OpenGL names they own when they are destroyed, possibly on
// a thread without a current context. The render device installs its release queue here;
// while nothing is installed, or the installed sink is not open, there is no context the
// names could belong to and they are dropped.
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

class KRT_IGLNameRelease {
public:
    virtual ~KRT_IGLNameRelease() = default;

    // Takes the non-zero names; drops them while not open.
    virtual void Push(const std::vector<KRT_GLName>& names) = 0;
    virtual bool IsOpen() const = 0;

    // The installed sink, or null. The installer keeps it alive until it installs null
    // again; any thread may release names meanwhile.
    static KRT_IGLNameRelease* Get();
    static void Set(KRT_IGLNameRelease* sink);

    // For the scene objects: hands the names to the installed sink, if any.
    static void Release(const std::vector<KRT_GLName>& names);
    // Whether released names would reach a sink that is open.
    static bool IsAccepting();
};
