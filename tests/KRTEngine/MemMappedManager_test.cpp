/*
 * Exercises a store of hashed records kept in one memory-mapped file, through its calls and by
 * reading or patching the file's 32-bit words. The layout relied on is a 12-byte file header (tag,
 * first record's offset, countdown) followed by records of a 28-byte head and a payload, linked by
 * rising offsets, with the last one linked to itself. Tests add records whose payloads derive from
 * hash and size, then compare offsets, free bytes and contents. Those about damaged or foreign
 * files close the store, change the file and reopen it, because opening is where the chain is
 * checked and repaired or emptied.
 */
#include "MemMappedTestStore.h"
#include "PythonOracle.h"

#include "UtfConverter.h"
#include "import/KRT_ArchiveFile.h"
#include "import/KRT_Token.h"
#include "import/MemMappedManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace MemMappedManager_test {

namespace {

using quelm::test::MemMappedTestStore;
using M = MemMappedManager;

// The bytes 'H', 'E', 'A', 'D' read as a little-endian word; the Python writer below puts the same
// four bytes at the start of a record.
constexpr uint32_t HEAD = 0x44414548;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission, set-id and sticky bits. A failed lstat is recorded as a test
// failure but does not stop the caller.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(MemMappedManager, AFreshStoreIsEmptyAndItsFirstRecordGoesTo12) {
    MemMappedTestStore t;
    ASSERT_TRUE(t.store->IsOpen());
    EXPECT_EQ(t.store->GetTotalMapSize(), 64u * 1024);
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12);
    EXPECT_TRUE(t.store->GetAllPackageDetail().empty());
    EXPECT_EQ(t.FileWord(0), M::HEADER_TAG);
    EXPECT_EQ(t.FileWord(4), 12u);
    EXPECT_EQ(t.FileWord(8), 10u);
    // The first offset already says 12 although no record is there. The zero word where a head's
    // tag would stand is what marks the chain as empty.
    EXPECT_EQ(t.FileWord(12), 0u);

    ASSERT_EQ(t.Add(77, 100, 11), M::KRT_MEMMAP_TRUE);
    const auto records = t.store->GetAllPackageDetail();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].offset, 12u);
    // The last record links to its own offset, so a chain of one record at 12 has 12 as its next
    // offset. Code that walks the chain must take this as the end.
    EXPECT_EQ(records[0].header.nextOffset, 12u);
    EXPECT_EQ(records[0].header.size, 100u);
    // Storing a record counts as its first access, so later reads count up from 1.
    EXPECT_EQ(records[0].header.numAccess, 1u);
    EXPECT_EQ(records[0].header.hash, 77u);
    EXPECT_EQ(records[0].header.kind, 11u);
    EXPECT_EQ(records[0].header.lastAccess, 1000u);
    EXPECT_EQ(t.FileWord(12), HEAD);
    // A record costs its payload plus the 28-byte head: 100 + 28 = 128.
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12 - 128);
}

TEST(MemMappedManager, StagedRecordsAreFoundOnlyOncePublished) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(77, 100, 11), M::KRT_MEMMAP_TRUE);
    const uint32_t freeBefore = t.store->GetFreeTotal();
    const std::vector<uint8_t> five = MemMappedTestStore::Payload(5, 3000);
    const std::vector<uint8_t> six = MemMappedTestStore::Payload(6, 50);
    // Run twice, first to be given up and then to be published, so the second run also proves that
    // the first left no staged hash behind. A refused Stage answers null and leaves the records
    // already staged usable.
    const auto stage = [&](MemMappedManager::StagingArea& area) {
        uint8_t* first = area.Stage(5, 3000, 20);
        uint8_t* second = area.Stage(6, 50, 21);
        if (!first || !second)
            return false;
        // Both areas are filled after the second Stage call, so the pointer from the first must
        // still be valid then.
        std::memcpy(first, five.data(), five.size());
        std::memcpy(second, six.data(), six.size());
        // Refused: a stored hash, a staged one, an empty record, one larger than the store.
        EXPECT_EQ(area.Stage(77, 10, 11), nullptr);
        EXPECT_EQ(area.Stage(5, 10, 20), nullptr);
        EXPECT_EQ(area.Stage(8, 0, 20), nullptr);
        EXPECT_EQ(area.Stage(9, 64 * 1024, 20), nullptr);
        return true;
    };

    // The callback's result decides for the whole batch: false drops both records, although their
    // bytes were already written, and the free total returns to its old value.
    EXPECT_FALSE(t.store->AddContentsStaged([&](MemMappedManager::StagingArea& area) {
        stage(area);
        return false;
    }));
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 1u);
    EXPECT_EQ(t.store->GetFreeTotal(), freeBefore);
    uint16_t kind = 0;
    EXPECT_FALSE(t.store->CheckContainHash(5, kind));

    EXPECT_TRUE(t.store->AddContentsStaged(stage));
    const auto records = t.store->GetAllPackageDetail();
    // Details come in offset order, which here is also the order of staging: 77 was stored first,
    // then 5 and 6 were placed behind it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].header.hash, 77u);
    EXPECT_EQ(records[1].header.hash, 5u);
    EXPECT_EQ(records[1].header.kind, 20u);
    EXPECT_EQ(records[1].header.numAccess, 1u);
    EXPECT_EQ(records[2].header.hash, 6u);
    EXPECT_EQ(records[2].header.nextOffset, records[2].offset);
    // Both payloads and two heads are charged: 3000 + 50 + 56 = 3106 bytes. The refused Stage
    // calls cost nothing.
    EXPECT_EQ(t.store->GetFreeTotal(), freeBefore - 3000 - 50 - 2 * 28);
    std::vector<uint8_t> read(3000);
    EXPECT_TRUE(t.store->GetContent(read.data(), 5, 3000));
    EXPECT_EQ(read, five);
    read.resize(50);
    EXPECT_TRUE(t.store->GetContent(read.data(), 6, 50));
    EXPECT_EQ(read, six);
    EXPECT_TRUE(t.store->IsSound());
    // They survive a reopen like any record.
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 3u);
}

