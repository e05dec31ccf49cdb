/*
 * Finds the folders the program works in and creates new ones. The application folder comes from
 * an environment variable or else from where the running executable lies; the working folder comes
 * from CacheFolder.
 */
#include "CacheFolder.h"
#include "KRTPlatform.h"
#include "SystemPath.h"
#include "UtfConverter.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace KRTPlatform {

namespace {

constexpr const char* BUNDLE_NAME = "quelm.bundle";

std::string RunningExecutable() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return std::string();
        // readlink neither terminates the text nor reports that it was cut. A result that fills
        // the buffer may be cut, so the read is repeated with double the size, 512 after 256.
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string BundleFolder() {
    const char* own = std::getenv("QUELM_BUNDLE_DIR");
    // A relative value is ignored. Otherwise "/opt/q/run" leads to "/opt/q/quelm.bundle".
    if (own && own[0] == '/')
        return own;
    const std::string executable = RunningExecutable();
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return executable.substr(0, slash + 1) + BUNDLE_NAME;
}

} // namespace

std::wstring GetDefaultWorkingDirectory() {
    return UtfConverter::FromUtf8(CacheFolder::Establish());
}

std::wstring GetApplicationDirectory() {
    const std::string folder = BundleFolder();
    // Slashes at both ends are dropped, so "/opt/q/" is returned as "opt/q".
    const size_t first = folder.find_first_not_of('/');
    if (first == std::string::npos)
        return std::wstring();
    const size_t last = folder.find_last_not_of('/');
    return UtfConverter::FromUtf8(folder.substr(first, last - first + 1));
}

bool CreateDir(const wchar_t* path) {
    const std::string systemPath = SystemPath::FromWide(path);
    if (systemPath.empty())
        return false;
    // The cache folder is closed to other users. mkdir creates one level and fails if the name
    // exists.
    const mode_t mode = CacheFolder::IsCacheFolder(systemPath) ? 0700 : 0755;
    return ::mkdir(systemPath.c_str(), mode) == 0;
}

} // namespace KRTPlatform
