#pragma once
// What the plug-in view and the engine wrapper need of the host layer above them: bundle
// settings, the update check, the system log, window handles, the cache folder, OpenGL views,
// the main run loop's timers and its clock. The host implements it; everything here is
// called on the host's main thread.
#include "KRTMacGLView.h"
#include "KRTMacTimer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct KRTMacBundleSettings {
    double frameInterval = 0.015; // seconds
    int32_t sampleCount = 0;
    std::optional<std::string> version;
    bool automaticUpdateChecks = false;
};

// Holds the process's use of the cache folder while it lives (see the host's cache folder).
class KRTMacCacheUse {
public:
    virtual ~KRTMacCacheUse() = default;
};

class KRTMacHost {
public:
    virtual ~KRTMacHost() = default;

    virtual KRTMacBundleSettings BundleSettings() = 0;
    // Asks the updater to reset its cycle, check in the background and check now.
    virtual void CheckForUpdates() = 0;
    virtual void SystemLog(std::string_view text) = 0;

    // A handle no live window holds, live until released.
    virtual uint32_t AcquireWindowHandle() = 0;
    virtual void ReleaseWindowHandle(uint32_t handle) = 0;
    // A fresh number by the handle rule (0 to 9999999), not reserved.
    virtual uint32_t GenerateID() = 0;

    // Begins the use of the cache folder, cleaning it of earlier runs' packages, indexes and
    // logs when no other process uses it.
    virtual std::unique_ptr<KRTMacCacheUse> BeginCacheFolderUse() = 0;

    // A view with its own context on the format the sample count asks for (multisampled only
    // when the OpenGL has "GL_ARB_multisample"); nullptr, with a reason, when no suitable
    // format or context can be made.
    virtual std::unique_ptr<KRTMacGLView> CreateGLView(int32_t sampleCount,
                                                       std::string* error) = 0;

    virtual std::unique_ptr<KRTMacTimer> ScheduleRepeating(double seconds,
                                                           std::function<void()> fire) = 0;
    // Milliseconds of the run loop's clock, wrapping in 32 bits.
    virtual uint32_t TimeSnapshot() = 0;
};