TEST(MemMappedManager, TheCacheFolderTheArchiveFolderAndTheFileArePrivate) {
    MemMappedTestStore t;
    const std::string archives = t.dir.str() + "/archives";
    // The archive folder is a sibling of the cache file, and its path ends in a slash so that a
    // file name can be appended directly, as the archive test does.
    EXPECT_EQ(t.store->GetArchiveFolder(), t.dir.path().wstring() + L"/archives/");
    EXPECT_EQ(ModeOf(archives), 0700u);
    EXPECT_EQ(ModeOf(t.Path()), 0600u);

    // A file left with looser rights by someone else is made private when opened.
    t.Close();
    ::chmod(t.Path().c_str(), 0755);
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(ModeOf(t.Path()), 0600u);
}

TEST(MemMappedManager, ASecondRecordWithTheSameHashNeedsReplace) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(5, 64), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.Add(6, 64), M::KRT_MEMMAP_TRUE);
    EXPECT_EQ(t.Add(5, 64), M::ERR_HASH_EXISTS);

    // With replace the old record is freed first, and the new one of the same size takes
    // its place.
    const std::vector<uint8_t> other(64, 0xAB);
    EXPECT_EQ(t.store->AddContent(other.data(), 5, 64, 7, true), M::KRT_MEMMAP_TRUE);
    // Records 5 and 6 took 92 bytes each, so freeing 5 opens the block 12..104. The new record
    // fills it exactly and is not put in the much larger tail.
    EXPECT_EQ(t.OffsetOf(5), 12u);
    KrtPackageReturn out;
    ASSERT_TRUE(t.store->GetKrtContent(out, 5));
    EXPECT_EQ(out.kind, 7);
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size), other);
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 2u);
}

TEST(MemMappedManager, AFilledRecordIsWrittenInPlaceOrDroppedWhenItsFillFails) {
    MemMappedTestStore t;
    const std::vector<uint8_t> payload = MemMappedTestStore::Payload(8, 3000);
    // Stands in for a producer that writes straight into the store: it gets the address of the
    // payload, which has the size given to AddContentFilled, and answers whether the bytes are
    // good.
    const auto copy = [&](uint8_t* destination) {
        std::memcpy(destination, payload.data(), payload.size());
        return true;
    };
    ASSERT_EQ(t.store->AddContentFilled(8, 3000, 9, copy), M::KRT_MEMMAP_TRUE);
    KrtPackageReturn out;
    ASSERT_TRUE(t.store->GetKrtContent(out, 8));
    EXPECT_EQ(out.kind, 9);
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size), payload);

    // A stored hash is never filled over; the caller replaces it another way.
    bool called = false;
    // The fill sets the flag and also reports success, so a wrongly made call would show both in
    // the flag and in the result.
    EXPECT_EQ(t.store->AddContentFilled(8, 10, 9, [&](uint8_t*) { return called = true; }),
              M::ERR_HASH_EXISTS);
    EXPECT_FALSE(called);

    // A fill that fails leaves the store as it was, and the space can be had again.
    const uint32_t free = t.store->GetFreeTotal();
    EXPECT_EQ(t.store->AddContentFilled(9, 2000, 9, [](uint8_t*) { return false; }),
              M::KRT_MEMMAP_FALSE);
    EXPECT_EQ(t.OffsetOf(9), UINT32_MAX);
    EXPECT_EQ(t.store->GetFreeTotal(), free);
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 1u);
    EXPECT_EQ(t.Add(9, 2000), M::KRT_MEMMAP_TRUE);
    // The failed fill had room reserved behind record 8, at 12 + 28 + 3000 = 3040. The next record
    // of that size landing there shows that the block was merged back.
    EXPECT_EQ(t.OffsetOf(9), 12u + 28 + 3000);

    // No room is answered before anything is filled.
    EXPECT_EQ(t.store->AddContentFilled(10, 1u << 20, 9, [&](uint8_t*) { return called = true; }),
              M::ERR_NOT_ENOUGH_FREE_SPACE);
    EXPECT_FALSE(called);
}

TEST(MemMappedManager, AReplacementThatDoesNotFitKeepsTheOldRecord) {
    MemMappedTestStore t(4096);
    ASSERT_EQ(t.Add(1, 1000), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.Add(2, 1000), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.Add(3, 1000), M::KRT_MEMMAP_TRUE);
    // The free total is 4096 - 12 - 3084 = 1000, all of it behind record 3. Without record 2 it
    // would be 2028, which is exactly what a payload of 2000 needs with its head, but split into
    // blocks of 1028 and 1000.
    const uint32_t free = t.store->GetFreeTotal(); // 4096 - 12 - 3 x 1028
    struct Case {
        uint32_t hash, size;
        int result;
    };
    // Record 2 freed would leave 2 free blocks of 1028 and the tail: enough bytes in total
    // but no block for 2000; 3000 is more than is free at all.
    for (const Case& c : {Case{2, 2000, M::ERR_UNABLE_TO_FIND_FREE_SPACE},
                          Case{2, 3000, M::ERR_NOT_ENOUGH_FREE_SPACE}}) {
        // The two errors differ in what can help: for 2000 bytes compaction could join the blocks,
        // while 3000 bytes need 3028 and the total would still be short.
        EXPECT_EQ(t.Add(c.hash, c.size, 13, true), c.result) << c.size;
        KrtPackageReturn out;
        // The old record must still be readable, so the store has to judge the fit before it
        // destroys anything. Freeing first and then failing would lose record 2.
        ASSERT_TRUE(t.store->GetKrtContent(out, 2));
        EXPECT_EQ(out.size, 1000u);
        EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
                  MemMappedTestStore::Payload(2, 1000));
        EXPECT_EQ(t.store->GetFreeTotal(), free);
        EXPECT_EQ(t.store->GetAllPackageDetail().size(), 3u);
    }
    // A replacement that fits once the old record is gone succeeds.
    EXPECT_EQ(t.Add(2, 1000 + free, 13, true), M::ERR_UNABLE_TO_FIND_FREE_SPACE);
    // Record 3 borders on the tail, so its 1028 bytes and the free 1000 form one block of 2028.
    // That is a payload of 2000 plus its head, and nothing is left over. Record 2 failed with the
    // same size because record 3 lies between it and the tail.
    EXPECT_EQ(t.Add(3, 1000 + free, 13, true), M::KRT_MEMMAP_TRUE);
    EXPECT_EQ(t.store->GetFreeTotal(), 0u);
}

