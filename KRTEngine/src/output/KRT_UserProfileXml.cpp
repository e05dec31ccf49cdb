/*
 * Writes a profile map as a small XML document, one Item element per entry, with keys and values
 * escaped so that they stay inside their quoted attributes.
 */
#include "output/KRT_UserProfileXml.h"

#include <cstdint>

namespace KRT_UserProfileXml {

namespace {

// The character ranges XML 1.0 allows; surrogates, 0xFFFE and 0xFFFF lie outside them.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

void AppendAttributeValue(std::wstring& out, const std::wstring& text) {
    for (const wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        // Tab, line feed and carriage return go out as references, because an XML parser turns the
        // raw characters into spaces in an attribute.
        case L'\t':
            out += L"&#9;";
            break;
        case L'\n':
            out += L"&#10;";
            break;
        case L'\r':
            out += L"&#13;";
            break;
        default:
            // A character XML cannot hold, such as 0x1, becomes U+FFFD.
            out += IsXmlChar(static_cast<uint32_t>(c)) ? c : L'\xFFFD';
            break;
        }
    }
}

std::wstring Write(const std::map<std::wstring, std::wstring>& profile) {
    if (profile.empty())
        return L"<Profile/>\n";
    std::wstring out = L"<Profile>\n";
    // The map iterates in key order, so equal profiles give equal text.
    for (const auto& [key, value] : profile) {
        out += L"\t<Item key=\"";
        AppendAttributeValue(out, key);
        out += L"\" value=\"";
        AppendAttributeValue(out, value);
        out += L"\"/>\n";
    }
    out += L"</Profile>\n";
    return out;
}

} // namespace KRT_UserProfileXml
