// The loader frame over records that an import put into the cache store.
#include "import/KRTObjectLoader.h"

#include "ImportTestSupport.h"
#include "import/KrtObjectManager.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace KRTObjectLoaderCache_test {

using namespace quelm::test::import;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t kStation = 9;
constexpr uint32_t kScene = 100;

std::string ColorPayload(float red, float green, float blue, float alpha) {
    return Bytes().f32(red).f32(green).f32(blue).f32(alpha).str();
}

// A raw 4 x 4 RGB picture.
std::string ImagePayload(uint8_t shade) {
    Bytes b;
    // The 48 is 4 x 4 pixels of 3 bytes and stands right before that many bytes, so size, count
    // and data have to change together. The shade fills all of them, which gives images of
    // different shades different content.
    b.u32(4).u32(4).u32(4).u32(4).u32(0).u32(3).u8(1).u32(48).raw(std::string(48, char(shade)));
    return b.str();
}

std::string VideoImagePayload(int32_t source) {
    return Bytes().u32(static_cast<uint32_t>(source)).str();
}

std::string TexturePayload(uint32_t imageId, uint32_t imageHash) {
    Bytes b;
    b.f32(1.0f).u32(0).u32(0).u32(2).u32(0).u32(0);
    b.f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1).f32(1);
    // The image reference, id and then hash, closes the record. Everything before it is fixed, so
    // textures made here differ only in the image they name.
    b.u8(0).u32(0).u32(0).u32(imageId).u32(imageHash);
    return b.str();
}

// Entries follow each other with no count in front. {{BGCOLOR, 1}, {BGIMAGE, 2}} becomes two
// entries of a 16-bit kind and a 32-bit id, 12 bytes in all.
std::string SceneItems(std::initializer_list<std::pair<uint16_t, uint32_t>> items) {
    Bytes b;
    for (const auto& [kind, id] : items)
        b.u16(kind).u32(id);
    return b.str();
}

class KRTObjectLoaderCache : public ::testing::Test {
protected:
    void Import(const Bytes& records, uint32_t sceneId = kScene) {
        // The ASSERT returns from this helper only. After a failed import the calling test is
        // marked as failed but runs on.
        const std::wstring path = m_env.Write("scene.krt", Package(records));
        ASSERT_EQ(m_env.manager().ImportKRTFile(path, kStation, sceneId),
                  KrtObjectManager::IMPORT_DONE);
    }
    // One object, loaded as a scene build of the scene would load it.
    std::shared_ptr<KRT_Base> Load(uint32_t id, int mode = KRT_LOADER_NORMAL) {
        // Ids are looked up in the table of kScene, so a test that uses Load has to import under
        // the default scene id.
        m_env.manager().SetCurrentIdTokenHashLibrary(kStation, kScene);
        KRTObjectLoader& loader = m_env.manager().GetObjectLoader();
        // The same library serves all loads of one test. That is how a second Load of an id can
        // give back the object built by the first.
        loader.SetCurrentLocalObjectLibrary(&m_local);
        return loader.LoadObjectByID(id, mode);
    }
    // Starts a capture that GetCapturedStdout has to end before the next Listen, as googletest
    // allows one stdout capture at a time.
    void Listen() {
        m_env.log().SetConsoleOutput(true);
        CaptureStdout();
    }

    ImportEnvironment m_env;
    KRT_LocalObjectLibrary m_local;
};

