/*
 * Runs package files through ImportKRTFile and checks what they leave behind. A test builds
 * records with Bytes, wraps them with Package or WithTrailer, and hands the text to the fixture's
 * Import, which writes it to scene.krt and imports it. The outcome is then read from several
 * sides: the return code, the import status, the log id, the posted records, the payloads in the
 * store and the id entries in the station's library. Several tests repeat the same records plain
 * and compressed, and purge the store between rounds so that a round cannot pass on what the
 * previous one stored.
 */
#include "import/KrtObjectManager.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace KrtObjectManagerImport_test {

using namespace quelm::test::import;
using quelm::test::RunPython;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t kStation = 4;
// The scene id handed to the import. It differs from the ids the SCENE records carry (15 and 4),
// so finding an entry under 600 shows that the scene is registered under the caller's id.
constexpr uint32_t kScene = 600;

// Fills the payload from the position and the seed, so a shifted, cut or mixed up payload does not
// compare equal by luck. With seed 'a' (97) the bytes run 97, 110, 123 and so on. The pattern
// repeats after 256 bytes, and two different seeds differ at every position.
std::string Payload(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 13);
    return bytes;
}

class KrtObjectManagerImport : public ::testing::Test {
protected:
    // Returns the raw result code, so refused files go through here as well. The path stays in
    // m_path because a posted record is later compared with it.
    int Import(const std::string& package, uint32_t sceneId = kScene) {
        m_path = m_env.Write("scene.krt", package);
        return m_env.manager().ImportKRTFile(m_path, kStation, sceneId);
    }
    // A miss returns the text "<absent>" and leaves kind untouched, so kind means something only
    // after a hit. On a hit the bytes are copied into the string by size, zeros included, and
    // outlive the record they came from.
    std::string Stored(uint32_t hash, uint16_t& kind) {
        KrtPackageReturn record;
        if (!m_env.store().GetKrtContent(record, hash))
            return "<absent>";
        kind = record.kind;
        return std::string(reinterpret_cast<const char*>(record.data.get()), record.size);
    }
    KRT_IdTokenHashInfoLibrary& Library() {
        return *m_env.manager().GetIdTokenHashInfoLib(kStation);
    }

    ImportEnvironment m_env;
    // Collects what the import posts: a successful import is expected to add nothing, and a
    // failing one exactly one record with its code.
    RecordingPoster m_poster;
    std::wstring m_path;
};

// Records of several kinds and sizes, the scene record, and a record of size 0.
Bytes SampleRecords() {
    // The sizes are chosen to cross read boundaries: 300000 is above 262144 and 70000 above 65536,
    // the two sizes that the test of the read pieces brackets. The small records before and after
    // them show that reading resumes at the right byte.
    Bytes records;
    records.record(COLOR_F, 11, 0xC011, Payload(40, 'a'));
    records.record(IMAGE, 12, 0x1A6E, Payload(300000, 'b'));
    records.record(GEOMETRY_FGL, 13, 0x6E0, Payload(70000, 'c'));
    records.record(TEXTURE_F, 14, 0x7E7, "");
    records.record(SCENE, 15, 0x5CE, Payload(6, 'd'));
    return records;
}

// Both encodings must end in the same store and the same library, so the checks in the loop make
// no difference between them.
TEST_F(KrtObjectManagerImport, PlainAndCompressedPackagesImportEveryRecord) {
    for (bool compressed : {false, true}) {
        // Without the purge the compressed round would find the payloads of the plain round and
        // pass even if it stored nothing.
        m_env.store().PurgeMemMappedFile();
        EXPECT_EQ(Import(Package(SampleRecords(), compressed)), KrtObjectManager::IMPORT_DONE)
            << compressed;
        EXPECT_EQ(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_IMPORTED);
        EXPECT_EQ(m_env.manager().GetLatestLoaded_fileVersion(), 0x01020304u);
        EXPECT_EQ(m_env.manager().GetLatestLoaded_requiredPlayerVersion(), kPlayerVersion);
        uint16_t kind = 0;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure,
        // here up to 300000 bytes each.
        EXPECT_TRUE(Stored(0xC011, kind) == Payload(40, 'a'));
        EXPECT_EQ(kind, COLOR_F);
        EXPECT_TRUE(Stored(0x1A6E, kind) == Payload(300000, 'b'));
        EXPECT_TRUE(Stored(0x6E0, kind) == Payload(70000, 'c'));
        EXPECT_TRUE(Stored(0x5CE, kind) == Payload(6, 'd'));
        EXPECT_EQ(kind, SCENE);
        // A record of size 0 is registered and never stored.
        EXPECT_EQ(Stored(0x7E7, kind), "<absent>");

        KRT_IdTokenHashInfoLibrary& library = Library();
        EXPECT_EQ(library.GetCurrentSceneId(), kScene);
        EXPECT_EQ(library.FindObject(11, false)->token, COLOR_F);
        EXPECT_EQ(library.FindObject(12, false)->hash, 0x1A6Eu);
        EXPECT_EQ(library.FindObject(14, false)->token, TEXTURE_F);
        // The scene record is not an object: its own id 15 finds nothing, and it is reached
        // through the scene id given to the import, with true as the second argument.
        EXPECT_FALSE(library.FindObject(15, false));
        EXPECT_EQ(library.FindObject(kScene, true)->hash, 0x5CEu);
        EXPECT_TRUE(m_poster.records.empty());
    }
}

