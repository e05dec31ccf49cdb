/*
 * Converts page values to native numbers and wide text, and turns numbers and wide text into page
 * text. The numeric conversions saturate a number to the target's range, count a boolean as 1 or 0
 * and give other kinds a fixed fallback. PageNumberText serves the text conversion that also
 * accepts numbers, so a number reads there as the page would print it.
 */
#include "WebScriptConversion.h"

#include "ConvertUTF.h"
#include "PageText.h"
#include "UtfConverter.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace hostkit::WebScriptConversion {

namespace {

// Boolean as a number, as the page's language counts it.
double BooleanNumber(const WebScriptValue& value) { return value.AsBoolean() ? 1.0 : 0.0; }

// Saturation of a number to [low, high] of an integer type whose bounds are exact powers of
// two as doubles: high + 1 is exact, so "at or above high + 1" needs no rounded bound.
template <typename T> T SaturateToInteger(double number, T notANumber) {
    // NaN fails both range tests below and would reach the cast, whose result is then undefined.
    if (std::isnan(number))
        return notANumber;
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    // For int32_t this is 2147483648.0. For int64_t the conversion of the maximum already rounds
    // up to 2^63, and adding 1.0 leaves it there.
    constexpr double beyond = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (number <= lowest)
        return std::numeric_limits<T>::min();
    if (number >= beyond)
        return std::numeric_limits<T>::max();
    return static_cast<T>(number); // truncation, now inside the range
}

} // namespace

// Negative numbers give 0, and NaN gives 4294967295, the same result ToUnsigned32 has for values
// that are neither number nor boolean.
uint32_t SaturateToUnsigned32(double number) {
    return SaturateToInteger<uint32_t>(number, std::numeric_limits<uint32_t>::max());
}

int32_t SaturateToInt32(double number) { return SaturateToInteger<int32_t>(number, 0); }

int64_t SaturateToInt64(double number) { return SaturateToInteger<int64_t>(number, 0); }

float SaturateToFloat(double number) {
    // Infinities stay infinite; only finite numbers are clamped, so 1e39 becomes FLT_MAX and not
    // infinity.
    if (std::isnan(number) || std::isinf(number))
        return static_cast<float>(number);
    if (number > FLT_MAX)
        return FLT_MAX;
    if (number < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(number);
}

uint32_t ToUnsigned32(const WebScriptValue& value) {
    if (value.IsNumber())
        return SaturateToUnsigned32(value.AsNumber());
    if (value.IsBoolean())
        return static_cast<uint32_t>(BooleanNumber(value));
    return std::numeric_limits<uint32_t>::max();
}

int32_t ToLong(const WebScriptValue& value) {
    if (value.IsNumber())
        return SaturateToInt32(value.AsNumber());
    if (value.IsBoolean())
        return static_cast<int32_t>(BooleanNumber(value));
    return 0;
}

int64_t ToInt64(const WebScriptValue& value) {
    if (value.IsNumber())
        return SaturateToInt64(value.AsNumber());
    if (value.IsBoolean())
        return static_cast<int64_t>(BooleanNumber(value));
    return 0;
}

float ToFloat(const WebScriptValue& value) {
    if (value.IsNumber())
        return SaturateToFloat(value.AsNumber());
    if (value.IsBoolean())
        return static_cast<float>(BooleanNumber(value));
    return 0.0f;
}

double ToDouble(const WebScriptValue& value) {
    if (value.IsNumber())
        return value.AsNumber();
    if (value.IsBoolean())
        return BooleanNumber(value);
    return std::numeric_limits<double>::quiet_NaN();
}

// Gives an empty string both for empty input and for a failed conversion, so a caller cannot tell
// the two apart.
std::wstring WideFromPageText(const std::u16string& text) {
    if (text.empty())
        return std::wstring();
    // A UTF-16 unit gives at most one 32-bit character.
    std::u32string out(text.size(), U'\0');
    const UTF16* source = reinterpret_cast<const UTF16*>(text.data());
    UTF32* target = reinterpret_cast<UTF32*>(out.data());
    const ConversionResult result = ConvertUTF16toUTF32(
        &source, source + text.size(), &target, target + out.size(), lenientConversion);
    if (result != conversionOK)
        return std::wstring();
    // The converter moved target past the last character written. A surrogate pair is two units
    // but one character, so "a" followed by an emoji shrinks from 3 to 2.
    out.resize(static_cast<size_t>(target - reinterpret_cast<UTF32*>(out.data())));
    // Copies one character into one wchar_t, which keeps characters above U+FFFF only where
    // wchar_t has 32 bits.
    return std::wstring(out.begin(), out.end());
}

std::wstring ToWideText(const WebScriptValue& value) {
    return value.IsText() ? WideFromPageText(value.AsText()) : std::wstring();
}

std::wstring ToWideTextOrNumberText(const WebScriptValue& value) {
    switch (value.kind()) {
    case WebScriptValue::Kind::Text:
        return WideFromPageText(value.AsText());
    case WebScriptValue::Kind::Number:
        return UtfConverter::FromUtf8(PageNumberText(value.AsNumber()));
    case WebScriptValue::Kind::Boolean:
        return value.AsBoolean() ? L"true" : L"false";
    default:
        return std::wstring();
    }
}

// Splits the number into its k shortest digits and a decimal point position n, then picks the
// layout from these two. For 1234.5 the scientific form is 1.2345e+03, so digits is "12345", k is
// 5, n is 4 and the text is "1234.5".
std::string PageNumberText(double number) {
    if (std::isnan(number))
        return "NaN";
    if (number == 0.0)
        return "0"; // minus zero too
    if (std::isinf(number))
        return number > 0 ? "Infinity" : "-Infinity";

    // The shortest digits that read back as the same number, and their decimal exponent.
    char buffer[64];
    // The sign is left out here, so the first character is a digit and the point, if there is one,
    // is at index 1.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
    const std::string scientific(buffer, written.ptr);
    const size_t e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    if (digits.size() > 1)
        digits.erase(1, 1); // the point after the first digit
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // the number is 0.digits x 10^n

    std::string text = number < 0 ? "-" : "";
    // Whole numbers up to 21 digits are padded with zeros: 1500 has digits "15", k 2 and n 4, so
    // two zeros follow.
    if (k <= n && n <= 21) {
        text += digits + std::string(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        text += digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        // 0.00015 has digits "15" and n -3, so three zeros stand between the point and the digits.
        text += "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    } else {
        text += digits.substr(0, 1);
        if (k > 1)
            text.append(1, '.').append(digits, 1);
        // n - 1 is the scientific exponent again: 1e21 has n 22 and gives "1e+21", 1.5e-7 has n -6
        // and gives "1.5e-7".
        text += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return text;
}

WebScriptValue PageTextFromWide(const std::wstring& text) {
    return WebScriptValue::TextFromUtf8(UtfConverter::ToUtf8Lenient(text));
}

} // namespace hostkit::WebScriptConversion
