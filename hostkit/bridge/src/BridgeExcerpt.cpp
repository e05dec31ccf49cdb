#include "BridgeExcerpt.h"

namespace hostkit {

std::string Excerpt(std::string_view text) {
    if (text.size() <= kExcerptBytes)
        return std::string(text);
    size_t end = kExcerptBytes;
    // Back to the first byte of the character the cut would split (continuation bytes are
    // 10xxxxxx); a text that is no UTF-8 at all is cut where it is.
    for (size_t back = 0; back < 4 && end > 0 &&
                          (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

} // namespace hostkit
