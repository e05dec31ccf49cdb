#pragma once
// The software-update check the view asks for when the bundle enables it. This system never
// downloads or runs an update: the checker does nothing, and says so once per process in
// the system log.
#include <string>

namespace hostkit {

class SoftwareUpdater {
public:
    // The line written to the system log, once.
    static const char* const kNotice;

    // The updater of the bundle at bundleFolder.
    explicit SoftwareUpdater(std::string bundleFolder);

    void resetUpdateCycle();
    void checkForUpdatesInBackground();
    void checkForUpdates();

    const std::string& bundleFolder() const { return m_bundleFolder; }

private:
    void NoticeOnce();
    std::string m_bundleFolder;
};

} // namespace hostkit
