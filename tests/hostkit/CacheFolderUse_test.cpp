// Clearing the cache folder at start-up: by suffix only, no links followed, and never while
// another host uses the folder.
#include "CacheFolderUse.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include "KRTCacheFile.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace CacheFolderUse_test {

namespace {

namespace fs = std::filesystem;
using hostkit::CacheFolderUse;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(CacheFolderUse, NamesEndingInTheThreeSuffixes) {
    // The suffix must be the very end of the name and its case counts: ".krt" alone matches,
    // "a.KRT" and "a.krt.bak" do not. "krt" is shorter than a suffix, which a comparison stepping
    // back four characters has to allow for.
    const std::pair<const char*, bool> rows[] = {
        {"scene.krt", true}, {"scene.idx", true}, {"quelm_console.log", true}, {".krt", true},
        {"krt", false},      {"a.KRT", false},    {"quelm_cache.qmc", false}, {"a.krt.bak", false},
        {"", false},         {"a.lo", false},
    };
    for (const auto& [name, cleaned] : rows)
        EXPECT_EQ(CacheFolderUse::IsCleanedName(name), cleaned) << name;
}

TEST(CacheFolderUse, CleansBySuffixWithoutFollowingLinks) {
    quelm::test::TempDir cache, elsewhere;
    const fs::path dir = cache.path();
    for (const char* name : {"a.krt", "b.idx", "quelm_console.log", "quelm_cache.qmc", "ab", "x.KRT"})
        Touch(dir / name);
    // A directory stays even when its own name has a cleaned suffix, and so does the matching file
    // inside it.
    fs::create_directory(dir / "folder.krt");
    Touch(dir / "folder.krt" / "inner.krt");
    // Cleaning by suffix does not descend: clip.krt would match, but lies one level down.
    fs::create_directory(dir / "archives");
    Touch(dir / "archives" / "clip.krt");
    Touch(elsewhere.path() / "target.krt");
    fs::create_symlink(elsewhere.path() / "target.krt", dir / "link.krt");
    // The linked directory holds target.krt, so cleaning through this link would delete a file
    // outside the cache.
    fs::create_directory_symlink(elsewhere.path(), dir / "linked.log");

    CacheFolderUse use(cache.str());
    EXPECT_TRUE(use.IsInUse());
    EXPECT_TRUE(use.Cleaned());
    // Three plain files (a.krt, b.idx, quelm_console.log) and the two links themselves.
    EXPECT_EQ(use.DeletedCount(), 5u);
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // leftover link with a lost target as gone.
    for (const char* gone : {"a.krt", "b.idx", "quelm_console.log", "link.krt", "linked.log"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / gone))) << gone;
    for (const char* kept : {"quelm_cache.qmc", "ab", "x.KRT", "folder.krt/inner.krt", "archives/clip.krt"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_TRUE(fs::exists(elsewhere.path() / "target.krt"));
}

TEST(CacheFolderUse, ASecondUserLeavesTheFolderAlone) {
    quelm::test::TempDir cache;
    Touch(cache.path() / "old.krt");
    // Held by pointer so that this use can end in the middle of the block below, while the second
    // one goes on.
    auto first = std::make_unique<CacheFolderUse>(cache.str());
    ASSERT_TRUE(first->Cleaned());
    // Made after the first user's cleanup, so only a later cleanup could remove it.
    Touch(cache.path() / "downloading.krt");
    {
        CacheFolderUse second(cache.str());
        EXPECT_TRUE(second.IsInUse());
        EXPECT_FALSE(second.Cleaned());
        EXPECT_TRUE(fs::exists(cache.path() / "downloading.krt"));
        first.reset();
        // The second still uses the folder: a third does not clean either.
        CacheFolderUse third(cache.str());
        EXPECT_FALSE(third.Cleaned());
    }
    // The second and third ended with the block, so nobody else is registered and downloading.krt
    // now goes.
    CacheFolderUse alone(cache.str());
    EXPECT_TRUE(alone.Cleaned());
    EXPECT_FALSE(fs::exists(cache.path() / "downloading.krt"));
}

TEST(CacheFolderUse, UnfinishedFilesGoByTheirWritersLockAloneOrBesideAnotherUser) {
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone: the folder is cleaned first" : "beside another user");
        quelm::test::TempDir cache;
        const fs::path dir = cache.path();
        fs::create_directory(dir / "archives");
        // Empty in the first run. In the other it registers before the files below exist, so its
        // own start cannot be what removes them, and it lasts until the end of the pass.
        std::optional<CacheFolderUse> other;
        if (!alone) {
            ASSERT_TRUE(other.emplace(cache.str()).IsInUse());
        }
        // Names of unfinished files with no writer holding them, one in the folder itself and one
        // in archives, where cleaning by suffix does not reach.
        for (const fs::path& dead : {dir / "1.del.0123456789abcdef.part",
                                     dir / "archives" / "clip.bin.0123456789abcdef.part"})
            Touch(dead);
        // Has to outlive the checks below: its unfinished file is kept because the writer is still
        // there.
        KRTCacheFile::NewFile live((dir / "archives" / "clip.bin").string());
        ASSERT_TRUE(live.IsOpen());
        Touch(dir / "archives" / "clip.bin");
        Touch(dir / "old.krt");

        const CacheFolderUse second(cache.str());
        EXPECT_TRUE(second.IsInUse());
        EXPECT_EQ(second.Cleaned(), alone);
        // The two abandoned files go in both runs; old.krt is the third, deleted only when alone.
        EXPECT_EQ(second.DeletedCount(), alone ? 3u : 2u);
        EXPECT_FALSE(fs::exists(dir / "1.del.0123456789abcdef.part"));
        EXPECT_FALSE(fs::exists(dir / "archives" / "clip.bin.0123456789abcdef.part"));
        // The live file is counted rather than looked up because the test does not know its full
        // name. The finished clip.bin beside it does not count as unfinished.
        size_t unfinished = 0;
        for (const auto& item : fs::directory_iterator(dir / "archives"))
            unfinished += KRTCacheFile::IsUnfinishedName(item.path().filename().string());
        EXPECT_EQ(unfinished, 1u) << "the live writer's file stays";
        EXPECT_TRUE(fs::exists(dir / "archives" / "clip.bin"));
        EXPECT_EQ(fs::exists(dir / "old.krt"), !alone);
    }
}

// The use of the folder as another player registers it (a read lock on the first byte of the
// users lock); the descriptor (close it to let go).
int RegisterAsAnotherPlayer(const fs::path& cache) {
    const int fd = ::open((cache / "quelm.users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Zeroed because l_start has to be 0 and F_OFD_SETLK demands an l_pid of 0.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    // An open file description lock belongs to this descriptor, not to the process, so it
    // conflicts with locks taken through another open in the same process. That lets one test
    // process act as two players. The call fails at once rather than wait.
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(CacheFolderUse, AProcessStoppedInItsCleanupIsWaitedForWithinABoundAndOthersStillRegister) {
    // The locks of a process stopped in its cleanup: this one starts rather than wait for it,
    // without cleaning, and registered all the same, so that a start after the stopped one
    // has gone leaves this one's files.
    quelm::test::TempDir cache;
    Touch(cache.path() / "old.krt");
    const int cleanup =
        ::open((cache.path() / "quelm.cleanup").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(cleanup, 0);
    // flock also goes by the open file, so this holds out another open of quelm.cleanup in this
    // same process.
    ASSERT_EQ(::flock(cleanup, LOCK_EX), 0);
    const int users = RegisterAsAnotherPlayer(cache.path());
    ASSERT_GE(users, 0);
    // Runs on a thread of its own so that the test can time it and still release the locks if it
    // hangs.
    auto starting = std::async(std::launch::async,
                               [&] { return std::make_unique<CacheFolderUse>(cache.str()); });
    const bool ended = starting.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Must come before get and before the first ASSERT on the result: get waits for the start, and
    // so does the destructor of a future from std::async.
    for (const int fd : {cleanup, users})
        ::close(fd); // lets a waiting start go, so that the test ends either way
    const std::unique_ptr<CacheFolderUse> started = starting.get();
    ASSERT_TRUE(ended) << "the start waited on another process's lock";
    EXPECT_TRUE(started->IsInUse());
    EXPECT_FALSE(started->Cleaned());
    EXPECT_TRUE(fs::exists(cache.path() / "old.krt"));

    // A name the cleanup would take. With both descriptors closed, only the registration of
    // started can keep it from the later start.
    Touch(cache.path() / "started.log");
    const CacheFolderUse later(cache.str());
    EXPECT_FALSE(later.Cleaned());
    EXPECT_TRUE(fs::exists(cache.path() / "started.log"));
}

TEST(CacheFolderUse, OnlyAnAbsoluteExistingFolder) {
    quelm::test::TempDir cache;
    EXPECT_FALSE(CacheFolderUse("relative/folder").IsInUse());
    EXPECT_FALSE(CacheFolderUse("").IsInUse());
    EXPECT_FALSE(CacheFolderUse(cache.str() + "/missing").IsInUse());
    // The link leads to a folder that exists and is absolute, so only its being a link can be the
    // reason for the refusal.
    fs::create_directory_symlink(cache.path(), cache.path() / "link");
    EXPECT_FALSE(CacheFolderUse(cache.str() + "/link").IsInUse());
}

} // namespace

} // namespace CacheFolderUse_test
