#pragma once
// The path of a download address made fit for a request line: percent escapes are read,
// and the path is written again with every byte that may not stand in a request target
// escaped as UTF-8 (RFC 3986). An escape stands for its byte only where that byte is
// unreserved; an escaped '/', '?', '#' or '%' stays escaped, so normalising never changes
// which resource or query the address names.
#include <cstddef>
#include <optional>
#include <string>

namespace KRT_UrlPath {

// The request text of a path must fit a buffer of this many bytes with its terminator.
constexpr size_t kMaxPathBytes = 1024;

// The normalised path; nothing when the path is not UTF-8 text, holds a '%' that does not
// start an escape of two hexadecimal digits, decodes to bytes that are not UTF-8 (or to a
// NUL), or does not fit kMaxPathBytes.
std::optional<std::string> Normalise(const std::wstring& path);

} // namespace KRT_UrlPath