TEST_F(KRTObjectLoaderCache, ASceneIsBuiltFromItsRecords) {
    Bytes records;
    records.record(COLOR_F, 1, 0xC1, ColorPayload(0.25f, 0.5f, 0.75f, 1.0f));
    records.record(IMAGE, 2, 0x12, ImagePayload(9));
    records.record(SCENE, 5, 0x5C, SceneItems({{BGCOLOR, 1}, {BGIMAGE, 2}}));
    Import(records);
    const std::shared_ptr<KRT_Scene> scene = m_env.manager().LoadSceneByID(kStation, kScene);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetBackgroundColor(), nullptr);
    EXPECT_EQ(scene->GetBackgroundColor()->GetHash(), 0xC1u);
    ASSERT_NE(scene->GetBackgroundImage(), nullptr);
    EXPECT_EQ(scene->GetBackgroundImage()->GetWidth(), 4);
    EXPECT_EQ(scene->GetBackgroundImage()->GetID(), 2u);

    // Station and scene id both have to match: a known station with an unknown scene gives null,
    // and so does the reverse.
    EXPECT_EQ(m_env.manager().LoadSceneByID(kStation, kScene + 1), nullptr);
    EXPECT_EQ(m_env.manager().LoadSceneByID(kStation + 1, kScene), nullptr);
}

TEST_F(KRTObjectLoaderCache, LeavesAreSharedAcrossScenesAndTheRestIsBuiltPerScene) {
    const std::string color = ColorPayload(1, 0, 0, 1);
    const std::string image = ImagePayload(3);
    Bytes first;
    first.record(COLOR_F, 1, 0xC1, color).record(IMAGE, 2, 0x12, image);
    first.record(SCENE, 5, 0x5C1, SceneItems({{BGCOLOR, 1}, {BGIMAGE, 2}}));
    Import(first, 100);
    Bytes second;
    // The same content and hashes as in the first package, under other ids (11 and 12 for 1 and
    // 2), so sharing can only come from the hash.
    second.record(COLOR_F, 11, 0xC1, color).record(IMAGE, 12, 0x12, image);
    second.record(SCENE, 15, 0x5C2, SceneItems({{BGCOLOR, 11}, {FGIMAGE, 12}}));
    Import(second, 200);

    const auto a = m_env.manager().LoadSceneByID(kStation, 100);
    const auto b = m_env.manager().LoadSceneByID(kStation, 200);
    ASSERT_TRUE(a && b);
    // The image is one object although one scene uses it as background and the other as
    // foreground. The colours have equal hashes too and are still two objects. Both scenes are
    // held by a and b, so comparing addresses is meaningful.
    EXPECT_EQ(a->GetBackgroundImage(), b->GetForegroundImage());
    ASSERT_TRUE(a->GetBackgroundColor() && b->GetBackgroundColor());
    EXPECT_NE(a->GetBackgroundColor(), b->GetBackgroundColor());
}

// Packages bring ever new content: what no scene holds any more must not stay in memory for
// the life of the process. A scene built later lets go of what the scenes before it dropped.
TEST_F(KRTObjectLoaderCache, SharedObjectsStayOnlyWhileAScenesHoldsThem) {
    constexpr int kScenes = 40;
    for (int i = 0; i < kScenes; ++i) {
        Bytes records;
        // Each round has its own hash, 0x1000 to 0x1027, so no image can be shared between two of
        // the scenes.
        records.record(IMAGE, 2, 0x1000 + i, ImagePayload(static_cast<uint8_t>(i)));
        records.record(SCENE, 5, 0x5000 + i, SceneItems({{BGIMAGE, 2}}));
        Import(records, 100 + i);
    }
    std::shared_ptr<KRT_Scene> kept = m_env.manager().LoadSceneByID(kStation, 100);
    ASSERT_NE(kept, nullptr);
    // The returned pointer is a temporary, so each of these scenes loses its only holder in the
    // test at the end of its round.
    for (int i = 1; i < kScenes; ++i)
        ASSERT_NE(m_env.manager().LoadSceneByID(kStation, 100 + i), nullptr) << i;
    // The first scene still holds its image; of the others only the last one built remains,
    // as the scene built last has not been let go when the library is looked at.
    const KRT_GlobalObjectLibrary& library = m_env.manager().GetGlobalObjectLibrary();
    // Two is the image of the kept scene plus that of the last one built. It is an upper bound, so
    // a library that lets go earlier passes as well.
    EXPECT_LE(library.size(), 2u);
    EXPECT_EQ(library.count(0x1000), 1u);
    EXPECT_EQ(library.at(0x1000), kept->GetBackgroundImage());
}

