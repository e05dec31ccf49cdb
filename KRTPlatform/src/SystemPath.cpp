#include "SystemPath.h"

#include "UtfConverter.h"

#include <sys/stat.h>

namespace KRTPlatform::SystemPath {

std::string FromWide(const wchar_t* path) {
    return path ? FromWide(std::wstring(path)) : std::string();
}

std::string FromWide(const std::wstring& path) {
    // The system would stop at a NUL and act on a different, shorter path.
    if (path.find(L'\0') != std::wstring::npos)
        return std::string();
    return UtfConverter::ToUtf8(path);
}

bool Exists(const std::string& path) {
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

} // namespace KRTPlatform::SystemPath
