#pragma once
// Lists of words separated by blanks, as the settings and the page give lists of services.
#include <string>
#include <vector>

namespace KRTPlatform {

// The words of text; spaces and tabs separate them, and a run of them is one separator.
std::vector<std::string> SplitAtBlanks(const std::string& text);

} // namespace KRTPlatform
