/*
 * Opens stdio streams from narrow or wide names. Each function ends in the local Open, which
 * refuses an empty path or mode and turns a mode such as "rb" into "rbe".
 */
#include "KRTAssert.h"
#include "KRTPlatform.h"
#include "SystemPath.h"
#include "UtfConverter.h"

namespace KRTPlatform {

namespace {

FILE* Open(const std::string& path, const std::string& mode) {
    if (path.empty() || mode.empty())
        return nullptr;
    // "e": the stream's descriptor is not inherited by programs started later.
    return std::fopen(path.c_str(), (mode + "e").c_str());
}

} // namespace

int fopen_s(FILE** out, const char* path, const char* mode) {
    KRT_ASSERT(out != nullptr);
    *out = (path && mode) ? Open(path, mode) : nullptr;
    return *out ? 0 : -1;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode)
        return nullptr;
    return Open(SystemPath::FromWide(path), SystemPath::FromWide(mode));
}

int _wfopen_s(FILE** out, const wchar_t* path, const wchar_t* mode) {
    KRT_ASSERT(out != nullptr);
    *out = _wfopen(path, mode);
    return *out ? 0 : -1;
}

} // namespace KRTPlatform
