#pragma once
// The settings the plug-in view reads from its bundle's information list (an XML property
// list, "Contents/Info.plist" in the bundle folder):
//
// | key                     | type    | setting                                              |
// |-------------------------|---------|------------------------------------------------------|
// | "FrameRate"             | integer | 11 to 89: frame interval 1 / FrameRate s; else 0.015 |
// | "Antialiasing"          | integer | 1 to 3: 2 samples, 4 and more: 4, 0 and below: as is |
// | "CFBundleVersion"       | string  | the version the page method GetVersion answers       |
// | "EnableAutomaticChecks" | boolean | ask the update checker to check                      |
//
// A list that cannot be read, a missing key or a value of another type leaves that setting
// at its default (0.015 s, 0 samples, no version, no checks).
#include <cstdint>
#include <optional>
#include <string>

namespace hostkit {

struct BundleSettings {
    static constexpr double kDefaultFrameInterval = 0.015;

    double frameInterval = kDefaultFrameInterval; // seconds
    int32_t sampleCount = 0;
    std::optional<std::string> version;
    bool automaticUpdateChecks = false;
    bool readable = false; // the information list was read

    // The installed bundle's settings (HostPaths::BundleInfoList).
    static BundleSettings Load();
    static BundleSettings LoadFrom(const std::string& infoListPath);
    static BundleSettings Parse(const std::string& infoListText);

    static double FrameIntervalFor(int64_t frameRate);
    static int32_t SampleCountFor(int64_t antialiasing);
};

} // namespace hostkit
