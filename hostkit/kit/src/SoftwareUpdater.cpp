/*
 * Answers the update calls by writing one fixed notice to the system log, at most once per process
 * however many updaters exist.
 */
#include "SoftwareUpdater.h"

#include "SystemLog.h"

#include <atomic>

namespace hostkit {

namespace {
std::atomic<bool> g_noticed{false};
}

const char* const SoftwareUpdater::kNotice =
    "Software update: checks are not available in this build; nothing is downloaded.";

SoftwareUpdater::SoftwareUpdater(std::string bundleFolder) : m_bundleFolder(std::move(bundleFolder)) {}

void SoftwareUpdater::NoticeOnce() {
    // The exchange tests and sets the flag in one step, so two threads calling together cannot
    // both write.
    if (!g_noticed.exchange(true))
        SystemLog::Write(kNotice);
}

void SoftwareUpdater::resetUpdateCycle() { NoticeOnce(); }
void SoftwareUpdater::checkForUpdatesInBackground() { NoticeOnce(); }
void SoftwareUpdater::checkForUpdates() { NoticeOnce(); }

} // namespace hostkit
