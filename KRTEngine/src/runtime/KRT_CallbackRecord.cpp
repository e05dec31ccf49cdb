#include "runtime/KRT_CallbackRecord.h"

#include "UtfConverter.h"

#include <nlohmann/json.hpp>

namespace callback_record {

// The JSON string literal of a text. Characters a wide string may hold but Unicode does not
// (surrogates, values above U+10FFFF) become U+FFFD; control characters are escaped.
std::string Literal(const std::string& utf8) {
    return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Literal(const std::wstring& text) {
    return Literal(UtfConverter::ToUtf8Lenient(KRT_CallbackRecord::Cut(text)));
}

} // namespace callback_record

std::wstring_view KRT_CallbackRecord::Cut(std::wstring_view text) {
    return text.substr(0, MAX_TEXT_LENGTH);
}

KRT_CallbackRecord& KRT_CallbackRecord::AddLiteral(std::string_view name, std::string literal) {
    m_utf8 += m_utf8.empty() ? '{' : ',';
    m_utf8 += callback_record::Literal(std::string(name));
    m_utf8 += ':';
    m_utf8 += literal;
    return *this;
}

KRT_CallbackRecord& KRT_CallbackRecord::Add(std::string_view name, const std::wstring& value) {
    return AddLiteral(name, callback_record::Literal(value));
}

KRT_CallbackRecord& KRT_CallbackRecord::AddSlashEscaped(std::string_view name,
                                                        const std::wstring& value) {
    // Inside a literal the library writes, '/' is never part of an escape sequence, so each
    // one can take a backslash without changing what the literal means.
    const std::string literal = callback_record::Literal(value);
    std::string escaped;
    escaped.reserve(literal.size());
    for (const char c : literal) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return AddLiteral(name, std::move(escaped));
}

KRT_CallbackRecord& KRT_CallbackRecord::Add(std::string_view name, uint32_t value) {
    return AddLiteral(name, '"' + std::to_string(value) + '"');
}

KRT_CallbackRecord& KRT_CallbackRecord::Add(std::string_view name, int32_t value) {
    return AddLiteral(name, '"' + std::to_string(value) + '"');
}

std::wstring KRT_CallbackRecord::Text() const {
    return UtfConverter::FromUtf8(m_utf8.empty() ? std::string("{}") : m_utf8 + '}');
}
