#include "KRTStrings.h"

#include <charconv>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

namespace KRTPlatform {

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Building a wide string stream and its locale costs about a thousand times what reading a
// number does, and commands read several numbers each. The forms every command and file
// writes are read here directly, giving exactly what the stream gives for them; any other
// text (white space or a sign first, an exponent, no digit at all, a number out of range
// for a float) goes to the stream itself.

// Decimal digits from the first character: the stream takes them up to the first
// character that is not one (no base prefix is read in decimal, grouping is off in the
// classic locale), and a number past the type's range is its largest value.
template <typename T> std::optional<T> LeadingDigits(std::wstring_view text) {
    static_assert(std::is_unsigned_v<T>);
    if (text.empty() || !IsDigit(text.front()))
        return std::nullopt;
    T value = 0;
    for (const wchar_t c : text) {
        if (!IsDigit(c))
            break;
        if (__builtin_mul_overflow(value, T{10}, &value) ||
            __builtin_add_overflow(value, static_cast<T>(c - L'0'), &value))
            return std::numeric_limits<T>::max();
    }
    return value;
}

// A text that is wholly decimal digits with at most one point between or around them. The
// stream hands such a number to the C library's conversion, correctly rounded as
// from_chars is; one out of range (it overflows, or is too small to be anything but 0) goes
// to the stream, which has rules of its own for it.
template <typename T> std::optional<T> PlainDecimal(std::wstring_view text) {
    static_assert(std::is_floating_point_v<T>);
    constexpr size_t kLongest = 64;
    if (text.empty() || text.size() > kLongest)
        return std::nullopt;
    char narrow[kLongest];
    bool point = false;
    bool digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (IsDigit(c)) {
            digit = true;
        } else if (c == L'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
        narrow[i] = static_cast<char>(c);
    }
    if (!digit)
        return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(narrow, narrow + text.size(), value);
    if (error != std::errc{} || end != narrow + text.size())
        return std::nullopt;
    return value;
}

template <typename T> std::optional<T> ReadDirectly(std::wstring_view text) {
    if constexpr (std::is_floating_point_v<T>)
        return PlainDecimal<T>(text);
    else
        return LeadingDigits<T>(text);
}

template <typename T> T ReadWithStream(const std::wstring& text) {
    std::wistringstream stream(text);
    // Numbers in commands and files never carry a user's digit grouping.
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    return value;
}

} // namespace

template <typename T> T StringToType(const std::wstring& text) {
    if (const std::optional<T> value = ReadDirectly<T>(text))
        return *value;
    return ReadWithStream<T>(text);
}

template <typename T> T StringToType(const wchar_t* text) {
    if (text == nullptr)
        return T{};
    if (const std::optional<T> value = ReadDirectly<T>(text))
        return *value;
    return ReadWithStream<T>(std::wstring(text));
}

template unsigned long StringToType<unsigned long>(const std::wstring&);
template unsigned int StringToType<unsigned int>(const std::wstring&);
template float StringToType<float>(const std::wstring&);
template double StringToType<double>(const std::wstring&);
template unsigned long StringToType<unsigned long>(const wchar_t*);
template unsigned int StringToType<unsigned int>(const wchar_t*);
template float StringToType<float>(const wchar_t*);
template double StringToType<double>(const wchar_t*);

} // namespace KRTPlatform
