#pragma once
// A value as the page's script hands it over or gets it back: undefined, null, a boolean, a
// number (a double, as in the page's language) or a text (UTF-16 units, as the page holds
// them; unpaired surrogates may occur and are kept).
#include <string>
#include <string_view>
#include <variant>

namespace hostkit {

class WebScriptValue {
public:
    enum class Kind { Undefined, Null, Boolean, Number, Text };

    WebScriptValue() = default; // undefined
    static WebScriptValue Undefined() { return WebScriptValue(); }
    static WebScriptValue Null();
    static WebScriptValue Boolean(bool value);
    static WebScriptValue Number(double value);
    static WebScriptValue Text(std::u16string value);
    // UTF-8 text; bytes that are not UTF-8 become U+FFFD.
    static WebScriptValue TextFromUtf8(std::string_view utf8);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool IsUndefined() const { return kind() == Kind::Undefined; }
    bool IsNull() const { return kind() == Kind::Null; }
    bool IsBoolean() const { return kind() == Kind::Boolean; }
    bool IsNumber() const { return kind() == Kind::Number; }
    bool IsText() const { return kind() == Kind::Text; }

    // The held value; the kind must match (a programming error otherwise).
    bool AsBoolean() const;
    double AsNumber() const;
    const std::u16string& AsText() const;

    // UTF-8 of a text; unpaired surrogates become U+FFFD. Empty for other kinds.
    std::string TextAsUtf8() const;

    bool operator==(const WebScriptValue& other) const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    std::variant<std::monostate, NullTag, bool, double, std::u16string> m_value;
};

} // namespace hostkit
