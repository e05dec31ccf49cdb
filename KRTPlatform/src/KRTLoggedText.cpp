#include "KRTLoggedText.h"

#include "KRTConfig.h"

namespace KRTLoggedText {

std::wstring Cut(const std::wstring& text, size_t maxChars) {
    if (text.size() <= maxChars)
        return text;
    return text.substr(0, maxChars) + L"... (" + std::to_wstring(text.size()) + L" characters)";
}

std::wstring Command(const std::wstring& text) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return Cut(text, config ? config->m_uiLoggedCommandLength.load()
                            : KRTConfig::kDefaultLoggedCommandLength);
}

} // namespace KRTLoggedText
