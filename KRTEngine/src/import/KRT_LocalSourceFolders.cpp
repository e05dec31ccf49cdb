#include "import/KRT_LocalSourceFolders.h"

#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <sys/stat.h>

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

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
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

std::optional<std::string> KRT_LocalSourceFolders::Confine(const std::wstring& path) {
    const std::string real = RealPath(SystemPath(path));
    // A folder, a device or a FIFO is no source: reading a FIFO would wait for a writer.
    if (real.empty() || !IsRegularFile(real))
        return std::nullopt;
    for (const std::string& root : Roots())
        if (IsInside(real, root))
            return real;
    return std::nullopt;
}