// Records stored already are replaced; the others go straight into the store.
TEST_F(KrtObjectManagerImport, APackageImportedAgainReplacesItsRecords) {
    // The second package mixes the cases: record 12 is cached and shrinks from 300000 to 200000
    // bytes, 13 is new, and 11 is cached and keeps its size with other bytes. A replacement
    // therefore comes both before and after a fresh record.
    Bytes first;
    first.record(IMAGE, 12, 0x1A6E, Payload(300000, 'b'));
    first.record(COLOR_F, 11, 0xC011, Payload(40, 'a'));
    ASSERT_EQ(Import(Package(first, false)), KrtObjectManager::IMPORT_DONE);
    Bytes second;
    second.record(IMAGE, 12, 0x1A6E, Payload(200000, 'x'));
    second.record(GEOMETRY_FGL, 13, 0x6E0, Payload(70000, 'c'));
    second.record(COLOR_F, 11, 0xC011, Payload(40, 'y'));
    ASSERT_EQ(Import(Package(second, false)), KrtObjectManager::IMPORT_DONE);
    uint16_t kind = 0;
    EXPECT_TRUE(Stored(0x1A6E, kind) == Payload(200000, 'x'));
    EXPECT_TRUE(Stored(0x6E0, kind) == Payload(70000, 'c'));
    EXPECT_TRUE(Stored(0xC011, kind) == Payload(40, 'y'));
    // Two hashes from the first package plus one new one make three. A replaced record that stayed
    // behind next to its successor would make it four or five.
    EXPECT_EQ(m_env.store().GetAllPackageDetail().size(), 3u);
}

// Payloads on either side of the sizes the file is read in, each read back byte for byte.
TEST_F(KrtObjectManagerImport, PayloadsOfEverySizeAroundTheReadPiecesArriveWhole) {
    // One below, at and one above 65536 and 262144, plus the smallest payload, and 700001, which
    // is two pieces of 262144 and 175713 bytes more. Packed one behind another, the records also
    // start at uneven offsets.
    const uint32_t sizes[] = {1, 65535, 65536, 65537, 262143, 262144, 262145, 700001};
    Bytes records;
    // The hash serves as the id and the payload seed too. Cast to char, 0x100 to 0x107 become the
    // seeds 0 to 7, so the eight payloads differ in content as well as in length. The second loop
    // has to count the same way to rebuild them.
    uint32_t hash = 0x100;
    for (const uint32_t size : sizes) {
        records.record(IMAGE, hash, hash, Payload(size, static_cast<char>(hash)));
        ++hash;
    }
    ASSERT_EQ(Import(Package(records)), KrtObjectManager::IMPORT_DONE);
    hash = 0x100;
    for (const uint32_t size : sizes) {
        uint16_t kind = 0;
        EXPECT_TRUE(Stored(hash, kind) == Payload(size, static_cast<char>(hash))) << size;
        EXPECT_EQ(Library().FindObject(hash, false)->hash, hash) << size;
        ++hash;
    }
    EXPECT_TRUE(m_env.store().IsSound());
}

