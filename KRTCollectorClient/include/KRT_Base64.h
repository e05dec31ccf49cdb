#pragma once
// Base64 as the collector reads it: the standard alphabet with '=' padding, a line feed
// after every 72 characters and one at the end.
#include <string>

namespace KRT_Base64 {

constexpr size_t kLineLength = 72;

std::string Encode(const std::string& bytes);

} // namespace KRT_Base64
