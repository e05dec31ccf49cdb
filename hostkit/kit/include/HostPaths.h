#pragma once
// The folders the host reads from: the bundle folder ($QUELM_BUNDLE_DIR, else "quelm.bundle"
// next to the running program) with its information list and resources, and the user's cache
// folder. Paths are UTF-8; empty when the folder cannot be found.
#include <string>

namespace hostkit::HostPaths {

// The bundle folder, without a trailing '/'.
std::string BundleFolder();
// The bundle's information list: "Contents/Info.plist" in the bundle folder.
std::string BundleInfoList();
// The cache folder, ending in '/' (created, private to the user).
std::string CacheFolder();

} // namespace hostkit::HostPaths