// Nothing of a package becomes visible before its trailer has matched: a wrong one leaves
// the store exactly as it was, whatever was read before the end.
TEST_F(KrtObjectManagerImport, AWrongTrailerLeavesTheStoreAsItWas) {
    Bytes earlier;
    earlier.record(COLOR_F, 1, 0x11, Payload(5000, 'a'));
    ASSERT_EQ(Import(Package(earlier)), KrtObjectManager::IMPORT_DONE);
    // Taken after the first import and before any failing one; the loop compares the store with
    // this snapshot after each refused file.
    const auto before = m_env.store().GetAllPackageDetail();
    const uint32_t freeBefore = m_env.store().GetFreeTotal();

    Bytes records;
    records.record(IMAGE, 2, 0x12, Payload(400000, 'b'));
    records.record(GEOMETRY_FGL, 3, 0x13, Payload(90000, 'c'));
    records.record(SCENE, 4, 0x14, Payload(10, 'd'));
    const std::string good = Package(records);
    std::string lastByte = good;
    // The trailer is the last four bytes, so size - 5 is the last byte of content. One file has
    // changed content under the old trailer, the other has unchanged content under a changed
    // trailer, and both must fail alike.
    lastByte[good.size() - 5] ^= 1;
    std::string trailer = good;
    trailer[good.size() - 1] ^= 0x80;
    for (const std::string* file : {&lastByte, &trailer}) {
        m_poster.records.clear();
        m_env.log().GetLastErrorID();
        EXPECT_EQ(Import(*file), KrtObjectManager::IMPORT_TRAILER_FAILED);
        EXPECT_EQ(m_env.log().GetLastErrorID(), 104u);
        ASSERT_EQ(m_poster.records.size(), 1u);
        EXPECT_EQ(m_poster.records[0].code, 104);
        EXPECT_EQ(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_CRC_MISMATCH);
        const auto after = m_env.store().GetAllPackageDetail();
        ASSERT_EQ(after.size(), before.size());
        // The offset is compared along with the hash, so a record that was moved or written anew
        // would show even though its hash is the same.
        EXPECT_EQ(after[0].offset, before[0].offset);
        EXPECT_EQ(after[0].header.hash, before[0].header.hash);
        EXPECT_EQ(m_env.store().GetFreeTotal(), freeBefore);
        EXPECT_FALSE(Library().FindObject(2, false));
        // The earlier package had no scene record, so there may be no scene entry here. Either way
        // it must not carry 0x14, the hash from the refused package.
        const auto scene = Library().FindObject(kScene, true);
        EXPECT_TRUE(!scene || scene->hash != 0x14u);
    }
    // The unaltered bytes import, which shows that the flipped bits alone caused the failures and
    // that a refused import does not stand in the way of the next.
    EXPECT_EQ(Import(good), KrtObjectManager::IMPORT_DONE);
    uint16_t kind = 0;
    EXPECT_TRUE(Stored(0x12, kind) == Payload(400000, 'b'));
    EXPECT_TRUE(Stored(0x11, kind) == Payload(5000, 'a'));
    EXPECT_EQ(Library().FindObject(kScene, true)->hash, 0x14u);
}

// A record met late that is cached already: what was read before it is given back and the
// package still imports whole, the cached record replaced.
TEST_F(KrtObjectManagerImport, ACachedRecordAfterLargeOnesStillReplacesIt) {
    Bytes first;
    first.record(COLOR_F, 1, 0x11, Payload(40, 'a'));
    ASSERT_EQ(Import(Package(first)), KrtObjectManager::IMPORT_DONE);
    Bytes second;
    // 800000 bytes of new records come before the cached one, so the import is well under way when
    // it meets a hash that it has to replace.
    second.record(IMAGE, 2, 0x12, Payload(500000, 'b'));
    second.record(IMAGE, 3, 0x13, Payload(300000, 'c'));
    second.record(COLOR_F, 1, 0x11, Payload(40, 'z'));
    ASSERT_EQ(Import(Package(second)), KrtObjectManager::IMPORT_DONE);
    uint16_t kind = 0;
    EXPECT_TRUE(Stored(0x11, kind) == Payload(40, 'z'));
    EXPECT_TRUE(Stored(0x12, kind) == Payload(500000, 'b'));
    EXPECT_TRUE(Stored(0x13, kind) == Payload(300000, 'c'));
    EXPECT_EQ(m_env.store().GetAllPackageDetail().size(), 3u);
    EXPECT_TRUE(m_env.store().IsSound());
}

