/*
 * Feeds index files to LoadIdxFile and checks the request text it answers with, the count of
 * missing records, and the entries it registers in the station's library. A test first puts some
 * hashes into the store with Cache, then reads an index naming them and others; what the store
 * lacks ends up in the request. Entries are numbered from 1 by position, and in the layouts with a
 * scene object that object is item N + 1. Expected list requests come from Python helpers, and a
 * randomized test compares the texts and counts with those of the package writer.
 */
#include "import/KrtObjectManager.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace KrtObjectManagerIndex_test {

using namespace quelm::test::import;

namespace {

constexpr uint32_t kStation = 3;
constexpr uint32_t kScene = 500;
// The id the index gives the scene object. It differs from kScene, the id passed by the caller,
// and the scene is registered under the latter.
constexpr uint32_t kSceneObjectId = 900;
constexpr uint32_t kSceneHash = 0x5CE0E;

class KrtObjectManagerIndex : public ::testing::Test {
protected:
    // Stores a record of the kind under the hash, as an earlier import would have.
    void Cache(uint32_t hash, uint16_t kind = COLOR_F) {
        // The bytes do not matter, since an index is matched by hash alone and the kind is taken
        // from the stored record. The helper returns void because ASSERT_EQ can only be used in
        // such functions; a failure leaves the helper, not the test that called it.
        const uint8_t payload[4] = {1, 2, 3, 4};
        ASSERT_EQ(m_env.store().AddContent(payload, hash, sizeof payload, kind, true),
                  MemMappedManager::KRT_MEMMAP_TRUE);
    }
    // N entries with ids 1..N and hashes 0x100 + id, the given ones cached.
    std::vector<IndexEntry> Entries(uint32_t n, const std::set<uint32_t>& cached) {
        std::vector<IndexEntry> entries;
        for (uint32_t id = 1; id <= n; ++id) {
            entries.push_back({id, 0x100 + id});
            if (cached.count(id))
                Cache(0x100 + id);
        }
        return entries;
    }
    // Tests often set count to a value they do not expect, so that an answer which fails to write
    // it is noticed.
    std::wstring Read(const std::string& index, uint32_t& count, uint32_t sceneId = kScene) {
        return m_env.manager().LoadIdxFile(m_env.Write("scene.idx", index), kStation, sceneId,
                                           count);
    }