TEST(MemMappedManager, DeletingTheLastAndTheFirstOfThreeRecordsRelinksTheChain) {
    MemMappedTestStore t;
    // The sizes are written as distances so that the records start at round offsets: 12 + 28 + 60
    // = 100 and 100 + 28 + 72 = 200. The raw file words below can then be read at fixed places.
    ASSERT_EQ(t.Add(1, 100 - 12 - 28), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.Add(2, 200 - 100 - 28), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.Add(3, 50), M::KRT_MEMMAP_TRUE);
    EXPECT_EQ(t.OffsetOf(1), 12u);
    EXPECT_EQ(t.OffsetOf(2), 100u);
    EXPECT_EQ(t.OffsetOf(3), 200u);
    EXPECT_EQ(t.FileWord(12 + 4), 100u);
    EXPECT_EQ(t.FileWord(100 + 4), 200u);
    EXPECT_EQ(t.FileWord(200 + 4), 200u);

    // DelPackage answers the bytes given back, head included: 50 + 28 = 78. Zero means that the
    // hash was not stored, as the repeated deletion of record 1 shows.
    EXPECT_EQ(t.store->DelPackage(3), 50u + 28);
    // Record 2 is now the last, so its link must turn from 200 to its own offset. A link left at
    // 200 would lead to a place without a head.
    EXPECT_EQ(t.FileWord(100 + 4), 100u);
    EXPECT_EQ(t.FileWord(200), 0u); // the tag is gone
    EXPECT_EQ(t.store->DelPackage(1), 100u - 12);
    // Removing the first record moves the chain's start, which is kept in the file header and not
    // in any record.
    EXPECT_EQ(t.FileWord(4), 100u);
    EXPECT_EQ(t.store->DelPackage(1), 0u);

    const auto records = t.store->GetAllPackageDetail();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].offset, 100u);
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12 - 100);

    // The chain survives a reopen.
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.OffsetOf(2), 100u);
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12 - 100);
}

TEST(MemMappedManager, ANewRecordBelowOthersLinksToTheNextHigherOne) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(1, 72), M::KRT_MEMMAP_TRUE);  // 12..112
    ASSERT_EQ(t.Add(2, 72), M::KRT_MEMMAP_TRUE);  // 112..212
    ASSERT_EQ(t.Add(3, 72), M::KRT_MEMMAP_TRUE);  // 212..312
    t.store->DelPackage(1);
    t.store->DelPackage(2);
    ASSERT_EQ(t.Add(4, 72), M::KRT_MEMMAP_TRUE);  // best fit: the freed run 12..212
    // The freed neighbours 12..112 and 112..212 are merged into one run of 200 bytes, smaller than
    // the tail and so the best fit. The new record takes its lower 100 bytes.
    EXPECT_EQ(t.OffsetOf(4), 12u);
    EXPECT_EQ(t.FileWord(4), 12u);
    // The link skips the unused 112..212 and goes to record 3. Links follow offsets, not the order
    // of adding: record 4 is the newest and yet first in the chain.
    EXPECT_EQ(t.FileWord(12 + 4), 212u);
}

TEST(MemMappedManager, ReadsCountAndStampWhileChecksOnlyStamp) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(9, 40, 16), M::KRT_MEMMAP_TRUE);
    uint32_t count = 0, time = 0;
    uint16_t kind = 0;

    t.clock = 2000;
    // A check must stamp the time, since eviction goes by it, but must leave the count alone. The
    // count is therefore still 1 below while the time is 2000.
    ASSERT_TRUE(t.store->CheckContainHash(9, kind));
    EXPECT_EQ(kind, 16);
    ASSERT_TRUE(t.store->GetContentNumAccess(count, 9));
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(t.store->GetContentLastAccess(time, 9));
    EXPECT_EQ(time, 2000u);

    t.clock = 3000;
    KrtPackageReturn out;
    ASSERT_TRUE(t.store->GetKrtContent(out, 9));
    std::vector<uint8_t> part(10);
    t.clock = 4000;
    ASSERT_TRUE(t.store->GetContent(part.data(), 9, 10));
    EXPECT_EQ(part, std::vector<uint8_t>(out.data.get(), out.data.get() + 10));
    ASSERT_TRUE(t.store->GetContentNumAccess(count, 9));
    // One for the add, one for GetKrtContent and one for the partial GetContent. Asking for the
    // count or the time adds nothing.
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(t.store->GetContentLastAccess(time, 9));
    EXPECT_EQ(time, 4000u);

    // Never past the record's payload.
    std::vector<uint8_t> tooMuch(41);
    // The record holds 40 bytes, so 41 must be refused as a whole by reading and by editing alike.
    // A shorter request, such as the 10 bytes above, is fine.
    EXPECT_FALSE(t.store->GetContent(tooMuch.data(), 9, 41));
    EXPECT_FALSE(t.store->EditContent(tooMuch.data(), 9, 41));

    const std::vector<uint8_t> edit(5, 0xEE);
    t.clock = 5000;
    ASSERT_TRUE(t.store->EditContent(edit.data(), 9, 5));
    ASSERT_TRUE(t.store->GetKrtContent(out, 9));
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + 5), edit);
    // An edit replaces the leading bytes and leaves the rest: bytes 0 to 4 are new, while byte 5
    // is still that of the original payload.
    EXPECT_EQ(out.data[5], MemMappedTestStore::Payload(9, 40)[5]);

    // Unknown hashes.
    EXPECT_FALSE(t.store->CheckContainHash(10, kind));
    EXPECT_FALSE(t.store->GetKrtContent(out, 10));
    EXPECT_FALSE(t.store->GetContent(part.data(), 10, 1));
    EXPECT_FALSE(t.store->EditContent(part.data(), 10, 1));
    EXPECT_FALSE(t.store->GetContentNumAccess(count, 10));
    EXPECT_FALSE(t.store->GetContentLastAccess(time, 10));
}

