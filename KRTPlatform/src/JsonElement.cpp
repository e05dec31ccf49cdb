#include "JsonElement.h"

#include "KRTStrings.h"
#include "UtfConverter.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace KRTPlatform {

namespace {

std::optional<std::wstring> MemberText(const std::wstring& key, const nlohmann::json& object) {
    if (!object.is_object())
        return std::nullopt;
    const std::string utf8Key = UtfConverter::ToUtf8(key);
    if (utf8Key.empty() && !key.empty())
        return std::nullopt; // the key has characters UTF-8 cannot hold
    const auto member = object.find(utf8Key);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    const auto& value = member->get_ref<const std::string&>();
    std::wstring text = UtfConverter::FromUtf8(value);
    // An empty result from a text that is not all U+0000 is a failed conversion.
    if (text.empty() && value.find_first_not_of('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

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

template bool extractJsonElement<std::wstring>(std::wstring&, const std::wstring&,
                                               const nlohmann::json&);
template bool extractJsonElement<unsigned long>(unsigned long&, const std::wstring&,
                                                const nlohmann::json&);
template bool extractJsonElement<unsigned int>(unsigned int&, const std::wstring&,
                                               const nlohmann::json&);
template bool extractJsonElement<float>(float&, const std::wstring&, const nlohmann::json&);

} // namespace KRTPlatform
