#include "HostPaths.h"

#include "KRTPlatform.h"
#include "UtfConverter.h"

namespace hostkit::HostPaths {

std::string BundleFolder() {
    // The platform gives the bundle's path without its leading and trailing slashes.
    const std::string folder = UtfConverter::ToUtf8(KRTPlatform::GetApplicationDirectory());
    return folder.empty() ? std::string() : "/" + folder;
}

std::string BundleInfoList() {
    const std::string folder = BundleFolder();
    return folder.empty() ? std::string() : folder + "/Contents/Info.plist";
}

std::string CacheFolder() {
    return UtfConverter::ToUtf8(KRTPlatform::GetDefaultWorkingDirectory());
}

} // namespace hostkit::HostPaths
