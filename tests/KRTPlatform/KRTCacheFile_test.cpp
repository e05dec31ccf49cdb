// The one way into the cache folder's files: only a regular file is opened, never through a
// link and never waiting on a FIFO; files written whole replace what held their name.
#include "KRTCacheFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace KRTCacheFile_test {

namespace {

namespace fs = std::filesystem;
using quelm::test::TempDir;

// A file that cannot be opened reads as an empty string, so the tests compare against contents
// that are not empty.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is in the file when the
// function returns.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The name of the one entry of folder.
std::string OnlyEntryName(const fs::path& folder) {
    // With several entries the last one visited would win, in no defined order. Call it only while
    // the folder holds a single entry; an empty folder gives an empty name.
    std::string name;
    for (const auto& item : fs::directory_iterator(folder))
        name = item.path().filename().string();
    return name;
}

// One way to occupy a name with something other than a regular file. plant creates entry, which
// must not exist yet, and may point it at outside, whose contents the tests then check.
struct Planted {
    const char* label;
    std::function<void(const fs::path& entry, const fs::path& outside)> plant;
};

const Planted kPlanted[] = {
    {"a link to a file", [](const fs::path& e, const fs::path& o) { fs::create_symlink(o, e); }},
    {"a link to a device", [](const fs::path& e, const fs::path&) {
         fs::create_symlink("/dev/zero", e);
     }},
    {"a dangling link", [](const fs::path& e, const fs::path& o) {
         // The target does not exist, so an open with O_CREAT that followed the link would create
         // it.
         fs::create_symlink(o.string() + ".none", e);
     }},
    {"a FIFO", [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); }},
    {"a folder", [](const fs::path& e, const fs::path&) { fs::create_directory(e); }},
};

} // namespace

TEST(KRTCacheFile, AnythingButARegularFileIsRefusedWithoutWaitingAndNothingIsWrittenThrough) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.label);
        const TempDir folder;
        const fs::path entry = folder.path() / "entry";
        const fs::path outside = folder.path() / "outside";
        WriteText(outside, "outside");
        planted.plant(entry, outside);
        // A plain open of a FIFO for reading only or writing only waits for the other end, so a
        // missing guard would hang the test here. O_TRUNC through the link to a file would empty
        // outside, which the check after the loop would show.
        for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT,
                                O_WRONLY | O_CREAT | O_TRUNC}) {
            EXPECT_FALSE(KRTCacheFile::Open(entry.string(), flags)) << flags;
        }
        EXPECT_EQ(ReadAll(outside), "outside");
    }
}

TEST(KRTCacheFile, ARegularFileOpensBlockingAndReadsWithinItsBound) {
    const TempDir folder;
    const fs::path path = folder.path() / "devicecap.xml";
    WriteText(path, "12345678");
    const KRTCacheFile::Descriptor file = KRTCacheFile::Open(path.string(), O_RDONLY);
    ASSERT_TRUE(file);
    // Whatever opening needs in order not to wait, the descriptor handed out must have O_NONBLOCK
    // clear.
    EXPECT_EQ(::fcntl(file.Get(), F_GETFL) & O_NONBLOCK, 0);
    // The bound is inclusive: 8 bytes fit a bound of 8, while a bound of 7 gives nullopt and not a
    // shortened text. Repeated calls on one descriptor each return the whole file, so a caller
    // need not rewind between them.
    EXPECT_EQ(KRTCacheFile::ReadBounded(file.Get(), 8), "12345678");
    EXPECT_EQ(KRTCacheFile::ReadBounded(file.Get(), 7), std::nullopt);
    EXPECT_EQ(KRTCacheFile::ReadBounded(file.Get(), 100), "12345678");
    EXPECT_EQ(KRTCacheFile::ReadBounded(file.Get(), 0), std::nullopt);

    // Longer than the first read, at and around the bound, and under a bound far above it.
    std::string longer;
    // Counting upwards gives "0,1,2," and so on, so a block that is lost, repeated or swapped
    // while reading in pieces changes the text.
    for (int i = 0; longer.size() < 100000; ++i)
        longer += std::to_string(i) + ",";
    WriteText(path, longer);
    const KRTCacheFile::Descriptor grown = KRTCacheFile::Open(path.string(), O_RDONLY);
    ASSERT_TRUE(grown);
    EXPECT_EQ(KRTCacheFile::ReadBounded(grown.Get(), longer.size()), longer);
    EXPECT_EQ(KRTCacheFile::ReadBounded(grown.Get(), longer.size() - 1), std::nullopt);
    EXPECT_EQ(KRTCacheFile::ReadBounded(grown.Get(), 4096), std::nullopt);
    EXPECT_EQ(KRTCacheFile::ReadBounded(grown.Get(), size_t{64} << 20), longer);
}

