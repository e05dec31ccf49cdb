/*
 * Exercises the CRC-32 check of KrtObjectManager and its id and object libraries. In the file
 * tests a fixture writes a body and a four-byte trailer to a temporary folder, and CheckCRC32
 * either gives an open descriptor or 0. The manager holds that descriptor until CloseCurrentFile
 * or the next check. After a failure the reason shows in three places that must agree: the import
 * status, the log and the posted records. The library tests need no files, but a station and scene
 * must be selected before ids can be inserted.
 */
#include "import/KrtObjectManager.h"

#include "ImportTestSupport.h"
#include "KRTPlatform.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace KrtObjectManager_test {

using namespace quelm::test::import;
using quelm::test::ScopedCacheDir;

namespace {

// Nothing hands the log or the poster to the manager, yet the tests read its reports from them.
// The manager is declared last, so it is destroyed first, while the log, the poster and the folder
// still exist.
class KrtObjectManagerCheck : public ::testing::Test {
protected:
    std::wstring Write(const std::string& name, const std::string& bytes) {
        return WriteFile(m_cache.path() / name, bytes);
    }

    ScopedCacheDir m_cache;
    KRTError m_log;
    RecordingPoster m_poster;
    KrtObjectManager m_manager;
};

TEST_F(KrtObjectManagerCheck, FailuresAreLoggedPostedAndGiveZero) {
    // Fewer than four bytes cannot hold a trailer, so those files fail on size before any CRC is
    // compared. The last case appends one byte to a good file, which shifts the final four bytes
    // to three bytes of the real trailer and the 'x'.
    const struct {
        const char* name;
        std::string bytes;
        bool create;
        int code;
        int status;
    } cases[] = {
        {"missing", "", false, 107, KrtObjectManager::STATUS_CANNOT_OPEN},
        {"empty", "", true, 106, KrtObjectManager::STATUS_TOO_SMALL},
        {"three bytes", "abc", true, 106, KrtObjectManager::STATUS_TOO_SMALL},
        {"wrong trailer", "data\x01\x02\x03\x04", true, 104, KrtObjectManager::STATUS_CRC_MISMATCH},
        {"trailer of one byte more", WithTrailer("data") + "x", true, 104,
         KrtObjectManager::STATUS_CRC_MISMATCH},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = m_cache.path() / c.name;
        if (c.create)
            WriteFile(path, c.bytes);
        // The poster is shared by the cases, so it is emptied here to let the size check below
        // count the posts of one case.
        m_poster.records.clear();
        m_log.GetLastErrorID();
        EXPECT_EQ(m_manager.CheckCRC32(path.wstring()), 0) << c.name;
        EXPECT_EQ(m_manager.GetImportStatus(), c.status) << c.name;
        EXPECT_EQ(m_log.GetLastErrorID(), static_cast<unsigned int>(c.code)) << c.name;
        ASSERT_EQ(m_poster.records.size(), 1u) << c.name;
        EXPECT_EQ(m_poster.records[0].kind, 1u);
        EXPECT_EQ(m_poster.records[0].code, c.code);
        EXPECT_EQ(m_poster.records[0].text, path.wstring());
    }
}

TEST_F(KrtObjectManagerCheck, MatchingTrailerGivesTheDescriptorAtTheStart) {
    // Files written by Python around the 1024-byte reading pieces, and the 4-byte file whose
    // trailer is the CRC-32 of nothing (0).
    const std::string files = quelm::test::RunPython(
        "import struct, zlib\n"
        "for size in (0, 1, 1023, 1024, 1025, 3000):\n"
        "    body = bytes((i * 7 + 1) & 255 for i in range(size))\n"
        "    print((body + struct.pack('<I', zlib.crc32(body))).hex())\n");
    size_t at = 0;
    int checked = 0;
    // Python ends each printed line with a newline, so the last file is found too, and the search
    // after it gives npos.
    for (size_t end = files.find('\n'); end != std::string::npos; end = files.find('\n', at)) {
        const std::string file = quelm::test::FromHex(files.substr(at, end - at));
        at = end + 1;
        if (checked++ == 0) {
            ASSERT_EQ(file, std::string(4, '\0'));
        }
        const std::wstring path = Write("good", file);
        const int fd = m_manager.CheckCRC32(path);
        // Failure gives 0, and 1 and 2 are the other standard streams, so a real descriptor lies
        // above 2.
        ASSERT_GT(fd, 2) << file.size();
        EXPECT_EQ(m_manager.GetImportStatus(), KrtObjectManager::STATUS_CHECKED);
        char first = 0;
        // Checking reads the file to its end, so getting the first byte here shows that the
        // position was set back. For the all-zero file the returned count is the proof, since
        // first already starts at 0.
        EXPECT_EQ(KRTPlatform::ReadFile(fd, &first, 1), 1u);
        EXPECT_EQ(first, file[0]);
        m_manager.CloseCurrentFile();
    }
    // Without this count, empty output from Python would skip the loop and let the test pass.
    EXPECT_EQ(checked, 6);
    EXPECT_TRUE(m_poster.records.empty());
}

TEST_F(KrtObjectManagerCheck, AFileThatYieldsLessThanItsSizeFailsWithoutLooping) {
    // Files of the kernel's sysfs report a page as their size and yield a few bytes.
    const std::filesystem::path sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::error_code error;
    // On an error file_size gives the largest value, which passes the comparison, so the error
    // code has to be tested as well.
    if (std::filesystem::file_size(sysfs, error) <= 16 || error)
        GTEST_SKIP() << "no sysfs file larger than what it yields";
    EXPECT_EQ(m_manager.CheckCRC32(sysfs.wstring()), 0);
    EXPECT_EQ(m_manager.GetImportStatus(), KrtObjectManager::STATUS_CRC_MISMATCH);
}

TEST_F(KrtObjectManagerCheck, ANewCheckClosesTheDescriptorOfTheLastOne) {
    const std::wstring path = Write("good", WithTrailer("abc"));
    const int first = m_manager.CheckCRC32(path);
    ASSERT_GT(first, 2);
    // The first descriptor is left open on purpose. POSIX hands out the lowest free number, so
    // getting the same one again means the first was closed.
    const int second = m_manager.CheckCRC32(path);
    ASSERT_GT(second, 2);
    // The first descriptor was closed and could be handed out again.
    EXPECT_EQ(second, first);
    m_manager.CloseCurrentFile();
    // The second call has no open file left and must do no harm.
    m_manager.CloseCurrentFile();
}

TEST(KrtObjectManagerLibraries, IdTokenHashLibrariesByKey) {
    KrtObjectManager manager;
    // A fresh manager already answers with a library, so asking for an unknown key creates it. The
    // pointer is used until the end of the test and has to stay valid while key 8 is added.
    KRT_IdTokenHashInfoLibrary* station = manager.GetIdTokenHashInfoLib(7);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(manager.GetIdTokenHashInfoLib(7), station);
    EXPECT_NE(manager.GetIdTokenHashInfoLib(8), station);

    // Without a current library the insertions do nothing.
    manager.InsertIdTokenHashToMap(1, 7, 2);
    manager.InsertExternalIdTokenHashToMap(1, 5, 0, 2);

    manager.SetCurrentIdTokenHashLibrary(7, 100);
    EXPECT_EQ(station->GetCurrentSceneId(), 100u);
    manager.InsertIdTokenHashToMap(3, 13, 0x33);
    // An external entry is found by its second argument, here 100, and not by the 9 in front of
    // it.
    manager.InsertExternalIdTokenHashToMap(9, 100, 0, 0x99);
    EXPECT_EQ(station->FindObject(3, false)->hash, 0x33u);
    EXPECT_EQ(station->FindObject(100, true)->hash, 0x99u);

    manager.DeleteSceneTable(7, 100);
    EXPECT_FALSE(station->HasScene(100));
    // Unknown keys and scenes are left alone.
    manager.DeleteSceneTable(7, 100);
    manager.DeleteSceneTable(99, 1);
}

TEST(KrtObjectManagerLibraries, LocalAndGlobalObjectLibraries) {
    KrtObjectManager manager;
    auto local = KrtObjectManager::CreateNewLocalObjectLibrary();
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->empty());
    auto first = std::make_shared<KRT_ColorF>();
    auto second = std::make_shared<KRT_ColorF>();
    // The two kinds of library treat a duplicate key in opposite ways: the local one keeps the
    // first object, while the global one below replaces it with the last.
    KrtObjectManager::InsertIdAndObjectToLocalObjectLib(*local, 4, first);
    KrtObjectManager::InsertIdAndObjectToLocalObjectLib(*local, 4, second);
    EXPECT_EQ(KrtObjectManager::GetKrtObjectFromLocalObjectLibrary(*local, 4), first);
    EXPECT_EQ(KrtObjectManager::GetKrtObjectFromLocalObjectLibrary(*local, 5), nullptr);

    auto image = std::make_shared<KRT_Image>();
    auto other = std::make_shared<KRT_Image>();
    manager.InsertHashAndKrtObjectToGlobalObjectLib(0xAA, image);
    manager.InsertHashAndKrtObjectToGlobalObjectLib(0xAA, other);
    EXPECT_EQ(manager.GetGlobalObjectLibrary().at(0xAA), other);
}

TEST(KrtObjectManagerLibraries, NothingImportedKeepsTheVersionsAtZero) {
    KrtObjectManager manager;
    EXPECT_EQ(manager.GetLatestLoaded_fileVersion(), 0u);
    EXPECT_EQ(manager.GetLatestLoaded_requiredPlayerVersion(), 0u);
    EXPECT_EQ(manager.GetLatestLoaded_exporterVersion(), 0u);
    EXPECT_EQ(KrtObjectManager::STR_REQUEST_FULL_KRT_FILE, L"RequestFullKrtFile");
    EXPECT_EQ(KrtObjectManager::STR_REQUEST_NONE, L"RequestNone");
    EXPECT_EQ(KrtObjectManager::STR_IDX_CRC_ERROR, L"IdxCrc32Error");
}

} // namespace

} // namespace KrtObjectManager_test