TEST_F(KrtObjectManagerImport, RequiredPlayerVersion) {
    // The limit is inclusive: 0x15080000 still imports, and the next higher value, tried below, is
    // refused.
    EXPECT_EQ(Import(Package(SampleRecords(), false, 0x15080000)), KrtObjectManager::IMPORT_DONE);

    // The message is read from standard output, so console output has to be on and the capture
    // running before the import starts.
    m_env.log().SetConsoleOutput(true);
    CaptureStdout();
    EXPECT_EQ(Import(Package(SampleRecords(), false, 0x15080001)),
              KrtObjectManager::IMPORT_NEWER_PLAYER);
    const std::string output = GetCapturedStdout();
    // The required version 0x15080001 appears in the message as 1.5.8.1.
    EXPECT_NE(output.find("Quelm version : 1.5.8.1 is required."), std::string::npos) << output;
    // One record for two imports: the accepted package above posted nothing.
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 109);
    EXPECT_EQ(m_poster.records[0].text, m_path);
    // The first import of this test ended as STATUS_IMPORTED, so the refused one has to move the
    // status away from it.
    EXPECT_NE(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_IMPORTED);
}

TEST_F(KrtObjectManagerImport, RefusedFiles) {
    Bytes notPackage;
    // Four characters and five numbers make 24 bytes, the length of a package head, so this file
    // is refused for its first four bytes and not for being short.
    notPackage.raw("KRTX").u32(0).u32(0).u32(0).u32(0).u32(0);
    // The first two files carry a matching trailer and are refused for their head. The third has a
    // whole head but four wrong trailer bytes. The last has three bytes, fewer than a trailer
    // needs, and gets the same result as a wrong trailer but its own log id.
    const struct {
        const char* name;
        std::string file;
        int result;
        unsigned int log;
    } cases[] = {
        {"not a package", WithTrailer(notPackage.str()), KrtObjectManager::IMPORT_NOT_PACKAGE, 108},
        {"header cut short", WithTrailer("KRTV\x01"), KrtObjectManager::IMPORT_NOT_PACKAGE, 108},
        {"trailer wrong", PackageHead().str() + "abcd", KrtObjectManager::IMPORT_TRAILER_FAILED, 104},
        {"too small", "abc", KrtObjectManager::IMPORT_TRAILER_FAILED, 106},
    };
    for (const auto& c : cases) {
        m_env.log().GetLastErrorID();
        EXPECT_EQ(Import(c.file), c.result) << c.name;
        EXPECT_EQ(m_env.log().GetLastErrorID(), c.log) << c.name;
        EXPECT_NE(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_IMPORTED) << c.name;
    }
}

TEST_F(KrtObjectManagerImport, APackageOf335544320BytesIsTooLarge) {
    // A sparse file of zeros whose trailer Python computes; nothing of it is written to disk.
    const std::filesystem::path path = m_env.folder() / "large.krt";
    // The checksum covers everything but the last four bytes. It is carried from piece to piece of
    // 1 << 20 bytes, so Python never holds the whole 320 MiB, and it is packed little-endian as
    // the file stores it. With a matching trailer the file cannot be refused for its checksum.
    const std::string trailer = RunPython(
        "import sys, struct, zlib\n"
        "crc, left, zero = 0, 335544320 - 4, bytes(1 << 20)\n"
        "while left:\n"
        "    n = min(left, len(zero))\n"
        "    crc = zlib.crc32(zero[:n], crc)\n"
        "    left -= n\n"
        "sys.stdout.buffer.write(struct.pack('<I', crc))\n");
    ASSERT_EQ(trailer.size(), 4u);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing the last four bytes at their offset makes the file exactly 335544320 bytes long; the
    // gap before them reads as zeros.
    ASSERT_EQ(::pwrite(fd, trailer.data(), 4, 335544320 - 4), 4);
    ::close(fd);
    const uint32_t mapped = m_env.store().GetTotalMapSize();
    // The file starts with zeros and so is no package either. The result IMPORT_TOO_LARGE shows
    // that the size is judged before the head.
    EXPECT_EQ(m_env.manager().ImportKRTFile(path.wstring(), kStation, kScene),
              KrtObjectManager::IMPORT_TOO_LARGE);
    EXPECT_EQ(m_env.store().GetTotalMapSize(), mapped);
}

