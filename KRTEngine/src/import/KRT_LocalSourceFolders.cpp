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

// The folders a local source may lie in, by their real paths as they are now (the
// environment that names the cache and bundle folders may change while the process runs).
std::vector<std::string> Roots() {
    std::vector<std::string> roots;
    roots.push_back(RealPath(SystemPath(KRTPlatform::GetDefaultWorkingDirectory())));
    // The bundle folder's path comes without its leading '/'.
    if (const std::wstring bundle = KRTPlatform::GetApplicationDirectory(); !bundle.empty())
        roots.push_back(RealPath(SystemPath(L"/" + bundle)));
    const std::lock_guard<std::mutex> guard(g_lock);
    roots.insert(roots.end(), g_allowed.begin(), g_allowed.end());
    return roots;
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
    // Links are allowed on the way (what counts is where they lead); a FIFO or device is
    // no source, and must not hold the open.
    int fd;
    do {
        fd = ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    Opened opened{KRTCacheFile::Descriptor(fd), std::string()};
    struct stat status {};
    if (!opened.file || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::nullopt;
    opened.realPath = PathOfDescriptor(fd);
    if (opened.realPath.empty())
        return std::nullopt;
    for (const std::string& root : Roots())
        if (IsInside(opened.realPath, root))
            return opened;
    return std::nullopt;
}
