/*
 * Implements the services that a plug-in view asks of its host by forwarding them to hostkit's own
 * classes. Cache use, GL views and timers come back as objects the caller owns, wrapped in small
 * adapters where the interface differs. A service that cannot be provided, such as a view without
 * a usable pixel format, comes back as null.
 */
#include "MacHostServices.h"

#include "BundleSettings.h"
#include "CacheFolderUse.h"
#include "HostPaths.h"
#include "MacOpenGLView.h"
#include "OpenGLPixelFormat.h"
#include "SoftwareUpdater.h"
#include "SystemLog.h"

namespace hostkit {

namespace {

// Ties a CacheFolderUse to the lifetime of the object handed to the caller.
class CacheUse : public KRTMacCacheUse {
public:
    explicit CacheUse(const std::string& folder) : m_use(folder) {}

private:
    CacheFolderUse m_use;
};

// Owns the loop's timer handle. Cancelling erases the loop's entry and empties the handle, so a
// second Cancel does nothing.
class Timer : public KRTMacTimer {
public:
    explicit Timer(RepeatingTimer timer) : m_timer(std::move(timer)) {}
    void Cancel() override { m_timer.Cancel(); }

private:
    RepeatingTimer m_timer;
};

} // namespace

MacHostServices::MacHostServices(RunLoop& runLoop, std::unique_ptr<UuidSource> uuids)
    : m_runLoop(runLoop), m_handles(std::move(uuids)) {}

KRTMacBundleSettings MacHostServices::BundleSettings() {
    // An override replaces the settings as a whole: the bundle is not read and nothing is merged.
    if (m_override)
        return *m_override;
    // Qualified because, inside this class, the plain name means the method itself.
    const hostkit::BundleSettings read = hostkit::BundleSettings::Load();
    KRTMacBundleSettings settings;
    settings.frameInterval = read.frameInterval;
    settings.sampleCount = read.sampleCount;
    settings.version = read.version;
    settings.automaticUpdateChecks = read.automaticUpdateChecks;
    return settings;
}

void MacHostServices::CheckForUpdates() {
    SoftwareUpdater updater(HostPaths::BundleFolder());
    updater.resetUpdateCycle();
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates();
}

void MacHostServices::SystemLog(std::string_view text) { hostkit::SystemLog::Write(text); }

std::unique_ptr<KRTMacCacheUse> MacHostServices::BeginCacheFolderUse() {
    const std::string folder = HostPaths::CacheFolder();
    // Without a cache folder there is nothing to hold, so the caller must expect null.
    if (folder.empty())
        return nullptr;
    return std::make_unique<CacheUse>(folder);
}

std::unique_ptr<KRTMacGLView> MacHostServices::CreateGLView(int32_t sampleCount,
                                                            std::string* error) {
    // The format comes first because the view's context is created from it.
    OpenGLPixelFormat format;
    if (!ChoosePixelFormat(sampleCount, &format, error))
        return nullptr;
    auto view = std::make_unique<MacOpenGLView>();
    // An empty frame: the page's layout gives the view its size.
    if (!view->initWithFrame(0, 0, format, error))
        return nullptr;
    return view;
}

std::unique_ptr<KRTMacTimer> MacHostServices::ScheduleRepeating(double seconds,
                                                                std::function<void()> fire) {
    return ScheduleRepeating(seconds, std::move(fire), RunLoop::kNoGroup);
}

std::unique_ptr<KRTMacTimer> MacHostServices::ScheduleRepeating(double seconds,
                                                                std::function<void()> fire,
                                                                RunLoop::Group group) {
    // The first fire comes one interval from now, not at once, and the loop raises intervals below
    // its minimum to that minimum.
    return std::make_unique<Timer>(
        m_runLoop.ScheduleRepeatingSeconds(seconds, std::move(fire), group));
}

} // namespace hostkit