    ImportEnvironment m_env;
    RecordingPoster m_poster;
};

TEST_F(KrtObjectManagerIndex, RequestTexts) {
    // Missing items are listed by number, the scene object being n + 1. With n = 6, entry 4 cached
    // and the scene missing, 1, 2, 3, 5, 6 and 7 are missing: "1-3,5-7", count 6. The count can be
    // lower than the span of the text: with n = 3 and only entry 3 and the scene cached, the text
    // is "1-3" but the count 2. A full request counts the scene object too, even a cached one: 3
    // entries give 4.
    const struct {
        const char* name;
        uint32_t n;
        std::set<uint32_t> cached;
        bool sceneCached;
        std::wstring request; // empty: the list request of `list`
        std::string list;
        uint32_t count;
    } cases[] = {
        {"all missing", 3, {}, false, L"RequestFullKrtFile", "", 4},
        {"all entries missing, scene cached, range open", 3, {}, true, L"RequestFullKrtFile", "", 4},
        {"nothing, scene cached", 0, {}, true, L"RequestNone", "", 0},
        {"nothing, scene missing", 0, {}, false, L"RequestFullKrtFile", "", 1},
        {"one entry missing, scene cached", 1, {}, true, L"", "1", 1},
        {"everything cached", 2, {1, 2}, true, L"RequestNone", "", 0},
        {"only the scene missing", 2, {1, 2}, false, L"", "3", 1},
        {"1-3,5", 6, {4, 6}, true, L"", "1-3,5", 4},
        {"1-3,5-7", 6, {4}, false, L"", "1-3,5-7", 6},
        {"single N then scene", 6, {1, 2, 3, 4, 5}, false, L"", "6,7", 2},
        // An open range closes at N when the scene object is cached, even over entry N.
        {"range closed at N", 3, {3}, true, L"", "1-3", 2},
        {"range closed at N + 1", 3, {3}, false, L"", "1-4", 3},
    };
    // Collects all lists so that Python is asked once instead of once per case. Cases with a fixed
    // text pass an empty list, which keeps both vectors aligned by index.
    std::vector<std::string> lists;
    for (const auto& c : cases)
        lists.push_back(c.list);
    const std::vector<std::wstring> listRequests = PythonRequests(lists);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Has to come before Entries, which caches this case's records; otherwise hashes from the
        // previous case would still count as cached.
        m_env.store().PurgeMemMappedFile();
        const std::vector<IndexEntry> entries = Entries(c.n, c.cached);
        if (c.sceneCached)
            Cache(kSceneHash, SCENE);
        uint32_t count = 99;
        const std::wstring request = Read(KrtxIndex(kSceneObjectId, kSceneHash, 4, entries), count);
        EXPECT_EQ(request, c.request.empty() ? listRequests.at(i) : c.request) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

TEST_F(KrtObjectManagerIndex, RepeatedHashesAreCountedOnce) {
    // Entries 1 and 3 share a hash, as do 2 and 4; entry 5 is new. Scene cached.
    Cache(kSceneHash, SCENE);
    // Items 1, 2 and 5 bring the three distinct hashes, and the scene is cached. Items 3 and 4
    // only repeat hashes already requested, so they are neither listed nor counted.
    const std::vector<IndexEntry> entries = {
        {1, 0x201}, {2, 0x202}, {3, 0x201}, {4, 0x202}, {5, 0x205}};
    uint32_t count = 0;
    EXPECT_EQ(Read(KrtxIndex(kSceneObjectId, kSceneHash, 4, entries), count), PythonRequest("1-2,5"));
    EXPECT_EQ(count, 3u);
}

TEST_F(KrtObjectManagerIndex, CachedEntriesAndTheSceneAreRegistered) {
    // The kinds differ on purpose: an index entry holds just an id and a hash, so the kind checked
    // below can only come from the stored record.
    Cache(0x101, TEXTURE_F);
    Cache(0x102, IMAGE);
    Cache(kSceneHash, SCENE);
    // Entry 3 repeats entry 1's hash under another id.
    const std::vector<IndexEntry> entries = {{11, 0x101}, {12, 0x102}, {13, 0x101}, {14, 0x999}};
    uint32_t count = 0;
    Read(KrtxIndex(kSceneObjectId, kSceneHash, 4, entries), count);
    KRT_IdTokenHashInfoLibrary* library = m_env.manager().GetIdTokenHashInfoLib(kStation);
    ASSERT_EQ(library->GetCurrentSceneId(), kScene);
    ASSERT_TRUE(library->FindObject(11, false));
    EXPECT_EQ(library->FindObject(11, false)->token, TEXTURE_F);
    EXPECT_EQ(library->FindObject(12, false)->token, IMAGE);
    EXPECT_EQ(library->FindObject(13, false)->hash, 0x101u);
    EXPECT_EQ(library->FindObject(13, false)->token, TEXTURE_F);
    // A missing record gets its kind when it is imported.
    EXPECT_FALSE(library->FindObject(14, false));
    // Registered under the caller's scene id 500, not under the 900 written in the index.
    EXPECT_EQ(library->FindObject(kScene, true)->hash, kSceneHash);
}

TEST_F(KrtObjectManagerIndex, SceneZeroRegistersNothing) {
    Cache(0x101, TEXTURE_F);
    uint32_t count = 0;
    // The entry's record is cached and would be registered for a real scene; the scene id 0 alone
    // prevents it.
    Read(KrtxIndex(kSceneObjectId, kSceneHash, 4, {{11, 0x101}}), count, 0);
    EXPECT_FALSE(m_env.manager().GetIdTokenHashInfoLib(kStation)->FindObject(11, false));
}

TEST_F(KrtObjectManagerIndex, IdWidths) {
    Cache(0x101, TEXTURE_F);
    Cache(0x102, IMAGE);
    // Entry 3 is not cached, and neither is the scene object, item 4.
    const std::wstring expected = PythonRequest("3,4");
    for (uint8_t width : {uint8_t{2}, uint8_t{4}}) {
        uint32_t count = 0;
        const std::wstring request =
            Read(KrtxIndex(kSceneObjectId, kSceneHash, width, {{1, 0x101}, {2, 0x102}, {3, 0x103}}),
                 count);
        // The scene object is always an item of its own.
        EXPECT_EQ(request, expected) << int(width);
        KRT_IdTokenHashInfoLibrary* library = m_env.manager().GetIdTokenHashInfoLib(kStation);
        EXPECT_EQ(library->FindObject(1, false)->token, TEXTURE_F) << int(width);
        EXPECT_EQ(library->FindObject(2, false)->token, IMAGE) << int(width);
        // The second width must register its entries itself, so those of the first are deleted.
        m_env.manager().DeleteSceneTable(kStation, kScene);
    }
}

TEST_F(KrtObjectManagerIndex, MalformedIndexesAnswerIdxCrc32Error) {
    Bytes width3;
    // The entry really has a three-byte id (a u16 and a u8), so the file is consistent in itself
    // and only the width is unacceptable.
    width3.raw("KRTX").u32(0).u32(0).u32(0).u32(1).u32(2).u8(3).u32(1).u16(1).u8(0).u32(0x101);
    Bytes lyingCount;
    // 1000 entries of 8 bytes would need 8000 bytes, and only one entry follows. The count has to
    // be checked against the file before it is used.
    lyingCount.raw("KRTX").u32(0).u32(0).u32(0).u32(1).u32(2).u8(4).u32(1000).u32(1).u32(0x101);
    Bytes shortHeader;
    shortHeader.raw("KRTX").u32(0);
    const struct {
        const char* name;
        // WithTrailer gives the first three files a matching checksum, so they are refused for
        // their content; only the last one fails on its trailer.
        std::string file;
    } cases[] = {
        {"id width 3", WithTrailer(width3.str())},
        {"count beyond the file", WithTrailer(lyingCount.str())},
        {"header cut short", WithTrailer(shortHeader.str())},
        {"trailer wrong", width3.str() + "abcd"},
    };
    for (const auto& c : cases) {
        m_env.log().GetLastErrorID();
        // Starts at 7 to show that a refused index sets the count to 0 and does not leave the
        // caller's value.
        uint32_t count = 7;
        EXPECT_EQ(Read(c.file, count), L"IdxCrc32Error") << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_NE(m_env.log().GetLastErrorID(), 0u) << c.name;
    }
}

TEST_F(KrtObjectManagerIndex, OlderLayoutWithoutMagic) {
    Cache(0x101);
    Bytes older;
    // Compared with the KRTX layout, the three numbers between the first four bytes and the scene
    // object's id are absent. Ids are two bytes wide here; entry 1 is cached, and entry 2 and the
    // scene object, item 3, are missing.
    older.raw("????").u32(kSceneObjectId).u32(kSceneHash).u8(2).u32(2).u16(1).u32(0x101).u16(2).u32(
        0x102);
    uint32_t count = 0;
    EXPECT_EQ(Read(WithTrailer(older.str()), count), PythonRequest("2,3"));
    EXPECT_EQ(count, 2u);
}

TEST_F(KrtObjectManagerIndex, HashOnlyIndexHasNoSceneObject) {
    uint32_t count = 0;
    // Three missing entries count as 3, not 4 as in an index with a scene object.
    EXPECT_EQ(Read(KraxIndex({0x101, 0x102, 0x103}), count), L"RequestFullKrtFile");
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Read(KraxIndex({}), count), L"RequestNone");
    EXPECT_EQ(count, 0u);
    Cache(0x102);
    // These entries have no ids, so the numbers are plain positions: 0x102 at position 2 is
    // cached, leaving 1, 3 and 4. The store is not purged in this test, and what is cached here
    // still counts in the steps below.
    EXPECT_EQ(Read(KraxIndex({0x101, 0x102, 0x103, 0x104}), count), PythonRequest("1,3-4"));
    EXPECT_EQ(count, 3u);
    // An open range ends at the last missing entry: there is no scene object after N.
    Cache(0x105);
    EXPECT_EQ(Read(KraxIndex({0x103, 0x104, 0x105}), count), PythonRequest("1-2"));
    EXPECT_EQ(count, 2u);
    // 0x102 is still cached from above, so these two complete the index read next.
    Cache(0x101);
    Cache(0x103);
    EXPECT_EQ(Read(KraxIndex({0x101, 0x102, 0x103}), count), L"RequestNone");
    EXPECT_EQ(count, 0u);
    // Hashes only: nothing to register.
    EXPECT_FALSE(m_env.manager().GetIdTokenHashInfoLib(kStation)->FindObject(1, false));
}

// The package writer computes the request text of an index read independently; random
// indexes (repeated hashes, cached entries, both layouts) must read the same.
TEST_F(KrtObjectManagerIndex, RequestsMatchThePackageWriter) {
    // The seed is fixed and the numbers are reduced with %, not with a standard distribution,
    // whose results may differ between libraries. A failing case number therefore means the same
    // case on every run.
    std::mt19937 random(12);
    std::string cases;
    std::vector<std::pair<std::wstring, uint32_t>> ours;
    for (int c = 0; c < 150; ++c) {
        m_env.store().PurgeMemMappedFile();
        // Cases 3, 7, 11 and so on use the layout without a scene object.
        const bool hashesOnly = c % 4 == 3;
        const uint32_t n = random() % 14;
        std::vector<uint32_t> hashes;
        // Only twelve hashes are possible for up to 13 entries, which makes repeats frequent.
        for (uint32_t i = 0; i < n; ++i)
            hashes.push_back(0x300 + random() % 12);
        std::string cached;
        // Goes over the whole range of hashes, not just those drawn for the index, so the store
        // may also hold records that the index does not name.
        for (uint32_t h = 0x300; h < 0x30C; ++h)
            if (random() % 3 == 0) {
                Cache(h);
                cached.append(cached.empty() ? "" : ",").append(std::to_string(h));
            }
        const bool sceneCached = random() % 2 == 0;
        // Done for hash-only indexes as well, where a cached scene record must not change the
        // answer.
        if (sceneCached) {
            Cache(kSceneHash, SCENE);
            cached += (cached.empty() ? "" : ",") + std::to_string(kSceneHash);
        }
        std::vector<IndexEntry> entries;
        std::string listed;
        for (uint32_t i = 0; i < n; ++i) {
            entries.push_back({i + 1, hashes[i]});
            listed.append(i ? "," : "").append(std::to_string(hashes[i]));
        }
        uint32_t count = 0;
        const std::wstring request =
            Read(hashesOnly ? KraxIndex(hashes) : KrtxIndex(kSceneObjectId, kSceneHash, 4, entries),
                 count);
        ours.emplace_back(request, count);
        // One JSON object per line and case. A null scene tells the package writer that the index
        // has no scene object.
        cases += "{\"entries\": [" + listed + "], \"scene\": " +
                 (hashesOnly ? std::string("null") : std::to_string(kSceneHash)) +
                 ", \"cached\": [" + cached + "]}\n";
    }
    const std::string theirs = quelm::test::RunPython(
        "import json, sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.request import request_text\n"
        "for line in sys.stdin:\n"
        "    c = json.loads(line)\n"
        "    print('%s %d' % request_text(c['entries'], c['scene'], c['cached']))\n",
        cases);
    // The texts contain no spaces, so a line splits cleanly into text and count.
    std::istringstream lines(theirs);
    for (size_t c = 0; c < ours.size(); ++c) {
        std::string text;
        uint32_t count = 0;
        // Stops at the first missing or unreadable line, since the stream would fail for all later
        // cases as well.
        ASSERT_TRUE(lines >> text >> count) << c;
        EXPECT_EQ(ours[c].first, std::wstring(text.begin(), text.end())) << "case " << c;
        EXPECT_EQ(ours[c].second, count) << "case " << c;
    }
}

TEST_F(KrtObjectManagerIndex, TheFileIsClosedAfterwards) {
    uint32_t count = 0;
    const std::wstring path = m_env.Write("scene.idx", KraxIndex({0x1}));
    m_env.manager().LoadIdxFile(path, kStation, kScene, count);
    // The descriptor was given back: the next open reuses it.
    const int fd = m_env.manager().CheckCRC32(path);
    // The comma operator closes the file before opening it again. POSIX gives out the lowest free
    // descriptor, so the same number comes back if the close released it.
    const int again = (m_env.manager().CloseCurrentFile(), m_env.manager().CheckCRC32(path));
    EXPECT_EQ(fd, again);
    m_env.manager().CloseCurrentFile();
}

} // namespace

} // namespace KrtObjectManagerIndex_test
