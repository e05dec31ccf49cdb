/*
 * Translates script values to and from the JSON arrays that pass between page and host, each
 * written as [type] or [type, payload]. Reading goes through FromJson, which picks a case by the
 * type text and hands numbers and UTF-16 text to helpers; a failed read returns nullopt and leaves
 * the reason in the caller's error string. Writing goes through ToJson, which has no error path.
 * The list functions apply these two item by item.
 */
#include "PageBridgeValues.h"

#include "BridgeExcerpt.h"

#include <cmath>
#include <limits>
#include <map>

namespace hostkit::PageBridgeValues {

namespace {

// The numbers JSON has no literal for, by their text.
const std::map<std::string, double>& SpecialNumbers() {
    static const std::map<std::string, double> numbers = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"-0", -0.0},
    };
    return numbers;
}

// A text must match a table entry exactly, so "nan" and "1" are refused. Whole numbers become
// doubles too, which rounds some of those above 2^53.
std::optional<WebScriptValue> Number(const nlohmann::json& payload, std::string& error) {
    if (payload.is_number())
        return WebScriptValue::Number(payload.get<double>());
    if (payload.is_string()) {
        const auto found = SpecialNumbers().find(payload.get<std::string>());
        if (found != SpecialNumbers().end())
            return WebScriptValue::Number(found->second);
    }
    error = "a number must be a JSON number or \"NaN\", \"Infinity\", \"-Infinity\", \"-0\"";
    return std::nullopt;
}

// Raw code units can carry an unpaired surrogate, which valid UTF-8 cannot. The payload [72, 105]
// gives "Hi", and an empty array gives an empty text.
std::optional<WebScriptValue> Utf16(const nlohmann::json& payload, std::string& error) {
    if (!payload.is_array()) {
        error = "a \"utf16\" text must be an array of code units";
        return std::nullopt;
    }
    std::u16string text;
    text.reserve(payload.size());
    for (const nlohmann::json& unit : payload) {
        // The range is tested before the cast below, which would otherwise turn 65536 into 0.
        // Negative numbers and fractions fail the first test.
        if (!unit.is_number_unsigned() || unit.get<uint64_t>() > 0xFFFF) {
            error = "a UTF-16 code unit must be a whole number from 0 to 65535";
            return std::nullopt;
        }
        text.push_back(static_cast<char16_t>(unit.get<uint64_t>()));
    }
    return WebScriptValue::Text(std::move(text));
}

} // namespace

std::optional<WebScriptValue> FromJson(const nlohmann::json& json, std::string& error) {
    // The order of the tests matters: json[0] may be read only once the value is known to be a
    // non-empty array.
    if (!json.is_array() || json.empty() || !json[0].is_string() || json.size() > 2) {
        error = "a value must be [type] or [type, payload]";
        return std::nullopt;
    }
    const std::string type = json[0].get<std::string>();
    const bool hasPayload = json.size() == 2;
    if (!hasPayload && type == "undefined")
        return WebScriptValue::Undefined();
    if (!hasPayload && type == "null")
        return WebScriptValue::Null();
    if (hasPayload && type == "boolean" && json[1].is_boolean())
        return WebScriptValue::Boolean(json[1].get<bool>());
    if (hasPayload && type == "number")
        return Number(json[1], error);
    if (hasPayload && type == "string" && json[1].is_string())
        return WebScriptValue::TextFromUtf8(json[1].get_ref<const std::string&>());
    if (hasPayload && type == "utf16")
        return Utf16(json[1], error);
    // A known type with the wrong payload ends here as well, such as ["boolean", 1], ["null", 0]
    // or a bare ["number"].
    error = "unknown value type or payload: " + Excerpt(type);
    return std::nullopt;
}

std::optional<std::vector<WebScriptValue>> ListFromJson(const nlohmann::json& json,
                                                        std::string& error) {
    if (!json.is_array()) {
        error = "arguments must be an array of values";
        return std::nullopt;
    }
    std::vector<WebScriptValue> values;
    values.reserve(json.size());
    for (const nlohmann::json& item : json) {
        // The first bad item fails the whole list, so a caller never gets a shortened one.
        auto value = FromJson(item, error);
        if (!value)
            return std::nullopt;
        values.push_back(std::move(*value));
    }
    return values;
}

nlohmann::json ToJson(const WebScriptValue& value) {
    switch (value.kind()) {
    case WebScriptValue::Kind::Undefined:
        return nlohmann::json::array({"undefined"});
    case WebScriptValue::Kind::Null:
        return nlohmann::json::array({"null"});
    case WebScriptValue::Kind::Boolean:
        return nlohmann::json::array({"boolean", value.AsBoolean()});
    case WebScriptValue::Kind::Number: {
        const double number = value.AsNumber();
        // The JSON writer would print NaN and the infinities as null, so they go out as the texts
        // that Number() reads back.
        if (std::isnan(number))
            return nlohmann::json::array({"number", "NaN"});
        if (std::isinf(number))
            return nlohmann::json::array({"number", number > 0 ? "Infinity" : "-Infinity"});
        // -0.0 == 0 is true, so only the sign bit tells the two zeros apart.
        if (number == 0 && std::signbit(number))
            return nlohmann::json::array({"number", "-0"});
        return nlohmann::json::array({"number", number});
    }
    case WebScriptValue::Kind::Text:
        // Text leaves as "string" whichever form it came in; "utf16" is a form only FromJson
        // knows.
        return nlohmann::json::array({"string", value.TextAsUtf8()});
    }
    return nlohmann::json::array({"undefined"});
}

nlohmann::json ListToJson(const std::vector<WebScriptValue>& values) {
    nlohmann::json list = nlohmann::json::array();
    for (const WebScriptValue& value : values)
        list.push_back(ToJson(value));
    return list;
}

} // namespace hostkit::PageBridgeValues
