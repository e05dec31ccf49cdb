/*
 * Converts text between UTF-8 bytes, wide strings and UTF-16 units held in wide strings or short
 * arrays. Each conversion first sizes its output for the worst case, lets the ConvertUTF routine
 * advance a target pointer through it, and takes the written length from where that pointer stops.
 * The strict conversions give an empty string when the routine reports a failure, while the
 * lenient one returns whatever was written. No state is kept between calls.
 */
#include "UtfConverter.h"

#include "ConvertUTF.h"

#include <limits>
#include <vector>

namespace UtfConverter {

namespace {

// Encodes into an area of four bytes per character, which always suffices.
std::string EncodeUtf8(std::wstring_view text, ConversionFlags flags, ConversionResult& result) {
    std::string area(4 * text.size(), '\0');
    const wchar_t* source = text.data();
    auto* const targetBegin = reinterpret_cast<UTF8*>(area.data());
    UTF8* target = targetBegin;
    result = ConvertWidetoUTF8(&source, text.data() + text.size(), &target,
                               targetBegin + area.size(), flags);
    area.resize(static_cast<size_t>(target - targetBegin));
    return area;
}

} // namespace

std::wstring FromUtf8(const std::string& text) {
    // A UTF-8 text never has more characters than bytes.
    std::wstring area(text.size(), L'\0');
    const auto* source = reinterpret_cast<const UTF8*>(text.data());
    wchar_t* target = area.data();
    const ConversionResult result = ConvertUTF8toWide(&source, source + text.size(), &target,
                                                      area.data() + area.size(), strictConversion);
    if (result != conversionOK)
        return {};
    size_t length = static_cast<size_t>(target - area.data());
    while (length > 0 && area[length - 1] == L'\0')
        --length;
    area.resize(length);
    return area;
}

std::string ToUtf8(const std::wstring& text) {
    ConversionResult result = conversionOK;
    std::string bytes = EncodeUtf8(text, strictConversion, result);
    if (result != conversionOK)
        return {};
    // Only NULs at the end go: "a\0b\0\0" becomes "a\0b", so the result can still hold a NUL
    // inside.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

std::string ToUtf8Lenient(std::wstring_view text) {
    ConversionResult result = conversionOK;
    return EncodeUtf8(text, lenientConversion, result);
}

std::wstring Utf16ToUtf32(const std::wstring& units) {
    if (units.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    std::vector<unsigned short> narrowed(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        // Checked before the cast, which would keep just the low 16 bits: 0x10041 would silently
        // turn into 0x41.
        if (units[i] < 0 || units[i] > 0xFFFF)
            return {};
        narrowed[i] = static_cast<unsigned short>(units[i]);
    }
    return Utf16ToUtf32(narrowed.data(), static_cast<int>(narrowed.size()));
}

// A surrogate pair becomes one character, so D83D DE00 (count 2) gives U+1F600 followed by two
// U+0000; the string's size is therefore not its character count. A count of 0 gives a single
// U+0000, while a failure gives an empty string.
std::wstring Utf16ToUtf32(const unsigned short* units, int count) {
    if (count < 0 || (units == nullptr && count > 0))
        return {};
    const size_t length = static_cast<size_t>(count);
    std::vector<UTF32> area(length);
    const UTF16* source = units;
    UTF32* target = area.data();
    const ConversionResult result = ConvertUTF16toUTF32(&source, units + length, &target,
                                                        area.data() + length, strictConversion);
    if (result != conversionOK)
        return {};
    // Padded with U+0000 to the input length plus one.
    std::wstring text(length + 1, L'\0');
    for (size_t i = 0; area.data() + i != target; ++i)
        text[i] = static_cast<wchar_t>(area[i]);
    return text;
}

} // namespace UtfConverter
