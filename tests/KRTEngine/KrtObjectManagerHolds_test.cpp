// An incremental import: the records an index read counted as cached stay in the cache while
// the package of the rest is on its way, whatever eviction runs in between, and become
// evictable again once the scene is built or given up.
#include "import/KrtObjectManager.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KrtObjectManagerHolds_test {

using namespace quelm::test::import;

namespace {

constexpr uint32_t kStation = 6;
constexpr uint32_t kScene = 700;
constexpr uint32_t kSceneObjectId = 900;
constexpr uint32_t kSceneHash = 0x5CE;
// Two large records the index names, two small ones it does not, one it lacks.
constexpr uint32_t kBigA = 0xA1;
constexpr uint32_t kBigB = 0xB2;
constexpr uint32_t kSmallC = 0xC3;
constexpr uint32_t kSmallD = 0xD4;
constexpr uint32_t kMissingE = 0xE5;

// Public: the steps of the table below reach it from lambdas.
class KrtObjectManagerHolds : public ::testing::Test {
public:
    KrtObjectManagerHolds() : m_env(64 * 1024) {
        m_env.store().SetTimeSource([this] { return m_clock; });
        m_clock = 1;
        Cache(kBigA, 20000);
        Cache(kBigB, 20000);
        m_clock = 2;
        Cache(kSmallC, 4000);
        Cache(kSmallD, 4000);
        m_clock = 3;
    }
    void Cache(uint32_t hash, size_t size) {
        const std::vector<uint8_t> payload(size, 7);
        ASSERT_EQ(m_env.store().AddContent(payload.data(), hash, static_cast<uint32_t>(size),
                                           COLOR_F, true),
                  MemMappedManager::KRT_MEMMAP_TRUE);
    }
    bool Stored(uint32_t hash) {
        uint32_t time = 0;
        return m_env.store().GetContentLastAccess(time, hash);
    }
    std::wstring ReadIndex(const std::vector<IndexEntry>& entries, uint32_t sceneId = kScene) {
        uint32_t count = 0;
        return m_env.manager().LoadIdxFile(
            m_env.Write("scene.idx", KrtxIndex(kSceneObjectId, kSceneHash, 4, entries)), kStation,
            sceneId, count);
    }
    std::wstring ReadTheIndex() { return ReadIndex({{1, kBigA}, {2, kBigB}, {3, kMissingE}}); }
    // The package of what the index lacked: entry 3 and the scene object.
    int ImportTheRest(uint32_t sceneId = kScene) {
        Bytes records;
        records.record(COLOR_F, 3, kMissingE, std::string(16, 'e'));
        records.record(SCENE, kSceneObjectId, kSceneHash, std::string(6, 's'));
        return m_env.manager().ImportKRTFile(m_env.Write("rest.krt", Package(records)), kStation,
                                             sceneId);
    }