TEST(MemMappedManager, AnArchiveRecordIsPresentOnlyWhileItsFileExists) {
    MemMappedTestStore t;
    const std::wstring path = t.store->GetArchiveFolder() + L"clip \u00e9.mov";
    const std::vector<uint8_t> payload = KRT_ArchiveFile::EncodePathPayload(path);
    ASSERT_EQ(t.store->AddContent(payload.data(), 30, static_cast<uint32_t>(payload.size()),
                                  ARCHIVE, true),
              M::KRT_MEMMAP_TRUE);
    uint16_t kind = 0;
    // The record is stored, yet the check fails because the file it names has not been created.
    // The kind is filled in all the same, so a caller can tell a missing archive file from an
    // unknown hash.
    EXPECT_FALSE(t.store->CheckContainHash(30, kind));
    EXPECT_EQ(kind, ARCHIVE);

    // The stored path is wide text while the stream needs bytes. The accented letter in the name
    // makes the test fail if the store and this conversion disagree about the encoding.
    const std::string systemPath = UtfConverter::ToUtf8(path);
    std::ofstream(systemPath) << "data";
    t.clock = 7000;
    EXPECT_TRUE(t.store->CheckContainHash(30, kind));
    uint32_t time = 0;
    ASSERT_TRUE(t.store->GetContentLastAccess(time, 30));
    EXPECT_EQ(time, 7000u);

    std::filesystem::remove(systemPath);
    // The file's presence is looked up again at this check; the earlier success must not be
    // remembered.
    EXPECT_FALSE(t.store->CheckContainHash(30, kind));

    // A path payload that is no text never names a file.
    const uint8_t odd[] = {'/', 0, 0};
    ASSERT_EQ(t.store->AddContent(odd, 31, 3, ARCHIVE, true), M::KRT_MEMMAP_TRUE);
    EXPECT_FALSE(t.store->CheckContainHash(31, kind));
}

TEST(MemMappedManager, EvictionTakesTheOldestFirstAndStopsAtHalf) {
    MemMappedTestStore t(8192);
    // Ten records of 772 bytes each (744 + 28): 7720 of 8180 free bytes used.
    const uint32_t times[] = {40, 10, 30, 10, 90, 70, 20, 60, 80, 40};
    // Insertion order differs from age order, and two times occur twice, so neither position nor
    // hash alone could give the expected victims.
    for (uint32_t hash = 1; hash <= 10; ++hash) {
        t.clock = times[hash - 1];
        ASSERT_EQ(t.Add(hash, 744), M::KRT_MEMMAP_TRUE);
    }
    EXPECT_EQ(t.store->GetFreeTotal(), 8180u - 7720);
    t.store->DeleteOldPackages();
    // Order: (10, 2) (10, 4) (20, 7) (30, 3) (40, 1) (40, 10) ...: ties go to the lower hash.
    // Each deletion frees 772; half the mapping is 4096: 460 + 5 x 772 = 4320 is the first
    // total at or above it.
    for (uint32_t hash : {2u, 4u, 7u, 3u, 1u})
        EXPECT_EQ(t.OffsetOf(hash), UINT32_MAX) << hash;
    for (uint32_t hash : {10u, 5u, 6u, 8u, 9u})
        EXPECT_NE(t.OffsetOf(hash), UINT32_MAX) << hash;
    EXPECT_EQ(t.store->GetFreeTotal(), 460u + 5 * 772);
    // Record 1, the lowest in the file, was among those evicted. The header must now lead to
    // record 5 at 12 + 4 x 772 = 3100.
    EXPECT_EQ(t.FileWord(4), t.store->GetAllPackageDetail().front().offset);

    // Nothing more goes while half is free.
    t.store->DeleteOldPackages();
    // 4320 free bytes are already more than 4096, so the second call stops before its first
    // deletion.
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 5u);
}

TEST(MemMappedManager, EvictionPassesOverHeldRecordsUntilEveryHoldIsGivenBack) {
    MemMappedTestStore t(8192);
    // The same ten records as above; the two oldest are held, one of them twice.
    const uint32_t times[] = {40, 10, 30, 10, 90, 70, 20, 60, 80, 40};
    for (uint32_t hash = 1; hash <= 10; ++hash) {
        t.clock = times[hash - 1];
        ASSERT_EQ(t.Add(hash, 744), M::KRT_MEMMAP_TRUE);
    }
    // Holds are counted by hash: record 4 needs two releases before it can be evicted, record 2
    // needs one.
    t.store->KeepContent(2);
    t.store->KeepContent(4);
    t.store->KeepContent(4);
    t.store->KeepContent(999); // not stored: holds nothing
    // Held records are passed over, not counted as a reason to stop: eviction goes on to younger
    // ones until the same 460 + 5 x 772 = 4320 bytes are free.
    t.store->DeleteOldPackages();
    // The next five by age go instead: 7, 3, 1, 10 and 8.
    for (uint32_t hash : {7u, 3u, 1u, 10u, 8u})
        EXPECT_EQ(t.OffsetOf(hash), UINT32_MAX) << hash;
    for (uint32_t hash : {2u, 4u, 5u, 6u, 9u})
        EXPECT_NE(t.OffsetOf(hash), UINT32_MAX) << hash;
    EXPECT_TRUE(t.store->IsContentKept(4));

    // Explicit deletion is not held back; a purge is not either.
    t.store->ReleaseContent(2);
    t.store->ReleaseContent(4);
    EXPECT_FALSE(t.store->IsContentKept(2));
    EXPECT_TRUE(t.store->IsContentKept(4));
    for (uint32_t hash : {5u, 6u, 9u})
        EXPECT_EQ(t.store->DelPackage(hash), 772u);
    // After the three deletions 4320 + 3 x 772 = 6636 bytes are free. This record takes 3028 and
    // leaves 3608, below the 4096 at which eviction stops.
    ASSERT_EQ(t.Add(11, 3000), M::KRT_MEMMAP_TRUE); // free drops below half again
    // Evicting record 2 brings the total to 3608 + 772 = 4380, which is enough. Record 4 is as old
    // but still held once, so it would be passed over in any case.
    t.store->DeleteOldPackages();
    EXPECT_EQ(t.OffsetOf(2), UINT32_MAX) << "given back: the oldest goes";
    EXPECT_NE(t.OffsetOf(4), UINT32_MAX) << "still held once";
    t.store->ReleaseContent(4);
    // A release too many must not push the count below zero, or a later hold would fail to protect
    // the record.
    t.store->ReleaseContent(4); // one more than held: nothing
    EXPECT_FALSE(t.store->IsContentKept(4));
}

