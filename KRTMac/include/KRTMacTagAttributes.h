#pragma once
// The embedding tag's attributes of a view, by lower-case name, and whether the view sits in
// a page (a plug-in container through which it can call the page).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class KRTMacTagAttributes {
public:
    virtual ~KRTMacTagAttributes() = default;
    virtual std::optional<std::string> Attribute(std::string_view name) const = 0;
    // The value read by its leading integer ("100%" gives 100); 0 when missing.
    virtual int32_t IntegerValue(std::string_view name) const = 0;
    virtual bool HasPlugInContainer() const = 0;
};
