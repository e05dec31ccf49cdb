#pragma once
// Page values on the bridge's wire. JSON alone loses what the conversion rules tell apart
// (NaN and the infinities become null, undefined disappears from arrays, a lone surrogate is
// no valid JSON text), so every value travels as a small array whose first entry names its
// type:
//   ["undefined"]  ["null"]  ["boolean", true]  ["number", 1.5]
//   ["number", "NaN" | "Infinity" | "-Infinity" | "-0"]
//   ["string", "text"]        (a text that is well-formed UTF-16)
//   ["utf16", [55296, 97]]    (any text, as its UTF-16 code units)
#include "WebScriptValue.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace hostkit::PageBridgeValues {

// The value, or nullopt (with a reason) when the JSON is not a value of the table.
std::optional<WebScriptValue> FromJson(const nlohmann::json& json, std::string& error);
// A list of values (a JSON array of them).
std::optional<std::vector<WebScriptValue>> ListFromJson(const nlohmann::json& json,
                                                        std::string& error);
// Texts go as "string" with their UTF-8, unpaired surrogates replaced by U+FFFD.
nlohmann::json ToJson(const WebScriptValue& value);
nlohmann::json ListToJson(const std::vector<WebScriptValue>& values);

} // namespace hostkit::PageBridgeValues