TEST_F(KrtObjectManagerImport, ADamagedBlockFailsTheImportWith114) {
    // Two blocks: the first holds a whole record and the start of the second; the second's
    // compressed bytes are damaged (its trailer recomputed, so only the block is wrong).
    Bytes records;
    // The payloads have to be large enough to spill into a second block. If the block size or
    // these sizes change, the offsets computed below may no longer hit what they are meant to hit.
    records.record(COLOR_F, 21, 0xAAA1, Payload(80000, 'e'));
    records.record(COLOR_F, 22, 0xAAA2, Payload(80000, 'f'));
    std::string file = Package(records, true);
    // Bytes 24 to 26, right behind the head, hold the length of the first block, low byte first,
    // and adding it to 24 gives the start of the second. Bytes 10 27 00 would mean 0x2710 = 10000
    // and a second block at 10024. The casts to uint8_t matter: a negative char would be sign
    // extended and spoil the sum.
    const size_t secondBlock = 24 + (static_cast<uint8_t>(file[24]) | (static_cast<uint8_t>(file[25]) << 8) |
                                     (static_cast<uint8_t>(file[26]) << 16));
    // Makes sure that the second block exists and that the bytes changed below end before the
    // trailer.
    ASSERT_LT(secondBlock + 40, file.size() - 4);
    // Leaves the first 12 bytes of the block alone and changes the 28 after them. Since 0x5A is
    // not zero, each of those bytes really differs afterwards.
    for (size_t i = secondBlock + 12; i < secondBlock + 40; ++i)
        file[i] = static_cast<char>(file[i] ^ 0x5A);
    // The old trailer is cut off first, since WithTrailer appends a new one.
    file = WithTrailer(file.substr(0, file.size() - 4));

    m_env.log().GetLastErrorID();
    // The trailer matches, so the import gets as far as the blocks and fails in the middle. Unlike
    // after a wrong trailer, records already completed are in the store by then.
    EXPECT_EQ(Import(file), KrtObjectManager::IMPORT_NOT_PACKAGE);
    EXPECT_EQ(m_env.log().GetLastErrorID(), 114u);
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 114);
    EXPECT_NE(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_IMPORTED);
    // What was stored before the damage stays.
    uint16_t kind = 0;
    EXPECT_TRUE(Stored(0xAAA1, kind) == Payload(80000, 'e'));
    EXPECT_EQ(Stored(0xAAA2, kind), "<absent>");

    // The bytes the failed import left decoded are not read as records of the next one.
    Bytes next;
    next.record(COLOR_F, 31, 0xBBB1, Payload(10, 'g'));
    EXPECT_EQ(Import(Package(next, true)), KrtObjectManager::IMPORT_DONE);
    EXPECT_TRUE(Stored(0xBBB1, kind) == Payload(10, 'g'));
    // Record 22 began in the intact first block but was never completed, so it must not have an
    // entry.
    EXPECT_FALSE(Library().FindObject(22, false));
}

TEST_F(KrtObjectManagerImport, MalformedRecordsStopTheImport) {
    Bytes cut;
    cut.record(COLOR_F, 1, 0x11, Payload(10, 'a'));
    // The head declares 50 bytes and only 20 follow.
    cut.u16(COLOR_F).u32(2).u32(0x12).u32(50).raw(Payload(20, 'b'));
    Bytes head;
    head.record(COLOR_F, 1, 0x11, Payload(10, 'a'));
    // A record head is 14 bytes: kind 2, id 4, hash 4 and size 4. This one stops after 6, before
    // the hash.
    head.u16(COLOR_F).u32(2);
    Bytes oneByte;
    oneByte.record(COLOR_F, 1, 0x11, Payload(10, 'a'));
    // A single byte is not even enough for the kind, so the end of the records must be met exactly
    // and not just nearly.
    oneByte.u8(7);
    // Package computes the trailer over the malformed records, so the checksum matches and the
    // failure comes from reading the records. The log id depends on the encoding: 101 for plain
    // packages, 114 for compressed ones.
    const struct {
        const char* name;
        std::string file;
        unsigned int log;
    } cases[] = {
        {"payload beyond the trailer", Package(cut), 101},
        {"head cut short", Package(head), 101},
        {"one stray byte", Package(oneByte), 101},
        {"compressed payload cut short", Package(cut, true), 114},
        {"compressed head cut short", Package(head, true), 114},
    };
    for (const auto& c : cases) {
        m_env.store().PurgeMemMappedFile();
        m_env.log().GetLastErrorID();
        EXPECT_LT(Import(c.file), 0) << c.name;
        EXPECT_EQ(m_env.log().GetLastErrorID(), c.log) << c.name;
        EXPECT_NE(m_env.manager().GetImportStatus(), KrtObjectManager::STATUS_IMPORTED) << c.name;
        uint16_t kind = 0;
        // The whole record in front of the malformed one is stored and stays, although the import
        // as a whole fails.
        EXPECT_TRUE(Stored(0x11, kind) == Payload(10, 'a')) << c.name;
    }
}

