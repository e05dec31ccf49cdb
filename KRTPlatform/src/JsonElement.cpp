/*
 * Turns wide text into JSON values and reads typed members out of JSON objects. ParseJson gives a
 * null value when it cannot parse, and since lookups accept only objects, every extraction from
 * that value answers false. Each extractJsonElement finds its member through Member, checks the
 * JSON type and assigns out only on success, so a caller's default survives a failure. Numbers are
 * read from string members: {"n":"5"} gives 5, while {"n":5} is refused.
 */
#include "JsonElement.h"

#include "KRTStrings.h"
#include "UtfConverter.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace KRTPlatform {

namespace {

// The pointer leads into object, so it is valid only while object lives unchanged.
const nlohmann::json* Member(const std::wstring& key, const nlohmann::json& object) {
    if (!object.is_object())
        return nullptr;
    const std::string utf8Key = UtfConverter::ToUtf8(key);
    if (utf8Key.empty() && !key.empty())
        return nullptr; // the key has characters UTF-8 cannot hold
    const auto member = object.find(utf8Key);
    return member == object.end() ? nullptr : &*member;
}

// An empty string member gives an empty text, not nullopt, so callers can tell it from a missing
// one.
std::optional<std::wstring> MemberText(const std::wstring& key, const nlohmann::json& object) {
    const nlohmann::json* member = Member(key, object);
    if (!member || !member->is_string())
        return std::nullopt;
    const auto& value = member->get_ref<const std::string&>();
    std::wstring text = UtfConverter::FromUtf8(value);
    // An empty result from a text that is not all U+0000 is a failed conversion.
    if (text.empty() && value.find_first_not_of('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

// Declared without a body: a further target type needs its own specialization here and an
// instantiation below.
template <typename T> T ConvertText(const std::wstring& text);

template <> std::wstring ConvertText<std::wstring>(const std::wstring& text) {
    return text;
}

template <> unsigned long ConvertText<unsigned long>(const std::wstring& text) {
    return StringToType<unsigned int>(text);
}

template <> unsigned int ConvertText<unsigned int>(const std::wstring& text) {
    return StringToType<unsigned int>(text);
}

template <> float ConvertText<float>(const std::wstring& text) {
    return static_cast<float>(StringToType<double>(text));
}

} // namespace

template <typename T>
bool extractJsonElement(T& out, const std::wstring& key, const nlohmann::json& object) {
    const std::optional<std::wstring> text = MemberText(key, object);
    if (!text)
        return false;
    out = ConvertText<T>(*text);
    return true;
}

template <>
bool extractJsonElement<bool>(bool& out, const std::wstring& key, const nlohmann::json& object) {
    const nlohmann::json* member = Member(key, object);
    if (!member || !member->is_boolean())
        return false;
    out = member->get<bool>();
    return true;
}

template <>
bool extractJsonElement<nlohmann::json::array_t>(nlohmann::json::array_t& out,
                                                 const std::wstring& key,
                                                 const nlohmann::json& object) {
    const nlohmann::json* member = Member(key, object);
    if (!member || !member->is_array())
        return false;
    // Copies the whole array, so out stays usable after object is gone.
    out = member->get_ref<const nlohmann::json::array_t&>();
    return true;
}

nlohmann::json ParseJson(const std::wstring& text) {
    bool tooDeep = false;
    return ParseJson(text, tooDeep);
}

// The JSON library builds and frees nested values recursively, so text from outside that
// nests deeper than any command record would exhaust the stack: it is refused first.
nlohmann::json ParseJson(const std::wstring& text, bool& tooDeep) {
    const std::string utf8 = UtfConverter::ToUtf8(text);
    // Tells a refusal for depth from other failures: empty or unconvertible text leaves tooDeep
    // false and still gives null.
    tooDeep = !utf8.empty() && JsonNestsDeeperThan(utf8, kMaxJsonNesting);
    if (utf8.empty() || tooDeep)
        return nlohmann::json();
    // With exceptions off, malformed text comes back as a discarded value, which the next line
    // turns into null.
    nlohmann::json parsed = nlohmann::json::parse(utf8, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The template's body is visible only in this file, so the types other files use are instantiated
// here; bool and array_t have full specializations instead.
template bool extractJsonElement<std::wstring>(std::wstring&, const std::wstring&,
                                               const nlohmann::json&);
template bool extractJsonElement<unsigned long>(unsigned long&, const std::wstring&,
                                                const nlohmann::json&);
template bool extractJsonElement<unsigned int>(unsigned int&, const std::wstring&,
                                               const nlohmann::json&);
template bool extractJsonElement<float>(float&, const std::wstring&, const nlohmann::json&);

// Counts brackets in one loop, without recursion, so the check itself needs no stack for deep
// text.
bool JsonNestsDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets after it
            // stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[" passes and the third bracket of "[[[" answers true.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace KRTPlatform