TEST(KRTCacheFile, ANewFileReplacesItsFileOnlyWhenCommittedAndSkipsAnythingElse) {
    const TempDir folder;
    // 255 bytes is the usual limit for a file name on Linux, so the unfinished file cannot simply
    // be this name with something appended.
    const fs::path entry = folder.path() / std::string(255, 'n');
    WriteText(entry, "earlier");
    {
        // Goes out of scope without a Commit. The old contents must survive the partial write, and
        // the count of names further down shows that the unfinished file went away with the
        // object.
        KRTCacheFile::NewFile dropped(entry.string());
        ASSERT_TRUE(dropped.IsOpen());
        ASSERT_TRUE(dropped.Write("half", 4));
        EXPECT_EQ(ReadAll(entry), "earlier");
    }
    KRTCacheFile::NewFile file(entry.string(), 0640);
    ASSERT_TRUE(file.Write("whole", 5));
    // Commit can hand over the descriptor of the finished file. It must be readable as well,
    // because ReadBounded is used on it below.
    KRTCacheFile::Descriptor kept;
    ASSERT_TRUE(file.Commit(&kept));
    EXPECT_EQ(ReadAll(entry), "whole");
    EXPECT_EQ(KRTCacheFile::ReadBounded(kept.Get(), 100), "whole");
    // 0640 is read and write for the owner, read for the group and nothing for others.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int names = 0;
    for (const auto& item : fs::directory_iterator(folder.path())) {
        (void)item;
        ++names;
    }
    EXPECT_EQ(names, 1) << "no .part file left";

    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.label);
        const TempDir other;
        const fs::path name = other.path() / "entry";
        const fs::path outside = other.path() / "outside";
        WriteText(outside, "outside");
        planted.plant(name, outside);
        // The refusal comes at construction, before any data is written, and Commit on such an
        // object just reports failure.
        KRTCacheFile::NewFile refused(name.string());
        EXPECT_FALSE(refused.IsOpen());
        EXPECT_FALSE(refused.Commit());
        EXPECT_EQ(ReadAll(outside), "outside");
        // symlink_status looks at the link itself. Following it would report the regular file
        // behind the first planted link and fail this check.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name)));
    }
}

TEST(KRTCacheFile, TwoNewFilesOfOneNameNeverShareAFileAndAFolderTakingTheNameFailsTheCommit) {
    const TempDir folder;
    const fs::path entry = folder.path() / "123.del";
    // Both writers are open at the same time for one name, so each needs an unfinished file of its
    // own. The later Commit decides what the name holds.
    KRTCacheFile::NewFile first(entry.string());
    KRTCacheFile::NewFile second(entry.string());
    ASSERT_TRUE(first.Write("first body", 10));
    ASSERT_TRUE(second.Write("second", 6));
    KRTCacheFile::Descriptor firstKept;
    ASSERT_TRUE(first.Commit(&firstKept));
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(ReadAll(entry), "second");
    // Replacing the name does not touch the file that held it: the first descriptor still reads
    // its own 10 bytes after the second commit.
    EXPECT_EQ(KRTCacheFile::ReadBounded(firstKept.Get(), 100), "first body");

    // A folder that takes the name while the file is written stays where it is.
    const fs::path taken = folder.path() / "taken";
    KRTCacheFile::NewFile blocked(taken.string());
    // The folder appears after construction, so the check made there cannot see it and Commit has
    // to fail.
    fs::create_directory(taken);
    ASSERT_TRUE(blocked.Write("x", 1));
    EXPECT_FALSE(blocked.Commit());
    EXPECT_TRUE(fs::is_directory(taken));
}

TEST(KRTCacheFile, UnfinishedNamesAreTheNewFilesOwn) {
    const TempDir folder;
    KRTCacheFile::NewFile file((folder.path() / "a.del").string());
    std::string name;
    for (const auto& item : fs::directory_iterator(folder.path()))
        name = item.path().filename().string();
    EXPECT_TRUE(KRTCacheFile::IsUnfinishedName(name)) << name;
    // The accepted form is a name, a dot, 16 lowercase hex digits and .part. The refused ones lack
    // the digits, end in .del, use capitals, have no name in front or are plain files.
    for (const char* other : {"a.del", "a.part", "a.0123456789abcdef.del", "x.0123456789ABCDEF.part",
                              ".part", "quelm_console.log"})
        EXPECT_FALSE(KRTCacheFile::IsUnfinishedName(other)) << other;
    EXPECT_TRUE(KRTCacheFile::IsUnfinishedName("a.del.0123456789abcdef.part"));
}

