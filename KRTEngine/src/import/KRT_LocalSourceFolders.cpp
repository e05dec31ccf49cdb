#include "import/KRT_LocalSourceFolders.h"

#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace local_source {

std::mutex g_lock;
std::vector<std::string> g_allowed; // real paths, under g_lock

// The system path of a wide path; "" for text the system cannot be given.
std::string SystemPath(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        return std::string();
    return UtfConverter::ToUtf8(path);
}

// The real path (every link and "." or ".." resolved), or "" when it cannot be had.
std::string RealPath(const std::string& path) {
    if (path.empty())
        return std::string();
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The path the kernel holds for an open descriptor: what was really opened, whatever the
// name it was opened by has become since.
std::string PathOfDescriptor(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target || target[0] != '/')
        return std::string();
    return std::string(target, static_cast<size_t>(length));
}

// Whether real (a real path) lies below folder (a real path).
bool IsInside(std::string_view real, const std::string& folder) {
    if (folder.empty())
        return false;
    if (folder == "/")
        return true;
    return real.size() > folder.size() + 1 && real.substr(0, folder.size()) == folder &&
           real[folder.size()] == '/';
}

std::string CacheFolder() {
    return RealPath(SystemPath(KRTPlatform::GetDefaultWorkingDirectory()));
}

// The folders a local source may lie in, by their real paths as they are now (the
// environment that names the cache and bundle folders may change while the process runs).
std::vector<std::string> Roots() {
    std::vector<std::string> roots;
    roots.push_back(CacheFolder());
    // The bundle folder's path comes without its leading '/'.
    if (const std::wstring bundle = KRTPlatform::GetApplicationDirectory(); !bundle.empty())
        roots.push_back(RealPath(SystemPath(L"/" + bundle)));
    const std::lock_guard<std::mutex> guard(g_lock);
    roots.insert(roots.end(), g_allowed.begin(), g_allowed.end());
    return roots;
}

// The folder part and the last name of a path ("." for a path without a folder).
std::pair<std::string, std::string> Split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The regular file name inside the open folder folder, without waiting on a FIFO or
// device. A file of the cache folder (a download, an archive) is opened as the cache folder
// opens its files, never through a link; elsewhere a link at the last name is followed, and
// where it leads is judged like any other file.
KRTCacheFile::Descriptor OpenInFolder(const KRTCacheFile::Descriptor& folder,
                                      const std::string& name) {
    const std::string folderReal = PathOfDescriptor(folder.Get());
    const std::string cache = CacheFolder();
    if (folderReal.empty())
        return KRTCacheFile::Descriptor();
    if (!cache.empty() && (folderReal == cache || IsInside(folderReal, cache)))
        return KRTCacheFile::Open(folder.Get(), name, O_RDONLY);
    int fd;
    do {
        fd = ::openat(folder.Get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    KRTCacheFile::Descriptor file(fd);
    struct stat status {};
    if (!file || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return KRTCacheFile::Descriptor();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return KRTCacheFile::Descriptor();
    return file;
}

} // namespace local_source

using namespace local_source;

bool KRT_LocalSourceFolders::AllowFolder(const std::wstring& folder) {
    const std::string real = RealPath(SystemPath(folder));
    if (real.empty() || !IsFolder(real))
        return false;
    const std::lock_guard<std::mutex> guard(g_lock);
    g_allowed.push_back(real);
    return true;
}

std::optional<KRT_LocalSourceFolders::Opened> KRT_LocalSourceFolders::Open(
    const std::wstring& path) {
    const std::string systemPath = SystemPath(path);
    if (systemPath.empty())
        return std::nullopt;
    // Links are allowed on the way (what counts is where they lead). The folder is opened
    // first, so that the file is looked up in the very folder that is known to be (or not
    // to be) the cache folder, whatever its name leads to by then.
    const auto [folderPath, name] = Split(systemPath);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    int folderFd;
    do {
        folderFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folderFd < 0 && errno == EINTR);
    const KRTCacheFile::Descriptor folder(folderFd);
    if (!folder)
        return std::nullopt;
    Opened opened{OpenInFolder(folder, name), std::string()};
    if (!opened.file)
        return std::nullopt;
    opened.realPath = PathOfDescriptor(opened.file.Get());
    if (opened.realPath.empty())
        return std::nullopt;
    for (const std::string& root : Roots())
        if (IsInside(opened.realPath, root))
            return opened;
    return std::nullopt;
}
