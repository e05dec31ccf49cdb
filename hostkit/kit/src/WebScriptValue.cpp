/*
 * Builds, reads and compares page values, held in a variant whose active alternative tells the
 * kind. The factories make a default value and then set the alternative; the As accessors do not
 * convert, so callers test the kind first.
 */
#include "WebScriptValue.h"

#include "KRTAssert.h"
#include "PageText.h"

namespace hostkit {

WebScriptValue WebScriptValue::Null() {
    WebScriptValue value;
    value.m_value = NullTag{};
    return value;
}

WebScriptValue WebScriptValue::Boolean(bool flag) {
    WebScriptValue value;
    value.m_value = flag;
    return value;
}

WebScriptValue WebScriptValue::Number(double number) {
    WebScriptValue value;
    value.m_value = number;
    return value;
}

WebScriptValue WebScriptValue::Text(std::u16string text) {
    WebScriptValue value;
    value.m_value = std::move(text);
    return value;
}

WebScriptValue WebScriptValue::TextFromUtf8(std::string_view utf8) {
    return Text(PageText::Utf16FromUtf8(utf8));
}

bool WebScriptValue::AsBoolean() const {
    KRT_ASSERT(IsBoolean());
    return std::get<bool>(m_value);
}

double WebScriptValue::AsNumber() const {
    KRT_ASSERT(IsNumber());
    return std::get<double>(m_value);
}

const std::u16string& WebScriptValue::AsText() const {
    KRT_ASSERT(IsText());
    return std::get<std::u16string>(m_value);
}

// Unlike AsText this accepts the other kinds too and gives them an empty string.
std::string WebScriptValue::TextAsUtf8() const {
    return IsText() ? PageText::Utf8FromUtf16(AsText()) : std::string();
}

// Kinds must match as well as contents: the number 1 differs from true, and a NaN number differs
// even from itself.
bool WebScriptValue::operator==(const WebScriptValue& other) const {
    return m_value == other.m_value;
}

} // namespace hostkit