TEST(KRTCacheFile, AFileAnotherUserOwnsOrOthersMayWriteIsRefused) {
    const TempDir folder;
    const fs::path file = folder.path() / "quelm_cache.qmc";
    WriteText(file, "records");
    // The control case: the same file opens before its mode is changed, so the refusal below comes
    // from the mode alone.
    ASSERT_TRUE(KRTCacheFile::Open(file.string(), O_RDWR));
    ::chmod(file.c_str(), 0666);
    EXPECT_FALSE(KRTCacheFile::Open(file.string(), O_RDWR));
    // The temporary from the line above is already destroyed here, so errno has to outlast its
    // destructor.
    EXPECT_EQ(errno, EPERM);
    if (::geteuid() == 0) {
        // Root can make a file of another user (nobody's).
        ::chmod(file.c_str(), 0600);
        // The mode went back to 0600 first, so only the foreign owner is left as a reason for
        // EPERM.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(KRTCacheFile::Open(file.string(), O_RDWR | O_CREAT));
        EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(ReadAll(file), "records");
}

TEST(KRTCacheFile, AnUnfinishedFileIsRemovedOnlyWhenItsWriterIsGone) {
    const TempDir folder, elsewhere;
    const KRTCacheFile::Descriptor dir(::open(folder.str().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dir);
    KRTCacheFile::NewFile live((folder.path() / "a.del").string());
    ASSERT_TRUE(live.IsOpen());
    // Taken while the unfinished file is the only entry, as OnlyEntryName requires.
    const std::string liveName = OnlyEntryName(folder.path());
    EXPECT_FALSE(KRTCacheFile::RemoveAbandoned(dir.Get(), liveName)) << "its writer is at work";
    ASSERT_TRUE(live.Write("body", 4));
    // A successful commit shows that the refused removal left the unfinished file in place.
    ASSERT_TRUE(live.Commit());
    EXPECT_EQ(ReadAll(folder.path() / "a.del"), "body");

    // Has the form of an unfinished name but was written by plain means, so nobody holds a lock on
    // it. A killed writer leaves the same state, because the kernel drops flock locks when the
    // process ends.
    const std::string dead = "b.del.0123456789abcdef.part";
    WriteText(folder.path() / dead, "left by a killed writer");
    const std::string linked = "c.del.0123456789abcdef.part";
    WriteText(elsewhere.path() / "target", "outside");
    fs::create_symlink(elsewhere.path() / "target", folder.path() / linked);
    // For the link it is the link that must go; the file it points to lies in another folder and
    // is checked afterwards.
    for (const std::string& name : {dead, linked}) {
        EXPECT_TRUE(KRTCacheFile::RemoveAbandoned(dir.Get(), name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / name))) << name;
    }
    EXPECT_EQ(ReadAll(elsewhere.path() / "target"), "outside");
    // Names of other kinds are never touched.
    EXPECT_FALSE(KRTCacheFile::RemoveAbandoned(dir.Get(), "a.del"));
    EXPECT_TRUE(fs::exists(folder.path() / "a.del"));
}

TEST(KRTCacheFile, ANewFileHoldsItsLockUntilCommitted) {
    const TempDir folder;
    const KRTCacheFile::Descriptor dir(::open(folder.str().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dir);
    KRTCacheFile::NewFile file((folder.path() / "d.del").string());
    ASSERT_TRUE(file.IsOpen());
    // The writer's lock is on its own descriptor: a second open of the same name cannot
    // take it, which is what tells a clean-up the writer lives.
    const std::string name = OnlyEntryName(folder.path());
    // flock locks belong to the open file, not to the process, so this second open conflicts with
    // the writer even within one process.
    const KRTCacheFile::Descriptor other(::openat(dir.Get(), name.c_str(), O_RDONLY));
    ASSERT_TRUE(other);
    // LOCK_NB makes the attempt fail at once; without it the test would wait for a lock that this
    // same thread releases later.
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(file.Write("whole", 5));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(folder.path() / "d.del"), "whole");
}

} // namespace KRTCacheFile_test