TEST(MemMappedManager, CompactionPutsTheRecordsBackToBackFrom12) {
    MemMappedTestStore t;
    for (uint32_t hash = 1; hash <= 6; ++hash)
        ASSERT_EQ(t.Add(hash, 50 * hash), M::KRT_MEMMAP_TRUE);
    // Deleting the first record and one in the middle leaves a gap at the very start and one
    // between neighbours, so compaction has to move records by different distances.
    t.store->DelPackage(1);
    t.store->DelPackage(4);
    const uint32_t free = t.store->GetFreeTotal();
    t.store->CompactPackages();

    const auto records = t.store->GetAllPackageDetail();
    ASSERT_EQ(records.size(), 4u);
    // Starts follow from the sizes: 12, then 12 + 128 = 140, 140 + 178 = 318 and 318 + 278 = 596.
    // The free space begins at 596 + 328 = 924.
    uint32_t expected = 12;
    const uint32_t order[] = {2, 3, 5, 6};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].offset, expected);
        EXPECT_EQ(records[i].header.hash, order[i]);
        KrtPackageReturn out;
        // Looking up by hash proves that the lookup tables moved with the bytes. A stale offset
        // would give another record's data or none.
        ASSERT_TRUE(t.store->GetKrtContent(out, order[i]));
        EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
                  MemMappedTestStore::Payload(order[i], 50 * order[i]));
        expected += 28 + 50 * order[i];
    }
    EXPECT_EQ(records.back().header.nextOffset, records.back().offset);
    EXPECT_EQ(t.FileWord(4), 12u);
    // Compaction joins free blocks without creating free bytes, so the total is the same as
    // before.
    EXPECT_EQ(t.store->GetFreeTotal(), free);
    // The free space is one block after the last record.
    EXPECT_EQ(t.Add(99, free - 28), M::KRT_MEMMAP_TRUE);
    EXPECT_EQ(t.OffsetOf(99), expected);
}

TEST(MemMappedManager, OptimizeEvictsThenCompacts) {
    MemMappedTestStore t(4096);
    for (uint32_t hash = 1; hash <= 6; ++hash) {
        // Rising times make the lower hashes the older ones, so 1, 2 and 3 are evicted.
        t.clock = 100 + hash;
        ASSERT_EQ(t.Add(hash, 572), M::KRT_MEMMAP_TRUE); // 600 bytes each
    }
    t.store->Optimize();
    const auto records = t.store->GetAllPackageDetail();
    // 4084 - 3600 = 484 free; three deletions reach 2284 >= 2048.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].header.hash, 4u);
    // The survivors 4, 5 and 6 stood at 1812, 2412 and 3012. Finding them from 12 onwards shows
    // that compaction ran after eviction; the other order would leave the gap at the front.
    EXPECT_EQ(records[0].offset, 12u);
    EXPECT_EQ(records[1].offset, 612u);
    EXPECT_EQ(records[2].offset, 1212u);
}

TEST(MemMappedManager, AForeignFileIsEmptiedWhenOpened) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(1, 10), M::KRT_MEMMAP_TRUE);
    t.Close();
    // The tag differs from the expected one in its lowest bit, and that is enough to make the file
    // foreign. The record behind it is intact but must not be read.
    t.PatchWord(0, 0x100c0001);
    ASSERT_TRUE(t.Reopen());
    EXPECT_TRUE(t.store->GetAllPackageDetail().empty());
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12);
    EXPECT_EQ(t.FileWord(0), M::HEADER_TAG);
    EXPECT_EQ(t.FileWord(4), 12u);
    EXPECT_EQ(t.FileWord(8), 10u);
    // Emptying also clears the old record's tag at 12. Otherwise the chain starting there would
    // find it again.
    EXPECT_EQ(t.FileWord(12), 0u);

    // Any bytes at all: a text file where the cache should be.
    t.Close();
    std::filesystem::remove(t.Path());
    std::ofstream(t.Path()) << "not a cache file";
    ASSERT_TRUE(t.Reopen());
    EXPECT_TRUE(t.store->GetAllPackageDetail().empty());
    // The text is far shorter than the size asked for, so opening must extend the file as well as
    // replace its contents.
    EXPECT_EQ(t.store->GetTotalMapSize(), 64u * 1024);
}

