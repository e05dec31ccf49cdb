// A folder of the cache trimmed to a number of files and bytes: the oldest files of the kind
// go first, the file named to stay always stays, and nothing else in the folder is touched.
#include "KRTFolderBudget.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace KRTFolderBudget_test {

namespace {

namespace fs = std::filesystem;

// The test looks at the end of the name alone, so a folder or a link called something.del passes
// it as well. Telling those apart from plain files is left to Trim.
bool EndsInDel(std::string_view name) {
    return name.ends_with(".del");
}

class FolderBudgetTest : public ::testing::Test {
protected:
    // A file of size bytes, modified age seconds before the others' reference time.
    void Write(const std::string& name, size_t size, int age) {
        const fs::path path = m_folder.path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // time has to be set after that, as a later write would move it to the present.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        fs::last_write_time(path, m_now - std::chrono::seconds(age));
    }

    // Folders and links are listed too, and the set sorts the names, so a comparison does not
    // depend on the order in which the directory is read.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    KRTFolderBudget::Removed Trim(const std::string& keep, uint64_t files, uint64_t bytes) {
        return KRTFolderBudget::Trim(m_folder.str(), EndsInDel, keep, {files, bytes});
    }

    quelm::test::TempDir m_folder;
    // Taken once per test, so ages compare exactly: a file of age 40 is ten seconds older than one
    // of age 30, however long the writing took.
    const fs::file_time_type m_now = fs::file_time_type::clock::now();
};

TEST_F(FolderBudgetTest, TheOldestFilesOfTheKindGoUntilTheRestFit) {
    struct Case {
        const char* name;
        uint64_t files;
        uint64_t bytes;
        // What must remain and what Trim must report. With room for 700 bytes, the 1000 present
        // drop to 900 without a.del and to 700 without b.del. That fits exactly, so two files and
        // 300 bytes are gone.
        std::set<std::string> left;
        KRTFolderBudget::Removed removed;
    };
    // a.del (oldest, 100 bytes), b.del (200), c.del (300), d.del (newest, 400); d stays.
    const Case cases[] = {
        {"within both bounds", 4, 1000, {"a.del", "b.del", "c.del", "d.del"}, {0, 0}},
        {"one file too many", 3, 1000, {"b.del", "c.del", "d.del"}, {1, 100}},
        {"one byte too many", 4, 999, {"b.del", "c.del", "d.del"}, {1, 100}},
        {"bytes for the two newest", 10, 700, {"c.del", "d.del"}, {2, 300}},
        {"room for one file", 1, 1000, {"d.del"}, {3, 600}},
        {"the kept file alone is past the bytes", 10, 10, {"d.del"}, {3, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Names() returns a finished copy, so removing files does not disturb the loop. Each case
        // starts from an empty folder.
        for (const std::string& name : Names())
            fs::remove(m_folder.path() / name);
        Write("a.del", 100, 40);
        Write("b.del", 200, 30);
        Write("c.del", 300, 20);
        Write("d.del", 400, 10);
        const KRTFolderBudget::Removed removed = Trim("d.del", c.files, c.bytes);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(removed.files, c.removed.files);
        EXPECT_EQ(removed.bytes, c.removed.bytes);
    }
}

TEST_F(FolderBudgetTest, TheKeptFileStaysWhateverItsAge) {
    Write("old.del", 10, 50);
    Write("new.del", 10, 1);
    // By age old.del would go first. With room for one file, new.del has to go in its place.
    Trim("old.del", 1, 1000);
    EXPECT_EQ(Names(), (std::set<std::string>{"old.del"}));
}

TEST_F(FolderBudgetTest, OtherNamesLinksAndFoldersAreNeitherCountedNorRemoved) {
    Write("a.del", 100, 40);
    Write("b.del", 100, 30);
    Write("quelm_cache.qmc", 5000, 50);
    fs::create_directory(m_folder.path() / "folder.del");
    quelm::test::TempDir outside;
    std::ofstream(outside.path() / "target.del") << "outside";
    fs::create_symlink(outside.path() / "target.del", m_folder.path() / "link.del");

    // Of the four entries ending in .del only two are plain files. One of them is over the bound,
    // and b.del is kept, so a.del goes.
    Trim("b.del", 1, 1000);
    EXPECT_EQ(Names(), (std::set<std::string>{"b.del", "quelm_cache.qmc", "folder.del", "link.del"}));
    EXPECT_TRUE(fs::exists(outside.path() / "target.del"));
}

TEST_F(FolderBudgetTest, AFolderReachedThroughALinkIsLeftAlone) {
    Write("a.del", 100, 40);
    Write("b.del", 100, 30);
    quelm::test::TempDir elsewhere;
    const fs::path link = elsewhere.path() / "link";
    fs::create_directory_symlink(m_folder.path(), link);
    // The folder behind the link holds two files against a bound of one, so a.del would be removed
    // if the link were followed.
    const KRTFolderBudget::Removed removed =
        KRTFolderBudget::Trim(link.string(), EndsInDel, "b.del", {1, 1000});
    EXPECT_EQ(removed.files, 0u);
    EXPECT_EQ(Names(), (std::set<std::string>{"a.del", "b.del"}));
}

} // namespace

} // namespace KRTFolderBudget_test
