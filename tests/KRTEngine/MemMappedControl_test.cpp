/*
 * Tests MemMappedControl, which maps a file into memory, against real files in a temporary folder.
 * Each test creates a mapping first, since resizing and saving fail without one, then works on it
 * by offset and compares the mapped bytes with expected ones or with the file on disk. The mapped
 * length and the file length are checked separately because a long file can be mapped in part. The
 * last tests cover paths that cannot be mapped and names already taken by something other than a
 * regular file.
 */
#include "import/MemMappedControl.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sys/stat.h>
#include <vector>

namespace MemMappedControl_test {

namespace {

namespace fs = std::filesystem;

// The order of the members matters: path is built from dir, and control is destroyed before dir,
// so the mapping ends before its folder goes.
struct ControlFile {
    quelm::test::TempDir dir;
    fs::path path = dir.path() / "quelm_cache.qmc";
    MemMappedControl control;
};

// Copies a range out of the mapping so that it can be compared as a vector. The range must lie
// inside the mapped length.
std::vector<uint8_t> Bytes(const MemMappedControl& control, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes(length);
    control.CopyDataToPtr(bytes.data(), offset, length);
    return bytes;
}

TEST(MemMappedControl, MapsANewFileAtTheSizeWithRealBlocks) {
    ControlFile f;
    // 10000 is no multiple of a 4096-byte page, so the checks below also show that the length is
    // kept as asked and not rounded up.
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 10000));
    EXPECT_TRUE(f.control.IsMapped());
    EXPECT_EQ(f.control.GetMappedLength(), 10000u);
    EXPECT_EQ(fs::file_size(f.path), 10000u);
    EXPECT_EQ(fs::status(f.path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Every byte is backed by the disk, not a hole.
    struct stat status {};
    ASSERT_EQ(::stat(f.path.c_str(), &status), 0);
    // st_blocks counts units of 512 bytes, so 10000 bytes need at least 20 of them; a file with
    // holes would report fewer.
    EXPECT_GE(uint64_t(status.st_blocks) * 512, 10000u);
    f.control.CloseMemMappedFile();
    EXPECT_FALSE(f.control.IsMapped());
    EXPECT_EQ(f.control.GetMappedLength(), 0u);
}

TEST(MemMappedControl, ALongerFileKeepsItsLengthOnlyWhenAsked) {
    ControlFile f;
    std::vector<char> data(20000, 'q');
    std::ofstream(f.path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 8192));
    EXPECT_EQ(f.control.GetMappedLength(), 8192u);
    // The third argument caps how much of a longer file is mapped. Of 20000 bytes, a cap of 16384
    // gives 16384 and a cap of 40000 gives the whole 20000, while leaving it out gives the 8192
    // asked for.
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 8192, 16384));
    EXPECT_EQ(f.control.GetMappedLength(), 16384u);
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 8192, 40000));
    EXPECT_EQ(f.control.GetMappedLength(), 20000u);
    EXPECT_EQ(Bytes(f.control, 19999, 1)[0], 'q');
    EXPECT_EQ(fs::file_size(f.path), 20000u);
}

TEST(MemMappedControl, CopiesMovesAndSwapsInsideTheMapping) {
    ControlFile f;
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 4096));
    std::vector<uint8_t> ramp(100);
    std::iota(ramp.begin(), ramp.end(), uint8_t{0});
    // Each ramp byte equals its index, so offset 1050 must hold 50 and any shift in a copy shows.
    f.control.WriteDataToMapped(ramp.data(), 1000, ramp.size());
    EXPECT_EQ(Bytes(f.control, 1000, 100), ramp);
    EXPECT_EQ(*f.control.GetConstDataPointer(1050), 50);

    // Overlapping move down by 10.
    f.control.MoveData(990, 1000, 100);
    EXPECT_EQ(Bytes(f.control, 990, 100), ramp);

    std::vector<uint8_t> ones(100, 1);
    f.control.WriteDataToMapped(ones.data(), 2000, ones.size());
    f.control.SwapData(990, 2000, 100);
    EXPECT_EQ(Bytes(f.control, 990, 100), ones);
    EXPECT_EQ(Bytes(f.control, 2000, 100), ramp);

    // What is written to the mapping reaches the file.
    EXPECT_TRUE(f.control.ForceSaveAllDataToFile());
    std::ifstream in(f.path, std::ios::binary);
    in.seekg(2000);
    std::vector<char> onDisk(100);
    in.read(onDisk.data(), 100);
    EXPECT_EQ(std::vector<uint8_t>(onDisk.begin(), onDisk.end()), ramp);
}

