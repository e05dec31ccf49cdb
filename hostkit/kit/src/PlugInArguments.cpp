/*
 * Holds a plug-in tag's attributes and reads them as text or integers. Names are lowercased both
 * when stored and when looked up, so ASCII case does not matter and a later value replaces an
 * earlier one of the same name.
 */
#include "PlugInArguments.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace hostkit {

namespace {

// Changes only A to Z, whatever the locale; other bytes stay as they are.
std::string LowerCase(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace

void PlugInArguments::SetAttribute(std::string_view name, std::string value) {
    m_attributes[LowerCase(name)] = std::move(value);
}

bool PlugInArguments::HasAttribute(std::string_view name) const {
    return m_attributes.count(LowerCase(name)) != 0;
}

std::optional<std::string> PlugInArguments::Attribute(std::string_view name) const {
    const auto found = m_attributes.find(LowerCase(name));
    if (found == m_attributes.end())
        return std::nullopt;
    return found->second;
}

int32_t PlugInArguments::IntegerValue(std::string_view name) const {
    const auto value = Attribute(name);
    // A missing attribute and one without leading digits both read as 0; HasAttribute tells them
    // apart.
    return value ? LeadingInteger(*value) : 0;
}

// Reads optional whitespace, a sign and digits, and ignores the rest: "640px" gives 640, "-12.5"
// gives -12 and "px" gives 0.
int32_t PlugInArguments::LeadingInteger(std::string_view text) {
    size_t i = 0;
    // The cast matters because isspace is undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr int64_t kBeyond = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), kBeyond);
    const int64_t value = negative ? -magnitude : magnitude;
    // Only positive values can be too large: "4000000000" stops at 2147483648 and is returned as
    // 2147483647.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value); // -kBeyond is exactly the lowest int32
}

} // namespace hostkit
