#pragma once
// The creation arguments of a plug-in view: the embedding tag's attributes and whether the
// view sits in a page (the plug-in container that lets it call the page).
//
// Attribute names are case-insensitive in a page, so they are kept in lower case, the form
// the view asks for ("width", "height", "id", "channel", "server", "file"); values are UTF-8
// texts, kept as written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit {

class PlugInArguments {
public:
    void SetAttribute(std::string_view name, std::string value);
    bool HasAttribute(std::string_view name) const;
    // The value, or nullopt when the tag has no such attribute.
    std::optional<std::string> Attribute(std::string_view name) const;
    // The value read by its leading integer (see LeadingInteger); 0 when missing.
    int32_t IntegerValue(std::string_view name) const;
    const std::map<std::string, std::string>& Attributes() const { return m_attributes; }

    void SetHasPlugInContainer(bool has) { m_hasContainer = has; }
    bool HasPlugInContainer() const { return m_hasContainer; }

    // The integer a text starts with: leading white space skipped, an optional sign, then
    // decimal digits up to the first other character ("100%" gives 100); saturated to
    // -2147483648 .. 2147483647; 0 when the text does not start with a number.
    static int32_t LeadingInteger(std::string_view text);

private:
    std::map<std::string, std::string> m_attributes;
    bool m_hasContainer = true;
};

} // namespace hostkit