TEST(MemMappedControl, GrowingKeepsTheDataAndDoublingStopsAtTheMaximum) {
    ControlFile f;
    ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 4096));
    const std::vector<uint8_t> mark = {7, 7, 7};
    // The mark fills the last three bytes of the old mapping, right at the edge where the growth
    // begins.
    f.control.WriteDataToMapped(mark.data(), 4093, 3);
    ASSERT_TRUE(f.control.ResizeMemMapped(6000));
    EXPECT_EQ(f.control.GetMappedLength(), 6000u);
    EXPECT_EQ(Bytes(f.control, 4093, 3), mark);
    EXPECT_EQ(Bytes(f.control, 5999, 1)[0], 0);
    EXPECT_TRUE(f.control.ResizeMemMapped(5000)); // never shrinks
    EXPECT_EQ(f.control.GetMappedLength(), 6000u);
    // Twice 6000 would be 12000, so the maximum of 10000 wins; from there 20000 fits under 100000.
    ASSERT_TRUE(f.control.DoubleMemMappedSize(10000));
    EXPECT_EQ(f.control.GetMappedLength(), 10000u);
    ASSERT_TRUE(f.control.DoubleMemMappedSize(100000));
    EXPECT_EQ(f.control.GetMappedLength(), 20000u);
    EXPECT_EQ(fs::file_size(f.path), 20000u);
}

TEST(MemMappedControl, PathsThatCannotBeMappedFail) {
    ControlFile f;
    EXPECT_FALSE(f.control.CreateMemMappedFile(L"", 4096));
    // As a C string this path would end at the null character and name a valid file, so it has to
    // be refused and not cut short.
    EXPECT_FALSE(f.control.CreateMemMappedFile(f.path.wstring() + std::wstring(1, L'\0'), 4096));
    EXPECT_FALSE(f.control.CreateMemMappedFile((f.dir.path() / "missing" / "x").wstring(), 4096));
    EXPECT_FALSE(f.control.CreateMemMappedFile(f.path.wstring(), 0));
    EXPECT_FALSE(f.control.IsMapped());
    EXPECT_FALSE(f.control.ResizeMemMapped(8192));
    EXPECT_FALSE(f.control.ForceSaveAllDataToFile());
}

TEST(MemMappedControl, AnEntryPlantedUnderTheNameLeavesAPrivateFileAndStays) {
    // A link, a FIFO or a folder under the record cache's name is no file of this process:
    // the records go to a private file, as when another process holds the file.
    const char* kinds[] = {"a link", "a FIFO", "a folder"};
    for (const char* kind : kinds) {
        ControlFile f;
        const fs::path target = f.dir.path() / "outside";
        std::ofstream(target) << "outside";
        // Comparing pointers is enough, since kind is copied from this same array.
        if (kind == kinds[0])
            fs::create_symlink(target, f.path);
        else if (kind == kinds[1])
            ASSERT_EQ(::mkfifo(f.path.c_str(), 0600), 0);
        else
            fs::create_directory(f.path);
        // symlink_status looks at the entry itself, where status would follow the link and report
        // its target.
        const fs::file_type type = fs::symlink_status(f.path).type();
        ASSERT_TRUE(f.control.CreateMemMappedFile(f.path.wstring(), 4096)) << kind;
        EXPECT_TRUE(f.control.IsPrivate()) << kind;
        EXPECT_NE(f.control.GetPrivateNotice().find(L"is not a file of this user's"),
                  std::wstring::npos) << kind;
        EXPECT_EQ(fs::symlink_status(f.path).type(), type) << kind;
        // Still 7 bytes, the length of the text, so the link was not followed and its target not
        // stretched to 4096.
        EXPECT_EQ(fs::file_size(target), 7u) << kind;
    }
}

} // namespace

} // namespace MemMappedControl_test
