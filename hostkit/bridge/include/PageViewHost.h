#pragma once
// The host services as the views of one page of the bridge see them: the bridge's own, but for
// their timers, which belong to the page's group on the run loop, so that the main thread
// shares its time between pages and a page's views share the page's part (BridgeMainLoop).
#include "MacHostServices.h"

namespace hostkit {

class PageViewHost : public KRTMacHost {
public:
    PageViewHost(MacHostServices& host, RunLoop::Group page) : m_host(host), m_page(page) {}

    KRTMacBundleSettings BundleSettings() override { return m_host.BundleSettings(); }
    void CheckForUpdates() override { m_host.CheckForUpdates(); }
    void SystemLog(std::string_view text) override { m_host.SystemLog(text); }
    uint32_t AcquireWindowHandle() override { return m_host.AcquireWindowHandle(); }
    void ReleaseWindowHandle(uint32_t handle) override { m_host.ReleaseWindowHandle(handle); }
    uint32_t GenerateID() override { return m_host.GenerateID(); }
    std::unique_ptr<KRTMacCacheUse> BeginCacheFolderUse() override {
        return m_host.BeginCacheFolderUse();
    }
    std::unique_ptr<KRTMacGLView> CreateGLView(int32_t sampleCount, std::string* error) override {
        return m_host.CreateGLView(sampleCount, error);
    }
    std::unique_ptr<KRTMacTimer> ScheduleRepeating(double seconds,
                                                   std::function<void()> fire) override {
        return m_host.ScheduleRepeating(seconds, std::move(fire), m_page);
    }
    uint32_t TimeSnapshot() override { return m_host.TimeSnapshot(); }

private:
    MacHostServices& m_host;
    const RunLoop::Group m_page;
};

} // namespace hostkit