TEST_F(KrtObjectManagerImport, PayloadsAreBoundedBeforeTheyAreRead) {
    // The limit is inclusive: the record of 100 bytes is stored, and the one of 101 stops the
    // import.
    m_env.manager().SetMaximumRecordSize(100);
    Bytes records;
    records.record(COLOR_F, 1, 0x11, Payload(100, 'a'));
    records.record(COLOR_F, 2, 0x12, Payload(101, 'b'));
    for (bool compressed : {false, true}) {
        m_env.store().PurgeMemMappedFile();
        EXPECT_EQ(Import(Package(records, compressed)), KrtObjectManager::IMPORT_NOT_PACKAGE);
        uint16_t kind = 0;
        EXPECT_TRUE(Stored(0x11, kind) == Payload(100, 'a'));
        EXPECT_EQ(Stored(0x12, kind), "<absent>");
    }
    // Zero does not mean that nothing is allowed; it brings back the default limit, which then
    // applies to the package below.
    m_env.manager().SetMaximumRecordSize(0);
    EXPECT_EQ(m_env.manager().GetMaximumRecordSize(), KrtObjectManager::DEFAULT_MAXIMUM_RECORD_SIZE);
    // A compressed package cannot make the import allocate what it claims: 3 GB declared,
    // a few bytes there.
    Bytes lying;
    // 3000000000 fits an unsigned 32-bit size but is above 2147483647, so held as a signed number
    // it would turn negative and slip under an upper limit.
    lying.u16(COLOR_F).u32(1).u32(0x11).u32(3000000000u).raw("abc");
    EXPECT_EQ(Import(Package(lying, true)), KrtObjectManager::IMPORT_NOT_PACKAGE);
}

TEST_F(KrtObjectManagerImport, AnIdWithASecondKindIsRefusedWithinOneImport) {
    // Id 7 comes as COLOR_F, then as IMAGE, then as COLOR_F again. The IMAGE record is skipped
    // without failing the import, the third record replaces the first entry, so the hash ends as
    // 0x73, and id 8 shows that reading goes on behind the skipped record.
    Bytes records;
    records.record(COLOR_F, 7, 0x71, Payload(10, 'a'));
    records.record(IMAGE, 7, 0x72, Payload(10, 'b'));
    records.record(COLOR_F, 7, 0x73, Payload(10, 'c'));
    records.record(COLOR_F, 8, 0x81, Payload(10, 'd'));
    for (bool compressed : {false, true}) {
        m_env.store().PurgeMemMappedFile();
        m_env.log().GetLastErrorID();
        EXPECT_EQ(Import(Package(records, compressed)), KrtObjectManager::IMPORT_DONE);
        uint16_t kind = 0;
        EXPECT_EQ(Stored(0x72, kind), "<absent>");
        // The same kind again replaces the entry, as a later import does.
        EXPECT_EQ(Library().FindObject(7, false)->token, COLOR_F);
        EXPECT_EQ(Library().FindObject(7, false)->hash, 0x73u);
        EXPECT_EQ(Library().FindObject(8, false)->hash, 0x81u);
    }
    // A later import may give the id another kind.
    Bytes later;
    // The same IMAGE record that was refused above is accepted here, because the kind of an id is
    // fixed only for the duration of one import.
    later.record(IMAGE, 7, 0x72, Payload(10, 'b'));
    EXPECT_EQ(Import(Package(later)), KrtObjectManager::IMPORT_DONE);
    EXPECT_EQ(Library().FindObject(7, false)->token, IMAGE);
}

TEST_F(KrtObjectManagerImport, SceneZeroRegistersOnlyTheSceneEntry) {
    // Zero stands for no scene: the import succeeds, but its objects get no entry in the library.
    EXPECT_EQ(Import(Package(SampleRecords()), 0), KrtObjectManager::IMPORT_DONE);
    EXPECT_FALSE(Library().FindObject(11, false));
}

