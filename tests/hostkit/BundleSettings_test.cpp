// Bundle settings from information lists that Python's plistlib writes.
#include "BundleSettings.h"
#include "HostPaths.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace BundleSettings_test {

namespace {

using hostkit::BundleSettings;

// An information list with the given Python dictionary literal, written by plistlib.
std::string InfoList(const std::string& dictionary) {
    // The dictionary is pasted into the script and evaluated there, so expressions such as 2**62
    // work. plistlib.dumps returns bytes, which is why they go to the binary buffer of stdout.
    return quelm::test::RunPython("import plistlib, sys\nsys.stdout.buffer.write(plistlib.dumps(" +
                                  dictionary + "))\n");
}

TEST(BundleSettings, FrameRateAndAntialiasingFollowTheirRanges) {
    struct Row {
        const char* dictionary;
        double interval;
        int32_t samples;
    };
    // Rates from 11 to 89 give an interval of 1 / rate, and 10 and 90 on either side fall back to
    // 0.015. Sample counts 1 and 3 become 2, and 8 becomes 4, while 0 and -1 stay as they are. The
    // value -2**62 is held at the smallest 32-bit integer; keeping just its low 32 bits would give
    // 0.
    const Row rows[] = {
        {"{'FrameRate': 10, 'Antialiasing': 3}", 0.015, 2},
        {"{'FrameRate': 11, 'Antialiasing': 1}", 1.0 / 11, 2},
        {"{'FrameRate': 60, 'Antialiasing': 4}", 1.0 / 60, 4},
        {"{'FrameRate': 89, 'Antialiasing': 8}", 1.0 / 89, 4},
        {"{'FrameRate': 90, 'Antialiasing': 0}", 0.015, 0},
        {"{'FrameRate': -60, 'Antialiasing': -1}", 0.015, -1},
        {"{'FrameRate': 2**62, 'Antialiasing': -2**62}", 0.015, INT32_MIN},
        {"{'FrameRate': '60', 'Antialiasing': '4'}", 0.015, 0}, // texts are not integers
        {"{'FrameRate': 60.0, 'Antialiasing': True}", 0.015, 0},
        {"{}", 0.015, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dictionary);
        const BundleSettings settings = BundleSettings::Parse(InfoList(row.dictionary));
        // A value of the wrong type or out of range costs only that setting: the list as a whole
        // still counts as readable.
        EXPECT_TRUE(settings.readable);
        EXPECT_DOUBLE_EQ(settings.frameInterval, row.interval);
        EXPECT_EQ(settings.sampleCount, row.samples);
    }
}

TEST(BundleSettings, VersionAndUpdateSwitch) {
    BundleSettings settings = BundleSettings::Parse(
        InfoList("{'CFBundleVersion': '1.5.8.0', 'EnableAutomaticChecks': True}"));
    EXPECT_EQ(settings.version, "1.5.8.0");
    EXPECT_TRUE(settings.automaticUpdateChecks);
    // The types are now the wrong way round: a number where the version text belongs, and an
    // integer 1 instead of a boolean. Neither is converted.
    settings = BundleSettings::Parse(InfoList("{'CFBundleVersion': 158, 'EnableAutomaticChecks': 1}"));
    EXPECT_FALSE(settings.version.has_value());
    EXPECT_FALSE(settings.automaticUpdateChecks);
}

TEST(BundleSettings, AnUnreadableListKeepsTheDefaults) {
    quelm::test::TempDir dir;
    // An empty file, XML that breaks off, text that is no XML, and well-formed XML with a foreign
    // root element.
    for (const std::string& text : {std::string(), std::string("<plist><dict><key>FrameRate"),
                                   std::string("not xml at all"), std::string("<other/>")}) {
        const std::string path = dir.str() + "/Info.plist";
        // The temporary stream closes at the end of the statement, so the text is fully written
        // before LoadFrom opens the file.
        std::ofstream(path, std::ios::binary) << text;
        const BundleSettings settings = BundleSettings::LoadFrom(path);
        EXPECT_FALSE(settings.readable) << text;
        EXPECT_DOUBLE_EQ(settings.frameInterval, 0.015);
        EXPECT_EQ(settings.sampleCount, 0);
        EXPECT_FALSE(settings.version.has_value());
        EXPECT_FALSE(settings.automaticUpdateChecks);
    }
    // A file that does not exist is reported in the same way as one that cannot be parsed.
    EXPECT_FALSE(BundleSettings::LoadFrom(dir.str() + "/missing.plist").readable);
}

TEST(BundleSettings, TheBundleFolderHoldsTheInformationList) {
    quelm::test::TempDir bundle;
    std::filesystem::create_directories(bundle.path() / "Contents");
    std::ofstream(bundle.path() / "Contents" / "Info.plist", std::ios::binary)
        << InfoList("{'FrameRate': 50, 'Antialiasing': 2, 'CFBundleVersion': '9.9'}");
    const char* previous = std::getenv("QUELM_BUNDLE_DIR");
    // Copied before setenv, which may invalidate the string getenv returned. Afterwards the old
    // pointer only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    setenv("QUELM_BUNDLE_DIR", bundle.str().c_str(), 1);
    EXPECT_EQ(hostkit::HostPaths::BundleInfoList(), bundle.str() + "/Contents/Info.plist");
    const BundleSettings settings = BundleSettings::Load();
    // The environment belongs to the whole process, so it is put back before the settings are
    // checked. A variable that was unset is removed again, not left empty.
    if (previous)
        setenv("QUELM_BUNDLE_DIR", saved.c_str(), 1);
    else
        unsetenv("QUELM_BUNDLE_DIR");
    // 1 / 50, a rate inside the accepted range and different from the default interval, which
    // shows that the file was really read.
    EXPECT_DOUBLE_EQ(settings.frameInterval, 0.02);
    EXPECT_EQ(settings.sampleCount, 2);
    EXPECT_EQ(settings.version, "9.9");
}

TEST(BundleSettings, TheBuiltBundleIsReadable) {
    // Reads the list the build produced instead of one written here, with the folder supplied as a
    // macro. The version expected below has to change along with the bundle's.
    const BundleSettings settings =
        BundleSettings::LoadFrom(std::string(QUELM_BUNDLE_BUILD_DIR) + "/Contents/Info.plist");
    EXPECT_TRUE(settings.readable);
    EXPECT_EQ(settings.version, "1.5.8.0");
}

} // namespace

} // namespace BundleSettings_test
