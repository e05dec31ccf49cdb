/*
 * Turns a property list's XML into host settings. Load hands the bundle's list path to LoadFrom,
 * which reads the file up to a size limit and passes the text to Parse; Parse walks the top
 * dictionary and maps the numbers it finds. Failures are not reported: an unusable file or
 * document gives default-constructed settings, and a value of the wrong type leaves its field as
 * it was.
 */
#include "BundleSettings.h"

#include "HostPaths.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

namespace hostkit {

namespace {

// Larger lists are not an information list.
constexpr std::streamsize kLargestInfoList = 1 << 20;

// The whole text must be one decimal number: " +60 " gives 60, as blanks and a plus sign, which
// from_chars rejects, are removed first. "60.0", blank text and numbers beyond 64 bits give
// nullopt.
std::optional<int64_t> IntegerOf(const pugi::xml_node& value) {
    if (std::string(value.name()) != "integer")
        return std::nullopt;
    std::string text = value.child_value();
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    int64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

} // namespace

// A rate of 50 gives 0.02 seconds; 10 and 90 already fall back to the default, and zero never
// reaches the division.
double BundleSettings::FrameIntervalFor(int64_t frameRate) {
    if (frameRate >= 11 && frameRate <= 89)
        return 1.0 / static_cast<double>(frameRate);
    return kDefaultFrameInterval;
}

// 1 to 3 become 2, and 4 or more become 4. Zero and negative values pass through, raised to the
// lowest 32-bit value so that the cast cannot change them.
int32_t BundleSettings::SampleCountFor(int64_t antialiasing) {
    if (antialiasing >= 4)
        return 4;
    if (antialiasing >= 1)
        return 2;
    return static_cast<int32_t>(std::max<int64_t>(antialiasing, std::numeric_limits<int32_t>::min()));
}

BundleSettings BundleSettings::Parse(const std::string& text) {
    BundleSettings settings;
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return settings;
    const pugi::xml_node dictionary = document.child("plist").child("dict");
    if (!dictionary)
        return settings;
    // Set once a dictionary is found, even if no key in it is known or valid.
    settings.readable = true;
    // A dictionary alternates <key> elements and their values.
    for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
        const std::string name = key.child_value();
        // pugixml's default parsing drops blank text and comments, so the next node is the value
        // element.
        const pugi::xml_node value = key.next_sibling();
        if (!value)
            break;
        const std::string type = value.name();
        if (name == "FrameRate") {
            if (const auto rate = IntegerOf(value))
                settings.frameInterval = FrameIntervalFor(*rate);
        } else if (name == "Antialiasing") {
            if (const auto antialiasing = IntegerOf(value))
                settings.sampleCount = SampleCountFor(*antialiasing);
        } else if (name == "CFBundleVersion") {
            if (type == "string")
                settings.version = value.child_value();
        } else if (name == "EnableAutomaticChecks") {
            if (type == "true" || type == "false")
                settings.automaticUpdateChecks = type == "true";
        }
    }
    return settings;
}

BundleSettings BundleSettings::LoadFrom(const std::string& path) {
    if (path.empty())
        return BundleSettings();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return BundleSettings();
    // The extra byte reveals an oversized file: 1048576 bytes are accepted, 1048577 are refused.
    std::string text(static_cast<size_t>(kLargestInfoList) + 1, '\0');
    file.read(text.data(), kLargestInfoList + 1);
    if (file.gcount() > kLargestInfoList)
        return BundleSettings();
    text.resize(static_cast<size_t>(file.gcount()));
    return Parse(text);
}

BundleSettings BundleSettings::Load() { return LoadFrom(HostPaths::BundleInfoList()); }

} // namespace hostkit