// A package may be imported under ever new scene ids and never built: the tables of such
// scenes keep to a bound, the ones made longest ago going first. A load of a scene never
// imported makes no table.
TEST_F(KRTObjectLoaderCache, TablesOfScenesImportedAndNotBuiltKeepToABound) {
    Bytes records;
    records.record(COLOR_F, 1, 0xC1, ColorPayload(0, 0, 1, 1));
    records.record(SCENE, 5, 0x5C, SceneItems({{BGCOLOR, 1}}));
    constexpr uint32_t kFirst = 1000;
    // Five more than the bound, so scenes 1000 to 1004 lose their tables and 1005 onwards keep
    // theirs.
    const uint32_t count = static_cast<uint32_t>(KrtObjectManager::MAXIMUM_SCENE_TABLES) + 5;
    for (uint32_t i = 0; i < count; ++i)
        Import(records, kFirst + i);
    KRT_IdTokenHashInfoLibrary* const library = m_env.manager().GetIdTokenHashInfoLib(kStation);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(library->HasScene(kFirst + i), i >= 5) << i;
    // Scene 1004 is the newest of those pushed out. It no longer loads although later scenes name
    // the very same content hashes, so what it lacks is its table. The last scene imported still
    // builds.
    EXPECT_EQ(m_env.manager().LoadSceneByID(kStation, kFirst + 4), nullptr);
    EXPECT_NE(m_env.manager().LoadSceneByID(kStation, kFirst + count - 1), nullptr);

    EXPECT_EQ(m_env.manager().LoadSceneByID(kStation, 77), nullptr);
    // Asked after the failed load, so a table made as a side effect of that load would show here.
    EXPECT_FALSE(library->HasScene(77));
}

TEST_F(KRTObjectLoaderCache, VideoImagesAreReadAfreshForEveryUse) {
    Bytes records;
    records.record(IMAGE, 2, 0x12, ImagePayload(1));
    records.record(VDOIMAGE, 3, 0x13, VideoImagePayload(0));
    // Textures 7 and 8 name the video image and 9 and 10 the still one. Each pair has the same
    // reference under two hashes, so the textures themselves are distinct records.
    records.record(TEXTURE_F, 7, 0x17, TexturePayload(3, 0x13));
    records.record(TEXTURE_F, 8, 0x18, TexturePayload(3, 0x13));
    records.record(TEXTURE_F, 9, 0x19, TexturePayload(2, 0x12));
    records.record(TEXTURE_F, 10, 0x1A, TexturePayload(2, 0x12));
    Import(records);
    const auto texture = [this](uint32_t id) {
        return std::dynamic_pointer_cast<KRT_Texture>(Load(id));
    };
    // The declarators are initialised from left to right, which makes the video image of texture 8
    // the last one built. The lookup at the end depends on that order.
    const auto seven = texture(7), eight = texture(8), nine = texture(9), ten = texture(10);
    ASSERT_TRUE(seven && eight && nine && ten);
    ASSERT_TRUE(seven->GetImage() && eight->GetImage());
    EXPECT_NE(seven->GetImage(), eight->GetImage());
    EXPECT_EQ(nine->GetImage(), ten->GetImage());
    // Looking up gives the last one built, and reads nothing.
    EXPECT_EQ(Load(3, KRT_LOADER_LOOKUP), eight->GetImage());
}

