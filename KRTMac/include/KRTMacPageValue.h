#pragma once
// A value handed to a page function: null, a boolean, a number or a UTF-8 text.
#include <string>
#include <variant>

using KRTMacPageValue = std::variant<std::monostate, bool, double, std::string>;
