#pragma once
// Typed lookup of one member of a parsed JSON command record.
#include <nlohmann/json.hpp>

#include <string>

namespace KRTPlatform {

// Looks `key` up (exact, case-sensitive) in `object`. The member must hold a JSON string:
// its text is stored in out (std::wstring), read as an unsigned number (unsigned long,
// unsigned int) or read as a double and rounded (float); text that is no number stores 0.
// A missing member, a member of another kind, a string that is not valid UTF-8 or an
// `object` that is no JSON object gives false and leaves out unchanged.
template <typename T>
bool extractJsonElement(T& out, const std::wstring& key, const nlohmann::json& object);

extern template bool extractJsonElement<std::wstring>(std::wstring&, const std::wstring&,
                                                      const nlohmann::json&);
extern template bool extractJsonElement<unsigned long>(unsigned long&, const std::wstring&,
                                                       const nlohmann::json&);
extern template bool extractJsonElement<unsigned int>(unsigned int&, const std::wstring&,
                                                      const nlohmann::json&);
extern template bool extractJsonElement<float>(float&, const std::wstring&, const nlohmann::json&);

// A JSON boolean member (a string "true" does not count).
template <>
bool extractJsonElement<bool>(bool& out, const std::wstring& key, const nlohmann::json& object);
// A JSON array member: its values in order.
template <>
bool extractJsonElement<nlohmann::json::array_t>(nlohmann::json::array_t& out,
                                                 const std::wstring& key,
                                                 const nlohmann::json& object);

// Whether UTF-8 JSON text opens more than limit arrays or objects inside one another (the
// JSON library reads and frees nested values recursively: text from outside is checked first).
bool JsonNestsDeeperThan(const std::string& text, int limit);

// The most arrays and objects inside one another that ParseJson reads: far more than any
// command record holds.
constexpr int kMaxJsonNesting = 256;

// One parsed value of a wide JSON text; null when the text is not valid JSON or nests deeper
// than kMaxJsonNesting.
nlohmann::json ParseJson(const std::wstring& text);
// The same; tooDeep tells whether the text was refused for its nesting.
nlohmann::json ParseJson(const std::wstring& text, bool& tooDeep);

} // namespace KRTPlatform