    ImportEnvironment m_env;
    RecordingPoster m_poster;
    uint32_t m_clock = 0;
};

TEST_F(KrtObjectManagerHolds, EvictionBetweenTheIndexAndTheImportKeepsWhatTheIndexCounted) {
    EXPECT_EQ(ReadTheIndex(), PythonRequest("3,4"));
    EXPECT_TRUE(m_env.store().IsContentKept(kBigA));
    EXPECT_TRUE(m_env.store().IsContentKept(kBigB));
    EXPECT_FALSE(m_env.store().IsContentKept(kSmallC));

    // Eviction (another station's import making room, say) needs more than the small
    // records: without the holds the two records just counted would go too.
    m_env.store().DeleteOldPackages();
    EXPECT_FALSE(Stored(kSmallC));
    EXPECT_FALSE(Stored(kSmallD));
    EXPECT_TRUE(Stored(kBigA));
    EXPECT_TRUE(Stored(kBigB));
    EXPECT_LT(uint64_t{m_env.store().GetFreeTotal()} * 2, m_env.store().GetTotalMapSize());

    // The rest arrives: every record of the scene is there, and stays so up to the build.
    ASSERT_EQ(ImportTheRest(), KrtObjectManager::IMPORT_DONE);
    m_env.store().Optimize();
    for (uint32_t hash : {kBigA, kBigB})
        EXPECT_TRUE(Stored(hash)) << hash;
    KRT_IdTokenHashInfoLibrary& library = *m_env.manager().GetIdTokenHashInfoLib(kStation);
    EXPECT_EQ(library.FindObject(1, false)->hash, kBigA);
    EXPECT_EQ(library.FindObject(3, false)->hash, kMissingE);

    // Built (this scene record is no scene: the build fails, and the hold ends all the same).
    m_env.manager().LoadSceneByID(kStation, kScene);
    EXPECT_FALSE(m_env.store().IsContentKept(kBigA));
    m_env.store().DeleteOldPackages();
    EXPECT_FALSE(Stored(kBigA) && Stored(kBigB)) << "evictable again";
}

TEST_F(KrtObjectManagerHolds, TheHoldEndsWithTheSceneAndOnlyWithIt) {
    const struct {
        const char* name;
        std::function<void(KrtObjectManagerHolds&)> step;
        bool held;
    } cases[] = {
        {"the rest imported", [](auto& t) { EXPECT_EQ(t.ImportTheRest(), 1); }, true},
        {"another scene imported", [](auto& t) { EXPECT_EQ(t.ImportTheRest(kScene + 1), 1); },
         true},
        {"another scene built",
         [](auto& t) { t.m_env.manager().LoadSceneByID(kStation, kScene + 1); }, true},
        {"another scene's index", [](auto& t) { t.ReadIndex({{1, kBigA}}, kScene + 1); }, true},
        {"the scene built", [](auto& t) { t.m_env.manager().LoadSceneByID(kStation, kScene); },
         false},
        {"the scene's table deleted",
         [](auto& t) { t.m_env.manager().DeleteSceneTable(kStation, kScene); }, false},
        {"the import failed",
         [](auto& t) {
             EXPECT_EQ(t.m_env.manager().ImportKRTFile(t.m_env.Write("bad.krt", WithTrailer("KRTX")),
                                                       kStation, kScene),
                       KrtObjectManager::IMPORT_NOT_PACKAGE);
         },
         false},
        {"a new index of the scene", [](auto& t) { t.ReadIndex({{1, 0xFFFF}}); }, false},
        // Nothing builds on an import without a scene id: its index's holds end with it
        // (the scene's own end with its table here).
        {"an import without a scene id",
         [](auto& t) {
             t.ReadIndex({{1, kBigA}, {2, kBigB}}, 0);
             EXPECT_EQ(t.ImportTheRest(0), 1);
             t.m_env.manager().DeleteSceneTable(kStation, kScene);
         },
         false},
        {"the cache emptied", [](auto& t) { t.m_env.manager().ClearMemoryMapFile(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadTheIndex();
        ASSERT_TRUE(m_env.store().IsContentKept(kBigA));
        c.step(*this);
        EXPECT_EQ(m_env.store().IsContentKept(kBigA), c.held);
        EXPECT_EQ(m_env.store().IsContentKept(kBigB), c.held);
        // Every case starts from a fresh cache with nothing held.
        m_env.manager().DeleteSceneTable(kStation, kScene);
        m_env.manager().ClearMemoryMapFile();
        Cache(kBigA, 20000);
        Cache(kBigB, 20000);
    }
}

TEST_F(KrtObjectManagerHolds, AHashTheIndexNamesTwiceIsHeldOnceAndTheSceneObjectToo) {
    Cache(kSceneHash, 10);
    EXPECT_EQ(ReadIndex({{1, kBigA}, {2, kBigA}, {3, kMissingE}}), PythonRequest("3"));
    m_env.manager().DeleteSceneTable(kStation, kScene);
    EXPECT_FALSE(m_env.store().IsContentKept(kBigA)) << "one hold, given back once";
    EXPECT_FALSE(m_env.store().IsContentKept(kSceneHash));

    ReadIndex({{1, kBigA}, {2, kMissingE}});
    EXPECT_TRUE(m_env.store().IsContentKept(kSceneHash));
}

} // namespace

} // namespace KrtObjectManagerHolds_test
