/*
 * Joins a name and a value into one "$" text and takes such texts apart again. Make doubles "$"
 * and ":" inside the fields and puts a single "$" between them; Split undoes the doubling when it
 * separates at "$", and Pairs reads the resulting fields two by two.
 */
#include "KRTCommandPayload.h"

#include "KRTStrings.h"

namespace KRTCommandPayload {
namespace {

void AppendEscaped(std::wstring& out, const std::wstring& text) {
    for (const wchar_t c : text) {
        out += c;
        if (c == L'$' || c == L':')
            out += c;
    }
}

// One pass over the text: a doubled "$" or ":" is one character of the field, a single "$"
// ends the field. The same as replacing the pairs first, scanning from the start.
std::vector<std::wstring> SplitEscaped(const std::wstring& text) {
    std::vector<std::wstring> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if ((c == L'$' || c == L':') && doubled) {
            fields.back() += c;
            ++i;
        } else if (c == L'$') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::wstring> SplitPlain(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> fields(1);
    for (const wchar_t c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

std::wstring Make(const std::wstring& name, const std::wstring& value) {
    std::wstring payload;
    // The worst case: every character doubled, plus the separator.
    payload.reserve(2 * (name.size() + value.size()) + 1);
    AppendEscaped(payload, name);
    payload += L'$';
    AppendEscaped(payload, value);
    return payload;
}

// Drops empty fields at the front only and always adds an empty one at the end, so the result is
// never empty. With "|" the first field is also lowered: "|LOAD|A" gives "load", "A" and "".
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> fields =
        separator == L'$' ? SplitEscaped(text) : SplitPlain(text, separator);
    size_t leading = 0;
    while (leading < fields.size() && fields[leading].empty())
        ++leading;
    fields.erase(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(leading));
    if (separator == L'|' && !fields.empty())
        KRTPlatform::ConvertToLowerStringW(&fields.front());
    fields.emplace_back();
    return fields;
}

std::vector<KeyValPair> Pairs(const std::wstring& payload) {
    const std::vector<std::wstring> fields = Split(payload, L'$');
    std::vector<KeyValPair> pairs;
    // The empty field that Split adds ends the loop, and so does an empty name, whatever follows
    // it. "a$1$b" gives a=1 and b with an empty value.
    for (size_t i = 0; i < fields.size() && !fields[i].empty(); i += 2)
        pairs.push_back({fields[i], i + 1 < fields.size() ? fields[i + 1] : std::wstring()});
    return pairs;
}

} // namespace KRTCommandPayload