TEST(MemMappedManager, ADamagedRecordHeadEmptiesTheFileWithoutACrash) {
    // Three records at 12, 112 and 212 (72-byte payloads), then one field spoiled.
    struct Damage {
        const char* what;
        uint64_t offset;
        uint32_t value;
    };
    // Offsets are given as record start plus field: next offset at +4, size at +8, hash at +16 and
    // kind at +20. The wrapping size is the subtle one: 212 + 28 + 0xFFFFFFF0 is 224 in 32 bits,
    // which looks well inside the file. The overlapping one ends at 12 + 28 + 120 = 160, past the
    // next record's start at 112.
    const Damage damages[] = {
        {"first offset inside the file header", 4, 8},
        {"first offset past the mapping", 4, 64 * 1024 - 2},
        {"first offset far past the mapping", 4, 0xFFFFFFF0},
        {"next offset going backwards", 112 + 4, 12},
        {"next offset inside its own record", 112 + 4, 150},
        {"next offset past the mapping", 212 + 4, 64 * 1024 + 100},
        {"next offset leaving no room for a tag", 212 + 4, 64 * 1024 - 2},
        {"size past the mapping", 212 + 8, 64 * 1024},
        {"size wrapping 32 bits", 212 + 8, 0xFFFFFFF0},
        {"size overlapping the next record", 12 + 8, 120},
        {"kind wider than 16 bits", 112 + 20, 0x10000},
        {"the same hash twice", 212 + 16, 1},
    };
    for (const Damage& damage : damages) {
        // A new store for each case keeps one kind of damage from hiding another.
        MemMappedTestStore t;
        for (uint32_t hash = 1; hash <= 3; ++hash)
            ASSERT_EQ(t.Add(hash, 72), M::KRT_MEMMAP_TRUE);
        t.Close();
        t.PatchWord(damage.offset, damage.value);
        // Damage does not make opening fail. The store drops its records and starts empty, as a
        // cache can be filled again.
        ASSERT_TRUE(t.Reopen()) << damage.what;
        EXPECT_TRUE(t.store->GetAllPackageDetail().empty()) << damage.what;
        EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12) << damage.what;
        EXPECT_EQ(t.FileWord(4), 12u) << damage.what;
        // The store works afterwards.
        EXPECT_EQ(t.Add(4, 72), M::KRT_MEMMAP_TRUE) << damage.what;
        EXPECT_EQ(t.OffsetOf(4), 12u) << damage.what;
    }
}

TEST(MemMappedManager, AHeadThatIsNotHeadEndsTheChainThere) {
    MemMappedTestStore t;
    for (uint32_t hash = 1; hash <= 3; ++hash)
        ASSERT_EQ(t.Add(hash, 72), M::KRT_MEMMAP_TRUE);
    t.Close();
    // Overwrites the tag of the third record. Unlike a bad field under a good tag, which empties
    // the file, a missing tag counts as the end of the chain, so the records before it are kept.
    t.PatchWord(212, 0x12345678);
    ASSERT_TRUE(t.Reopen());
    const auto records = t.store->GetAllPackageDetail();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].offset, 112u);
    // The record before the cut becomes the last one.
    EXPECT_EQ(records[1].header.nextOffset, 112u);
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12 - 200);
}

TEST(MemMappedManager, ReadsAFileWrittenWithPythonsStruct) {
    // Written from the layout alone, with gaps and records out of the order of their hashes.
    const std::string hex = quelm::test::RunPython(R"(
import struct, sys
data = bytearray(8192)
data[0:12] = struct.pack('<3I', 0x100c0000, 100, 10)
records = [(100, 0xFFFFFFFF, 13, b'first'), (1000, 5, 95, bytes(range(256))),
           (5000, 0x80000000, 30, b'')]
for i, (offset, hash_, kind, payload) in enumerate(records):
    following = records[i + 1][0] if i + 1 < len(records) else offset
    head = b'HEAD' + struct.pack('<6I', following, len(payload), 4, hash_, kind, 123456)
    data[offset:offset + 28 + len(payload)] = head + payload
sys.stdout.write(data.hex())
)");
    MemMappedTestStore t(4096); // the file is longer: it keeps its own length
    t.Close();
    const std::string bytes = quelm::test::FromHex(hex);
    // Truncating first removes the bytes of the closed store, so nothing of its own writing can
    // help the reading.
    std::filesystem::resize_file(t.Path(), 0);
    t.PatchFile(0, bytes.data(), bytes.size());
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.store->GetTotalMapSize(), 8192u);
    const auto records = t.store->GetAllPackageDetail();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].offset, 100u);
    EXPECT_EQ(records[1].offset, 1000u);
    EXPECT_EQ(records[2].offset, 5000u);
    // Gaps count as free space too, such as 12..100 before the first record. Only the file header,
    // three heads and payloads of 5, 256 and 0 bytes are taken off, leaving 7835.
    EXPECT_EQ(t.store->GetFreeTotal(), 8192u - 12 - (28 + 5) - (28 + 256) - 28);
    uint32_t count = 0;
    ASSERT_TRUE(t.store->GetContentNumAccess(count, 0xFFFFFFFF));
    // The count of 4 comes from the file and is not reset on opening. The hash 0xFFFFFFFF is a
    // normal key, not a marker for a missing record.
    EXPECT_EQ(count, 4u);
    KrtPackageReturn out;
    ASSERT_TRUE(t.store->GetKrtContent(out, 5));
    EXPECT_EQ(out.kind, 95);
    // The payload holds all 256 byte values, zero included, so a copy that stopped at a zero byte
    // would fail here.
    ASSERT_EQ(out.size, 256u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(out.data[i], i);
    uint16_t kind = 0;
    // An archive record whose path payload is empty names no file.
    EXPECT_FALSE(t.store->CheckContainHash(0x80000000, kind));
    EXPECT_EQ(kind, ARCHIVE);
}

TEST(MemMappedManager, RecordsSurviveAReopen) {
    MemMappedTestStore t;
    // Hash, size and kind all follow from one number, so below each record's kind and payload can
    // be worked out from its hash alone.
    for (uint32_t hash = 1; hash <= 20; ++hash)
        ASSERT_EQ(t.Add(hash * 1000, hash * 13, static_cast<uint16_t>(hash)), M::KRT_MEMMAP_TRUE);
    // Removes 2, 5, 8, 11, 14, 17 and 20. The last record is among them, so the reopened chain has
    // gaps inside and a new end.
    for (uint32_t hash = 2; hash <= 20; hash += 3)
        t.store->DelPackage(hash * 1000);
    const auto before = t.store->GetAllPackageDetail();
    const uint32_t free = t.store->GetFreeTotal();
    ASSERT_TRUE(t.Reopen());
    const auto after = t.store->GetAllPackageDetail();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].offset, before[i].offset);
        // The whole head is compared, count and access time included: reopening must not count as
        // an access. The heads are copies, so the reads below do not disturb them.
        EXPECT_EQ(std::memcmp(&after[i].header, &before[i].header, sizeof(PackageHeader)), 0);
        KrtPackageReturn out;
        const uint32_t hash = after[i].header.hash;
        ASSERT_TRUE(t.store->GetKrtContent(out, hash));
        EXPECT_EQ(out.kind, hash / 1000);
        EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
                  MemMappedTestStore::Payload(hash, hash / 1000 * 13));
    }
    EXPECT_EQ(t.store->GetFreeTotal(), free);
}

