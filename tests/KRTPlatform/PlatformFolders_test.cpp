/*
 * Checks how the cache folder and the bundle folder are chosen from environment variables, and
 * from the program's own location when no bundle variable applies. The cache folder is looked for
 * in QUELM_CACHE_DIR, XDG_CACHE_HOME and HOME, in that order, is created for the owner alone if
 * missing, and comes back with a trailing slash; an empty result means there is none. The bundle
 * folder comes back without outer slashes. Since the environment belongs to the whole process, the
 * fixture saves, clears and restores the variables around each test.
 */
#include "KRTPlatform.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace PlatformFolders_test {

namespace {

using namespace KRTPlatform;

const char* const VARIABLES[] = {"QUELM_CACHE_DIR", "XDG_CACHE_HOME", "HOME", "QUELM_BUNDLE_DIR"};

mode_t PermissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Every test starts with the folder variables unset and gets them back afterwards.
class PlatformFolders : public testing::Test {
protected:
    PlatformFolders() {
        for (const char* name : VARIABLES) {
            // The value is copied into the map before unsetenv, because a pointer from getenv may
            // not survive a change to the environment.
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            ::unsetenv(name);
        }
    }
    ~PlatformFolders() override {
        for (const char* name : VARIABLES) {
            auto saved = m_saved.find(name);
            // A name missing from the map was unset before, which is not the same as being set to
            // an empty text, so it is unset again.
            if (saved != m_saved.end())
                ::setenv(name, saved->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    static void Set(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
    }
    std::string Under(const std::string& relative) const { return m_dir.str() + "/" + relative; }

    quelm::test::TempDir m_dir;
    std::map<std::string, std::string> m_saved;
};

TEST_F(PlatformFolders, CacheFolderComesFromTheFirstUsableVariable) {
    struct Case {
        const char* name;
        std::optional<std::string> own, xdg, home; // relative to the temporary folder
        const char* expected;                      // likewise; nullptr: no cache folder
    };
    const Case cases[] = {
        {"own wins", "own", "xdg", "home", "own/"},
        {"own with trailing slash", "own/", std::nullopt, std::nullopt, "own/"},
        {"xdg", std::nullopt, "xdg", "home", "xdg/Quelm/"},
        {"home", std::nullopt, std::nullopt, "home", "home/.cache/Quelm/"},
        {"nested own", "a/b/c", std::nullopt, std::nullopt, "a/b/c/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so variables left by the case before would otherwise decide
        // this one.
        for (const char* name : VARIABLES)
            ::unsetenv(name);
        if (c.own)
            Set("QUELM_CACHE_DIR", Under(*c.own));
        if (c.xdg)
            Set("XDG_CACHE_HOME", Under(*c.xdg));
        if (c.home)
            Set("HOME", Under(*c.home));
        const std::string expected = Under(c.expected);
        EXPECT_EQ(GetDefaultWorkingDirectory(), std::filesystem::path(expected).wstring());
        EXPECT_TRUE(std::filesystem::is_directory(expected));
        // The path ends in a slash, so in the check below the first parent_path only strips the
        // slash and the second goes up a level: "xdg/Quelm/" becomes "xdg/Quelm" and then "xdg".
        EXPECT_EQ(PermissionsOf(expected), 0700u);
        // Folders made on the way are private as well.
        EXPECT_EQ(PermissionsOf(std::filesystem::path(expected).parent_path().parent_path()),
                  0700u);
    }
}

TEST_F(PlatformFolders, EmptyOrRelativeVariablesAreSkipped) {
    Set("QUELM_CACHE_DIR", "");
    Set("XDG_CACHE_HOME", "relative/cache");
    Set("HOME", Under("home"));
    EXPECT_EQ(GetDefaultWorkingDirectory(),
              std::filesystem::path(Under("home/.cache/Quelm/")).wstring());
    // The relative path was not created under the current directory before HOME was taken.
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(PlatformFolders, NoCacheFolderGivesEmptyAndWritesNothing) {
    EXPECT_EQ(GetDefaultWorkingDirectory(), L"");

    std::ofstream(Under("file")) << "x";
    // Nothing can be created below a regular file, and a regular file at the path itself is no
    // folder either. Both give an empty result and leave the file in place.
    Set("QUELM_CACHE_DIR", Under("file/cache"));
    EXPECT_EQ(GetDefaultWorkingDirectory(), L"");
    Set("QUELM_CACHE_DIR", Under("file"));
    EXPECT_EQ(GetDefaultWorkingDirectory(), L"");
    EXPECT_TRUE(std::filesystem::is_regular_file(Under("file")));
}

TEST_F(PlatformFolders, ExistingCacheFolderKeepsItsPermissions) {
    std::filesystem::create_directory(Under("shared"));
    ::chmod(Under("shared").c_str(), 0755);
    // The 0700 applies only to folders created by the call; one that already exists is used as it
    // is.
    Set("QUELM_CACHE_DIR", Under("shared"));
    EXPECT_EQ(GetDefaultWorkingDirectory(), std::filesystem::path(Under("shared/")).wstring());
    EXPECT_EQ(PermissionsOf(Under("shared")), 0755u);
}

TEST_F(PlatformFolders, CreateDirMakesTheCacheFolderPrivate) {
    // The variable ends in a slash and the path given to CreateDir does not, so the two must be
    // recognised as the same folder regardless.
    Set("QUELM_CACHE_DIR", Under("cache/"));
    // With no mask, the difference between 0700 and 0755 below can come only from CreateDir.
    const mode_t previous = ::umask(0);
    EXPECT_TRUE(CreateDir(std::filesystem::path(Under("cache")).wstring().c_str()));
    EXPECT_TRUE(CreateDir(std::filesystem::path(Under("other")).wstring().c_str()));
    ::umask(previous);
    EXPECT_EQ(PermissionsOf(Under("cache")), 0700u);
    EXPECT_EQ(PermissionsOf(Under("other")), 0755u);
}

TEST_F(PlatformFolders, BundleFolderFromVariableWithoutOuterSlashes) {
    Set("QUELM_BUNDLE_DIR", "/opt/quelm/quelm.bundle/");
    // The leading slash is gone too, so the result is relative to the root folder.
    EXPECT_EQ(GetApplicationDirectory(), L"opt/quelm/quelm.bundle");

    // No fixed buffer: a long path comes back whole.
    std::string longPath = "/";
    std::wstring expected;
    // Each round adds 9 bytes but 8 wide characters, as the accented letter takes two bytes in
    // UTF-8. From 1 byte the loop stops after 67 rounds at 604.
    while (longPath.size() < 600) {
        longPath += "folder\xc3\xa9/";
        expected += L"folder\u00e9/";
    }
    expected.pop_back();
    Set("QUELM_BUNDLE_DIR", longPath);
    EXPECT_EQ(GetApplicationDirectory(), expected);
}

TEST_F(PlatformFolders, BundleFolderDefaultsToTheOneNextToTheProgram) {
    // On Linux this link names the running program, whatever the current directory is.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::wstring expected =
        (program.parent_path() / "quelm.bundle").relative_path().wstring();
    EXPECT_EQ(GetApplicationDirectory(), expected);

    // A relative value is ignored, so the default next to the program applies again.
    Set("QUELM_BUNDLE_DIR", "relative/bundle");
    EXPECT_EQ(GetApplicationDirectory(), expected);
    EXPECT_NE(expected.front(), L'/');
}

} // namespace

} // namespace PlatformFolders_test
