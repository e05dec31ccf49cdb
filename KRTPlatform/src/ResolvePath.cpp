/*
 * Sorts a source into a kind by its prefix and hands back the address or path without that prefix.
 * Text with no known prefix is tried as a local path first and then below the cache folder.
 */
#include "CacheFolder.h"
#include "KRTPlatform.h"
#include "SystemPath.h"
#include "UtfConverter.h"

#include <string_view>

namespace KRTPlatform {

namespace {

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
    return std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

int LocalResult(const std::wstring& path) {
    return SystemPath::Exists(SystemPath::FromWide(path)) ? RESOLVED_LOCAL_FILE : RESOLVED_NOTHING;
}

} // namespace

int ResolvePath(const std::wstring& source, std::wstring& out) {
    if (StartsWith(source, L"http://")) {
        out = source.substr(7);
        return RESOLVED_HTTP;
    }
    if (StartsWith(source, L"ftp://")) {
        out = source.substr(6);
        return RESOLVED_FTP;
    }
    if (StartsWith(source, L"mms://")) {
        out = source.substr(6);
        return RESOLVED_STREAM;
    }
    if (StartsWith(source, L"file:///")) {
        out = source.substr(7);
        // out is already set even when the file does not exist.
        return LocalResult(out);
    }
    if (StartsWith(source, L"file://")) {
        out = source.substr(6);
        return LocalResult(out);
    }
    if (LocalResult(source) == RESOLVED_LOCAL_FILE) {
        out = source;
        return RESOLVED_LOCAL_FILE;
    }
    if (const std::wstring cache = UtfConverter::FromUtf8(CacheFolder::Locate()); !cache.empty()) {
        const std::wstring combined = cache + source;
        if (LocalResult(combined) == RESOLVED_LOCAL_FILE) {
            out = combined;
            return RESOLVED_LOCAL_FILE;
        }
    }
    // On this way out the caller's out keeps its earlier value.
    return RESOLVED_NOTHING;
}

} // namespace KRTPlatform