TEST_F(KRTObjectLoaderCache, LookupNeverReadsAndReloadBuildsAnew) {
    Bytes records;
    records.record(COLOR_F, 1, 0xC1, ColorPayload(0, 1, 0, 1));
    Import(records);
    // The store counts accesses per hash. An equal count before and after the lookup shows that
    // the null came back without the record being touched.
    uint32_t accesses = 0;
    ASSERT_TRUE(m_env.store().GetContentNumAccess(accesses, 0xC1));
    EXPECT_EQ(Load(1, KRT_LOADER_LOOKUP), nullptr);
    uint32_t after = 0;
    ASSERT_TRUE(m_env.store().GetContentNumAccess(after, 0xC1));
    EXPECT_EQ(after, accesses);

    const auto built = Load(1);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(Load(1), built);
    EXPECT_EQ(Load(1, KRT_LOADER_LOOKUP), built);
    // The test still holds the first object through built, so the new one cannot be given the same
    // address and the comparison below proves a second build.
    const auto reloaded = Load(1, KRT_LOADER_RELOAD);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, built);
}

TEST_F(KRTObjectLoaderCache, AnObjectThatRefersToItselfIsACycle) {
    Bytes records;
    // Texture 50 names id 50 and its own hash as its image. The import takes such a record, and
    // the cycle shows only when the load follows the reference.
    records.record(TEXTURE_F, 50, 0x50, TexturePayload(50, 0x50));
    records.record(IMAGE, 2, 0x12, ImagePayload(1));
    records.record(TEXTURE_F, 9, 0x19, TexturePayload(2, 0x12));
    Import(records);
    Listen();
    EXPECT_EQ(Load(50), nullptr);
    const std::string output = GetCapturedStdout();
    EXPECT_NE(output.find("Cyclic reference detected."), std::string::npos) << output;
    // The guard holds nothing after the failed load.
    EXPECT_NE(Load(9), nullptr);
    // A second try has to report the cycle again, so the first failure may leave neither a
    // half-built object to be found nor a changed answer.
    Listen();
    EXPECT_EQ(Load(50), nullptr);
    EXPECT_NE(GetCapturedStdout().find("Cyclic reference detected."), std::string::npos);
}

TEST_F(KRTObjectLoaderCache, ACachedRecordOfAnotherKindIsNotRead) {
    Bytes records;
    records.record(IMAGE, 2, 0x12, ImagePayload(1));
    Import(records);
    // An entry naming the image's hash as a colour, as a later hostile package could.
    m_env.manager().SetCurrentIdTokenHashLibrary(kStation, kScene);
    // The entry goes into the table selected just before, so the two calls cannot be swapped. Hash
    // 0x12 is cached as an IMAGE while the entry says COLOR_F; the load compares the kinds and
    // gives null with code 112.
    m_env.manager().InsertIdTokenHashToMap(70, COLOR_F, 0x12);
    m_env.log().GetLastErrorID();
    EXPECT_EQ(Load(70), nullptr);
    EXPECT_EQ(m_env.log().GetLastErrorID(), 112u);
}

TEST_F(KRTObjectLoaderCache, AReferenceToARecordOfSizeZeroFailsCleanly) {
    Bytes records;
    // An empty record passes the import and fails only at the load, with code 102.
    records.record(IMAGE, 61, 0x61, "");
    records.record(TEXTURE_F, 60, 0x60, TexturePayload(61, 0x61));
    Import(records);
    m_env.log().GetLastErrorID();
    EXPECT_EQ(Load(61), nullptr);
    EXPECT_EQ(m_env.log().GetLastErrorID(), 102u);
    // The failure travels up: the texture is not built without its image, it is null too.
    EXPECT_EQ(Load(60), nullptr);
}

TEST_F(KRTObjectLoaderCache, ARootContainerThatNoRecordBuildsGivesNoScene) {
    Bytes records;
    records.record(COLOR_F, 1, 0xC1, ColorPayload(0, 0, 1, 1));
    // Nothing in the package has id 70. The import succeeds all the same, and the colour that
    // could be built does not save the scene.
    records.record(SCENE, 5, 0x5C, SceneItems({{BGCOLOR, 1}, {ROOT_CONTAINER, 70}}));
    Import(records);
    EXPECT_EQ(m_env.manager().LoadSceneByID(kStation, kScene), nullptr);
}

} // namespace

} // namespace KRTObjectLoaderCache_test
