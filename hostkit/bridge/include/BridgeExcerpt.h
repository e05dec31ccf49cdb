#pragma once
// The start of a page's text, for an error message that names it: a name of a megabyte sent
// again and again must not come back whole each time.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit {

inline constexpr size_t kExcerptBytes = 64;

// The text when it has at most kExcerptBytes bytes; otherwise its first bytes up to a
// character boundary (UTF-8) followed by "...".
std::string Excerpt(std::string_view text);

} // namespace hostkit