TEST_F(KrtObjectManagerImport, AStoreTooSmallForThePackageGrows) {
    const uint32_t mapped = m_env.store().GetTotalMapSize();
    Bytes records;
    // The payload alone is as large as the whole map, so it cannot fit even into an empty store
    // next to its header, and the import has to enlarge the map.
    records.record(IMAGE, 1, 0x1, Payload(mapped, 'x'));
    m_env.log().SetConsoleOutput(true);
    CaptureStdout();
    EXPECT_EQ(Import(Package(records)), KrtObjectManager::IMPORT_DONE);
    EXPECT_NE(GetCapturedStdout().find("Resize Memory map"), std::string::npos);
    EXPECT_GT(m_env.store().GetTotalMapSize(), mapped);
    uint16_t kind = 0;
    EXPECT_EQ(Stored(0x1, kind).size(), mapped);
}

TEST_F(KrtObjectManagerImport, ArchivesAreWrittenIntoTheArchivesFolder) {
    const std::string data = Payload(2500000, 'z');
    Bytes archive;
    // An archive payload is the name length, the name, the data length and the data. The 9 is the
    // length of "movie.mp4" and has to change with the name.
    archive.u32(9).raw("movie.mp4").u32(static_cast<uint32_t>(data.size())).raw(data);
    Bytes records;
    records.record(ARCHIVE, 40, 0xA4C, archive.str());
    for (bool compressed : {false, true}) {
        // Removes the file of the previous round, so that the compressed round has to write its
        // own. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(m_env.folder() / "archives" / "movie.mp4");
        EXPECT_EQ(Import(Package(records, compressed)), KrtObjectManager::IMPORT_DONE);
        const std::filesystem::path written = m_env.folder() / "archives" / "movie.mp4";
        ASSERT_TRUE(std::filesystem::exists(written));
        EXPECT_EQ(std::filesystem::file_size(written), data.size());
        uint16_t kind = 0;
        // The store keeps the path of the written file under the archive's hash, not the 2500000
        // bytes of data.
        const std::string stored = Stored(0xA4C, kind);
        EXPECT_EQ(kind, ARCHIVE);
        // The full path, 4 little-endian bytes a character.
        const std::wstring path = written.wstring();
        ASSERT_EQ(stored.size(), path.size() * 4);
        // Compares the lowest byte of each group of four: character i starts at 4 * i, so '/' is
        // stored as 2F 00 00 00.
        for (size_t i = 0; i < path.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t>(stored[4 * i]), static_cast<uint8_t>(path[i]));
    }
}

TEST_F(KrtObjectManagerImport, HostileArchivesFailWithoutWritingOutsideTheFolder) {
    // The declared data length is passed separately from the data so that the two can disagree;
    // the name length always fits the name.
    const auto archive = [](const std::string& name, uint32_t declared, const std::string& data) {
        Bytes b;
        b.u32(static_cast<uint32_t>(name.size())).raw(name).u32(declared).raw(data);
        Bytes records;
        records.record(ARCHIVE, 40, 0xA4C, b.str());
        return records;
    };
    // The first four cases have correct lengths and a name that must be refused. The last two have
    // a good name and lengths that disagree with the three bytes of "abc": 4 claims one more than
    // there is, 2 leaves one over.
    const struct {
        const char* name;
        Bytes records;
    } cases[] = {
        {"parent folder", archive("../escape.txt", 3, "abc")},
        {"path", archive("sub/escape.txt", 3, "abc")},
        {"hidden", archive(".escape", 3, "abc")},
        {"empty name", archive("", 3, "abc")},
        {"data length too long", archive("ok.txt", 4, "abc")},
        {"data length too short", archive("ok.txt", 2, "abc")},
    };
    for (const auto& c : cases) {
        m_env.store().PurgeMemMappedFile();
        EXPECT_LT(Import(Package(c.records)), 0) << c.name;
        uint16_t kind = 0;
        EXPECT_EQ(Stored(0xA4C, kind), "<absent>") << c.name;
    }
    // Seen from the archives folder, "../escape.txt" is this path.
    EXPECT_FALSE(std::filesystem::exists(m_env.folder() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_env.folder() / ".escape"));
    // The name alone would be acceptable, so this shows that a wrong data length leaves no partial
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(m_env.folder() / "archives" / "ok.txt"));
}

} // namespace

} // namespace KrtObjectManagerImport_test
