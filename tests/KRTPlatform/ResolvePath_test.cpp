/*
 * Checks how ResolvePath sorts a source string into URL kinds, local files and nothing, and what
 * it stores as the resolved name. The fixture puts a file and a folder into the cache directory
 * and one file into a separate directory, so relative and absolute names can be told apart.
 * Resolve runs one lookup with a preset output, which makes an untouched output visible.
 */
#include "KRTPlatform.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace ResolvePath_test {

namespace {

using namespace KRTPlatform;

const std::wstring UNCHANGED = L"(unchanged)";

struct Resolved {
    int result;
    std::wstring out;
};

Resolved Resolve(const std::wstring& source) {
    Resolved resolved{-1, UNCHANGED};
    resolved.result = ResolvePath(source, resolved.out);
    return resolved;
}

class ResolvePathTest : public testing::Test {
protected:
    ResolvePathTest() {
        std::ofstream(m_cache.path() / "scene.krt") << "x";
        std::filesystem::create_directory(m_cache.path() / "folder");
        std::ofstream(m_other.path() / "clip.mov") << "x";
    }

    // Joining with an empty name ends the directory in a separator, so an empty name gives the
    // directory itself with its trailing slash.
    std::wstring Cache(const wchar_t* name) const { return (m_cache.path() / "").wstring() + name; }
    std::wstring Other(const wchar_t* name) const { return (m_other.path() / "").wstring() + name; }

    quelm::test::ScopedCacheDir m_cache;
    quelm::test::TempDir m_other;
};

TEST_F(ResolvePathTest, ClassifiesByTheFirstMatchingRule) {
    const std::wstring clip = Other(L"clip.mov");
    struct Case {
        std::wstring source;
        int result;
        std::wstring out;
    };
    const Case cases[] = {
        {L"http://host/f", RESOLVED_HTTP, L"host/f"},
        {L"ftp://host/f", RESOLVED_FTP, L"host/f"},
        {L"mms://host/live", RESOLVED_STREAM, L"host/live"},
        {L"http://", RESOLVED_HTTP, L""},
        // Only the exact prefixes count.
        {L"https://host/f", RESOLVED_NOTHING, UNCHANGED},
        {L"HTTP://host/f", RESOLVED_NOTHING, UNCHANGED},
        {L"file:///tmp", RESOLVED_LOCAL_FILE, L"/tmp"},
        {L"file://" + clip, RESOLVED_LOCAL_FILE, clip},
        {L"file:/" + clip, RESOLVED_LOCAL_FILE, clip}, // file://tmp/... keeps the slash
        {L"file:///no/such/file", RESOLVED_NOTHING, L"/no/such/file"},
        {clip, RESOLVED_LOCAL_FILE, clip},
        {Other(L""), RESOLVED_LOCAL_FILE, Other(L"")},
        {L"scene.krt", RESOLVED_LOCAL_FILE, Cache(L"scene.krt")},
        {L"folder", RESOLVED_LOCAL_FILE, Cache(L"folder")},
        {L"missing.krt", RESOLVED_NOTHING, UNCHANGED},
        {Other(L"missing.mov"), RESOLVED_NOTHING, UNCHANGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source);
        const Resolved resolved = Resolve(c.source);
        EXPECT_EQ(resolved.result, c.result);
        EXPECT_EQ(resolved.out, c.out);
    }
}

TEST_F(ResolvePathTest, PathsTheSystemCannotTakeDoNotExist) {
    std::wstring withNul = Other(L"clip.mov");
    withNul += L'\0';
    withNul += L"junk";
    EXPECT_EQ(Resolve(withNul).result, RESOLVED_NOTHING);
    EXPECT_EQ(Resolve(withNul).out, UNCHANGED);

    const Resolved fileUrl = Resolve(L"file://" + withNul);
    EXPECT_EQ(fileUrl.result, RESOLVED_NOTHING);
    EXPECT_EQ(fileUrl.out, withNul);

    std::wstring trailingNul = Other(L"clip.mov");
    trailingNul += L'\0';
    EXPECT_EQ(Resolve(trailingNul).result, RESOLVED_NOTHING);

    // A lone surrogate has no UTF-8 form, so no system path matches this name.
    EXPECT_EQ(Resolve(L"scene\xD800.krt").result, RESOLVED_NOTHING);
}

// Unsets a variable while it lives.
class ScopedUnset {
public:
    explicit ScopedUnset(const char* name) : m_name(name) {
        // The value is copied first, since the pointer from getenv need not survive the unsetenv.
        if (const char* value = std::getenv(name))
            m_previous = value;
        ::unsetenv(name);
    }
    ~ScopedUnset() {
        // Empty m_previous means the variable did not exist, and then it stays unset.
        if (m_previous)
            ::setenv(m_name, m_previous->c_str(), 1);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; string literals do.
    const char* m_name;
    std::optional<std::string> m_previous;
};

TEST_F(ResolvePathTest, WithoutCacheFolderRelativeNamesAreNotFound) {
    ScopedUnset own("QUELM_CACHE_DIR"), xdg("XDG_CACHE_HOME"), home("HOME");
    EXPECT_EQ(Resolve(L"scene.krt").result, RESOLVED_NOTHING);
    EXPECT_EQ(Resolve(L"scene.krt").out, UNCHANGED);
    // An absolute path needs no cache folder and still resolves.
    EXPECT_EQ(Resolve(Other(L"clip.mov")).result, RESOLVED_LOCAL_FILE);
}

} // namespace

} // namespace ResolvePath_test
