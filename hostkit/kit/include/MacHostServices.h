#pragma once
// The host layer as the plug-in view sees it (KRTMacHost): bundle settings and the update
// check, the system log, window handles, the cache folder's use, OpenGL views on the EGL
// context layer, and the main run loop's timers and clock.
#include "KRTMacHost.h"
#include "RunLoop.h"
#include "WindowHandles.h"

#include <memory>
#include <optional>

namespace hostkit {

class MacHostServices : public KRTMacHost {
public:
    explicit MacHostServices(RunLoop& runLoop,
                             std::unique_ptr<UuidSource> uuids = std::make_unique<SystemUuidSource>());

    // Settings to use instead of the installed bundle's (tests, the host program's options).
    void OverrideBundleSettings(const KRTMacBundleSettings& settings) { m_override = settings; }

    KRTMacBundleSettings BundleSettings() override;
    void CheckForUpdates() override;
    void SystemLog(std::string_view text) override;
    uint32_t AcquireWindowHandle() override { return m_handles.Acquire(); }
    void ReleaseWindowHandle(uint32_t handle) override { m_handles.Release(handle); }
    uint32_t GenerateID() override { return m_handles.generateID(); }
    std::unique_ptr<KRTMacCacheUse> BeginCacheFolderUse() override;
    std::unique_ptr<KRTMacGLView> CreateGLView(int32_t sampleCount, std::string* error) override;
    std::unique_ptr<KRTMacTimer> ScheduleRepeating(double seconds,
                                                   std::function<void()> fire) override;
    // A timer of the run loop's group (the views of one page).
    std::unique_ptr<KRTMacTimer> ScheduleRepeating(double seconds, std::function<void()> fire,
                                                   RunLoop::Group group);
    uint32_t TimeSnapshot() override { return m_runLoop.Clock().TimeSnapshot(); }

private:
    RunLoop& m_runLoop;
    WindowHandles m_handles;
    std::optional<KRTMacBundleSettings> m_override;
};

} // namespace hostkit
