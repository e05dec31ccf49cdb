#include "CacheFolder.h"

#include "KRTCacheFile.h"
#include "UtfConverter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace KRTPlatform::CacheFolder {

namespace {

// A relative value would name another folder once the current directory changes.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::string();
    std::string text(value);
    if (UtfConverter::FromUtf8(text).empty())
        return std::string();
    return text;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

bool MakeFolder(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Says once on standard error why the folder is not used: through the log it would come
// back here, the log files being in that folder.
void ReportRefused(const std::string& folder, const char* why) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr,
                     "The cache folder %s is not used: %s; the player keeps nothing there "
                     "(records, downloads, logs).\n",
                     folder.c_str(), why);
}

} // namespace

std::string Locate() {
    if (std::string own = AbsoluteVariable("QUELM_CACHE_DIR"); !own.empty())
        return WithoutTrailingSlashes(own) + "/";
    if (std::string xdg = AbsoluteVariable("XDG_CACHE_HOME"); !xdg.empty())
        return WithoutTrailingSlashes(xdg) + "/Quelm/";
    if (std::string home = AbsoluteVariable("HOME"); !home.empty())
        return WithoutTrailingSlashes(home) + "/.cache/Quelm/";
    return std::string();
}

std::string Establish() {
    const std::string folder = Locate();
    if (folder.empty())
        return folder;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (folder[slash - 1] == '/')
            continue;
        if (!MakeFolder(folder.substr(0, slash)))
            return std::string();
    }
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::string();
    // Another user who made the folder first (under a folder every user may write) would
    // read and replace what the player keeps there.
    if (const char* why = KRTCacheFile::Distrust(status)) {
        ReportRefused(folder, why);
        return std::string();
    }
    return folder;
}

bool IsCacheFolder(const std::string& path) {
    const std::string folder = Locate();
    return !folder.empty() && WithoutTrailingSlashes(folder) == WithoutTrailingSlashes(path);
}

} // namespace KRTPlatform::CacheFolder
