#pragma once
// What a playlist asks of the engine for its video items: setting a video input of the
// viewport it is shown on and committing the window's video changes. The engine installs
// itself here; while nothing is installed the calls are skipped.
#include <cstdint>
#include <string>

class KRT_IViewportVideoInputs {
public:
    virtual ~KRT_IViewportVideoInputs() = default;

    // 1, or 0 when there is no such window or viewport.
    virtual int SetViewportVideoInput(int windowHandle, uint32_t viewportId, uint32_t input,
                                      const std::wstring& url) = 0;
    virtual int CommitViewportVideoChanges(int windowHandle) = 0;

    // The installed implementation, or null. The installer keeps it alive until it
    // installs null again.
    static KRT_IViewportVideoInputs* Get();
    static void Set(KRT_IViewportVideoInputs* inputs);
};
