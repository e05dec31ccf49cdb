#pragma once
// How page values become the parameter types of the plug-in's scriptable operations and how
// results go back. Every conversion is defined for every value: no page value can make a
// conversion overflow or read an undefined result.
//
// | target      | number x                                   | boolean | anything else |
// |-------------|--------------------------------------------|---------|---------------|
// | unsigned 32 | NaN: 4294967295; < 0: 0; > 4294967295:     | 0 / 1   | 4294967295    |
// |             | 4294967295; else truncated                 |         |               |
// | long, int   | NaN: 0; saturated to -2^31..2^31-1,        | 0 / 1   | 0             |
// |             | else truncated                             |         |               |
// | 64-bit      | NaN: 0; saturated to the 64-bit range,     | 0 / 1   | 0             |
// |             | else truncated                             |         |               |
// | float       | NaN stays NaN; beyond the float range:     | 0 / 1   | 0             |
// |             | +-FLT_MAX (infinities stay); else nearest  |         |               |
// | double      | x                                          | 0 / 1   | NaN           |
// | text        | (text: UTF-16 to 32-bit characters, lenient; a text that does not      |
// |             | convert becomes the empty text) every other value: the empty text       |
// | text or     | text as above; a number or boolean becomes its text form as the page's  |
// | number      | language writes it (3 -> "3", 0.5 -> "0.5", true -> "true"); undefined  |
// |             | and null: the empty text                                                |
#include "WebScriptValue.h"

#include <cstdint>
#include <string>

namespace hostkit::WebScriptConversion {

uint32_t ToUnsigned32(const WebScriptValue& value);
int32_t ToLong(const WebScriptValue& value);
inline int32_t ToInt(const WebScriptValue& value) { return ToLong(value); }
int64_t ToInt64(const WebScriptValue& value);
float ToFloat(const WebScriptValue& value);
double ToDouble(const WebScriptValue& value);
std::wstring ToWideText(const WebScriptValue& value);
std::wstring ToWideTextOrNumberText(const WebScriptValue& value);

// The saturating number rules of the table, for numbers the host computes itself.
uint32_t SaturateToUnsigned32(double number);
int32_t SaturateToInt32(double number);
int64_t SaturateToInt64(double number);
float SaturateToFloat(double number);

// Page text (UTF-16 units) to 32-bit characters in lenient mode: unpaired low surrogates
// pass through, a text that ends inside a surrogate pair does not convert (empty text).
std::wstring WideFromPageText(const std::u16string& text);

// The text form of a number as the page's language writes it ("NaN", "Infinity", "3",
// "0.1", "1e+21", "1.5e-7").
std::string PageNumberText(double number);

// Results back to the page: 32-bit characters as a text (UTF-8 in between, as the engine
// server's texts are handed over; characters beyond U+10FFFF become U+FFFD).
WebScriptValue PageTextFromWide(const std::wstring& text);

} // namespace hostkit::WebScriptConversion