TEST(MemMappedManager, PurgeEmptiesTheStoreButKeepsArchives) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(1, 500), M::KRT_MEMMAP_TRUE);
    // Put into the archive folder directly, with no record naming it, so the purge can spare it
    // only by leaving the folder's files alone.
    const std::filesystem::path archive = t.dir.path() / "archives" / "keep.bin";
    std::ofstream(archive) << "x";
    t.store->PurgeMemMappedFile();
    EXPECT_TRUE(t.store->GetAllPackageDetail().empty());
    EXPECT_EQ(t.store->GetFreeTotal(), 64u * 1024 - 12);
    EXPECT_EQ(t.FileWord(4), 12u);
    EXPECT_TRUE(std::filesystem::exists(archive));
}

TEST(MemMappedManager, GrowthAddsFreeSpaceAtTheEnd) {
    MemMappedTestStore t(4096);
    ASSERT_EQ(t.Add(1, 4000), M::KRT_MEMMAP_TRUE);
    const uint32_t tail = t.store->GetFreeTotal(); // 4096 - 12 - 4028 = 56
    // 100 + 28 = 128 bytes do not fit in the 56 that are left. The store reports this and does not
    // grow by itself; the caller has to ask.
    EXPECT_EQ(t.Add(2, 100), M::ERR_NOT_ENOUGH_FREE_SPACE);
    ASSERT_TRUE(t.store->DoubleMemMappedSize());
    EXPECT_EQ(t.store->GetTotalMapSize(), 8192u);
    EXPECT_EQ(t.store->GetFreeTotal(), tail + 4096);
    // The new tail is merged with the free end: one block.
    EXPECT_EQ(t.Add(2, tail + 4096 - 28), M::KRT_MEMMAP_TRUE);
    // The record starts where the old tail did, at 12 + 4028 = 4040, and its 4152 bytes run across
    // the old end of the file at 4096.
    EXPECT_EQ(t.OffsetOf(2), 4040u);

    ASSERT_TRUE(t.store->ResizeMemMapped(10000));
    EXPECT_EQ(t.store->GetTotalMapSize(), 10000u);
    // A size below the present one is answered with success and changes nothing: resizing never
    // shrinks the file, so no record can be cut off.
    EXPECT_TRUE(t.store->ResizeMemMapped(9000)); // nothing to do
    EXPECT_EQ(t.store->GetTotalMapSize(), 10000u);
    EXPECT_EQ(std::filesystem::file_size(t.Path()), 10000u);

    // Reopened with the size asked for at first, the grown file keeps its length.
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.store->GetTotalMapSize(), 10000u);
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 2u);
}

TEST(MemMappedManager, TheCountdownIsWrittenToTheFileHeader) {
    MemMappedTestStore t;
    t.store->SetCleanupCoundownCt(2);
    EXPECT_EQ(t.FileWord(8), 2u);
    t.store->DecCleanupCoundownCt();
    EXPECT_EQ(t.FileWord(8), 1u);
    t.store->DecCleanupCoundownCt();
    // One decrement more than the count allows. It must stay at 0, since an unsigned word would
    // otherwise wrap to 0xFFFFFFFF.
    t.store->DecCleanupCoundownCt();
    EXPECT_EQ(t.FileWord(8), 0u);
    EXPECT_EQ(t.FileWord(0), M::HEADER_TAG);
}

TEST(MemMappedManager, AStoreThatCannotMapRefusesEverything) {
    MemMappedTestStore t;
    t.Close();
    // A file stands where the cache file's folder was (a folder in the cache file's own
    // place would leave a private file).
    std::filesystem::remove_all(t.dir.path());
    std::ofstream(t.dir.path()) << "no folder";
    EXPECT_FALSE(t.Reopen());
    MemMappedManager& store = *t.store;
    EXPECT_FALSE(store.IsOpen());
    // Without a mapping the answer is the plain KRT_MEMMAP_FALSE and not one of the space errors,
    // which a caller could take as a hint to optimize and try again.
    EXPECT_EQ(t.Add(1, 10), M::KRT_MEMMAP_FALSE);
    EXPECT_EQ(store.AddContent(nullptr, 1, 0, 0, true), M::KRT_MEMMAP_FALSE);
    KrtPackageReturn out;
    uint16_t kind = 0;
    uint32_t value = 0;
    EXPECT_FALSE(store.GetKrtContent(out, 1));
    EXPECT_FALSE(store.CheckContainHash(1, kind));
    EXPECT_FALSE(store.GetContentNumAccess(value, 1));
    EXPECT_EQ(store.DelPackage(1), 0u);
    // These calls have no result to check. Reaching the end of the list shows that they cope with
    // having no mapping.
    store.DeleteOldPackages();
    store.CompactPackages();
    store.Optimize();
    store.PurgeMemMappedFile();
    EXPECT_FALSE(store.ResizeMemMapped(1 << 20));
    EXPECT_FALSE(store.DoubleMemMappedSize());
    EXPECT_EQ(store.GetTotalMapSize(), 0u);
    EXPECT_EQ(store.GetFreeTotal(), 0u);
    EXPECT_TRUE(store.GetAllPackageDetail().empty());
    store.SetCleanupCoundownCt(3);
    store.DecCleanupCoundownCt();

    // A link in the file's place is not followed: the store keeps its records in a
    // private file, and the link stays as it was.
    std::filesystem::remove(t.dir.path());
    std::filesystem::create_directory(t.dir.path());
    const std::filesystem::path elsewhere = t.dir.path() / "elsewhere";
    std::ofstream(elsewhere) << "outside";
    std::filesystem::create_symlink(elsewhere, t.Path());
    // Opening succeeds although the cache file's own place is taken. The seven bytes of "outside"
    // must survive, as growing or emptying the file through the link would destroy them.
    EXPECT_TRUE(t.Reopen());
    EXPECT_TRUE(std::filesystem::is_symlink(t.Path()));
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 7u);
}

