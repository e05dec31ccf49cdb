/*
 * Splits text at runs of spaces and tabs; blank text gives an empty list.
 */
#include "KRTBlankList.h"

#include <algorithm>

namespace KRTPlatform {

std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        // The last word has no blank after it: npos becomes the text's size.
        const size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace KRTPlatform
