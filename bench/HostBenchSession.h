#pragma once
// What the host benchmarks share: a page of player views made through the host layer's
// adapters (the view stack a browser page gets), each showing the demo package, and the test
// for a frame that shows something.
#include "EngineBenchScene.h"

#include "KRTMacHost.h"
#include "import/KRT_LocalSourceFolders.h"
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PlugInLifeCycleDriver.h"
#include "RunLoop.h"
#include "RunLoopClock.h"
#include "SafariPlugin.h"
#include "WindowHandles.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quelm::bench {

constexpr int kHostViewWidth = 640;
constexpr int kHostViewHeight = 360;
constexpr uint32_t kHostChannel = 7;

// One cache folder for the program, made before the first OpenGL context so that Mesa
// rasterises on the calling thread for both sides of every pair.
inline BenchCacheDir& HostBenchCache() {
    static BenchCacheDir cache;
    return cache;
}

// Whether a frame holds more than one colour (something drawn over the background).
inline bool ShowsSomething(const std::vector<uint8_t>& rgba) {
    for (size_t i = 4; i + 3 < rgba.size(); i += 4)
        if (rgba[i] != rgba[0] || rgba[i + 1] != rgba[1] || rgba[i + 2] != rgba[2])
            return true;
    return false;
}

// Views with the demo package (or another local package) in their "file" attribute on one
// run loop, with the settings of the bundle the program finds, as a host's views. The views
// import, load and take in the package themselves at their start; Ready() is true once every
// view's frame shows it.
class HostBenchSession {
public:
    HostBenchSession(std::unique_ptr<hostkit::RunLoopClock> clock, int views,
                     const std::string& package = QUELM_DEMO_PACKAGE)
        : m_cacheMade(HostBenchCache().Made()),
          m_clock(std::move(clock)),
          m_loop(*m_clock),
          m_host(m_loop, std::make_unique<hostkit::SeededUuidSource>(15)),
          m_driver(hostkit::MacPlugInFactory(m_host, nullptr)) {
        // The package is a local file outside the cache and bundle folders, as a host's
        // start-up options name one.
        if (!m_cacheMade || !KRT_LocalSourceFolders::AllowFolder(
                                std::filesystem::path(package).parent_path().wstring()))
            return;
        for (int i = 0; i < views; ++i) {
            hostkit::PlugInArguments tag;
            tag.SetAttribute("width", std::to_string(kHostViewWidth));
            tag.SetAttribute("height", std::to_string(kHostViewHeight));
            tag.SetAttribute("id", "view" + std::to_string(i));
            tag.SetAttribute("file", package);
            tag.SetAttribute("channel", std::to_string(kHostChannel));
            if (!m_driver.Embed(tag))
                return;
        }
        m_ready = WaitUntilShown();
    }
    ~HostBenchSession() { m_driver.RemoveAll(); }
    HostBenchSession(const HostBenchSession&) = delete;
    HostBenchSession& operator=(const HostBenchSession&) = delete;

    bool Ready() const { return m_ready; }
    size_t Count() const { return m_driver.Count(); }
    hostkit::RunLoop& Loop() { return m_loop; }
    hostkit::MacPlugInView& PlugIn(size_t index) const {
        return *static_cast<hostkit::MacPlugInView*>(m_driver.View(index));
    }
    SafariPlugin& View(size_t index) const { return PlugIn(index).view(); }

    // The view's last frame.
    bool Shows(size_t index) {
        int32_t width = 0, height = 0;
        return View(index).ReadFrame(m_rgba, &width, &height) && ShowsSomething(m_rgba);
    }

private:
    // The views are drawn by hand while the controller's workers import, for at most ten
    // seconds of real time.
    bool WaitUntilShown() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (size_t i = 0; i < Count(); ++i) {
                View(i).drawRect();
                all = all && Shows(i);
            }
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool m_cacheMade;
    std::unique_ptr<hostkit::RunLoopClock> m_clock;
    hostkit::RunLoop m_loop;
    hostkit::MacHostServices m_host;
    hostkit::PlugInLifeCycleDriver m_driver;
    std::vector<uint8_t> m_rgba;
    bool m_ready = false;
};

} // namespace quelm::bench