// Files may not grow past a limit while it lives: the process's view of a full disk.
class FileSizeLimit {
public:
    // Lowers only the soft limit and leaves the hard one, so that the destructor may raise it
    // again without special rights. The limit holds for the whole process, so an instance should
    // live no longer than the calls under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the call fail with an error instead, and that has to be in place before the limit
        // is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the signal stays ignored until the old limit is back.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(MemMappedManager, GrowthOnAFullDiskFailsAndTheStoreKeepsWorking) {
    MemMappedTestStore t;
    ASSERT_EQ(t.Add(1, 1000), M::KRT_MEMMAP_TRUE);
    {
        FileSizeLimit full(256 * 1024);
        // The first growth fails outright, and the doubling after it must still work, so a failed
        // attempt may not leave the store closed or its size changed.
        EXPECT_FALSE(t.store->ResizeMemMapped(1 << 20));
        EXPECT_TRUE(t.store->DoubleMemMappedSize()); // 128 KiB still fits
        EXPECT_FALSE(t.store->ResizeMemMapped(512 * 1024));
    }
    EXPECT_EQ(t.store->GetTotalMapSize(), 128u * 1024);
    EXPECT_EQ(std::filesystem::file_size(t.Path()), 128u * 1024);
    // The doubled size less the file header and record 1 with its head: 131072 - 12 - 1028 =
    // 130032.
    EXPECT_EQ(t.store->GetFreeTotal(), 128u * 1024 - 12 - 1028);
    KrtPackageReturn out;
    ASSERT_TRUE(t.store->GetKrtContent(out, 1));
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
              MemMappedTestStore::Payload(1, 1000));
    // 100 KiB would not have fitted in the original 64 KiB, so this record uses the space gained
    // by the one growth that succeeded.
    EXPECT_EQ(t.Add(2, 100 * 1024), M::KRT_MEMMAP_TRUE);
}

TEST(MemMappedManager, ACacheThatCannotHaveItsBlocksStaysClosed) {
    quelm::test::ScopedCacheDir dir;
    // Declared before the store and so destroyed after it: the limit is still in force while the
    // store is torn down.
    FileSizeLimit full(256 * 1024);
    MemMappedManager store;
    const std::filesystem::path path = dir.path() / "quelm_cache.qmc";
    EXPECT_FALSE(store.OpenMemMappedFile(path.wstring(), 1 << 20));
    EXPECT_FALSE(store.IsOpen());
    // Even one byte is refused, as the store has no mapping after the failed opening.
    EXPECT_EQ(store.AddContent("x", 1, 1, 13, true), M::KRT_MEMMAP_FALSE);
    // Nothing was left half-made.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(MemMappedManager, TinySizesStillHoldTheHeaderAndOneHead) {
    MemMappedTestStore t(0);
    ASSERT_TRUE(t.store->IsOpen());
    // A request for 0 bytes is raised to the minimum instead of being refused.
    EXPECT_EQ(t.store->GetTotalMapSize(), M::MINIMUM_CACHE_SIZE);
    // A payload of zero bytes is allowed here, unlike in Stage, and takes just a head. That uses
    // up the room, so a second empty record finds no block.
    EXPECT_EQ(t.Add(1, 0), M::KRT_MEMMAP_TRUE);
    EXPECT_EQ(t.Add(2, 0), M::ERR_UNABLE_TO_FIND_FREE_SPACE);
}

TEST(MemMappedManagerDeathTest, ASecondStoreIsAProgrammingError) {
    // The first store is never opened: its existence alone is enough to make a second one fail.
    MemMappedManager store;
    // The constructor runs in a child process, so the abort does not end the test run. The child's
    // error output must contain the given name.
    EXPECT_DEATH(MemMappedManager(), "s_lpSingleton");
}

} // namespace

TEST(MemMappedManager, AStoreIsSoundUntilItsMappingStopsAgreeingWithItsTables) {
    {
        MemMappedTestStore t;
        EXPECT_TRUE(t.store->IsSound());
        for (uint32_t hash = 1; hash <= 3; ++hash)
            ASSERT_EQ(t.Add(hash, 72), M::KRT_MEMMAP_TRUE);
        EXPECT_TRUE(t.store->IsSound());
        // A gap in the middle with a relinked chain is a normal state, and IsSound must not take
        // it for damage.
        t.store->DelPackage(2);
        EXPECT_TRUE(t.store->IsSound());
    }
    // Three records at 12, 112 and 212, then one field spoiled in the open mapping.
    const struct {
        const char* what;
        uint64_t offset;
        uint32_t value;
    } damages[] = {
        {"a head that is not HEAD", 112, 0x12345678},
        {"next offset going backwards", 112 + 4, 12},
        {"next offset ending the chain early", 112 + 4, 112},
        {"size past the mapping", 212 + 8, 64 * 1024},
        {"a hash the tables put elsewhere", 212 + 16, 1},
    };
    // Here the file is patched while the store is open, so the offsets and hashes it holds in
    // memory are still right and can expose the change. A record at 112 linked to itself looks
    // like a proper last record; it is wrong because the tables know another at 212.
    for (const auto& damage : damages) {
        MemMappedTestStore t;
        for (uint32_t hash = 1; hash <= 3; ++hash)
            ASSERT_EQ(t.Add(hash, 72), M::KRT_MEMMAP_TRUE);
        t.PatchWord(damage.offset, damage.value);
        // IsSound reports the disagreement through its result. The store is not reopened here, so
        // the checks made on opening play no part.
        EXPECT_FALSE(t.store->IsSound()) << damage.what;
    }
}

} // namespace MemMappedManager_test
