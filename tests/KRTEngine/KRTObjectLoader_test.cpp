/*
 * Checks how KRTObjectLoader finds objects by id, decodes single fields and builds a scene from a
 * binary record. Most tests run on a fixture that gives the loader an id table, a global and a
 * local object library. A test first registers ids and places ready-made objects in those
 * libraries, then asks for them by id or feeds a hand-written record that refers to them. Results
 * are judged by pointer identity, by the error id kept in the log object, or by log text captured
 * from standard output. The field tests call static helpers and need no libraries.
 */
#include "import/KRTObjectLoader.h"

#include "ImportTestSupport.h"
#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_DirectorF.h"
#include "import/BinReader.h"
#include "import/KRT_IdTokenHashInfoLibrary.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_ControlText.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KRTObjectLoader_test {

using quelm::test::import::Bytes;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t kScene = 77;

// The loader is given the addresses of its sibling members, so declaration order matters: m_loader
// is declared last and destroyed first, which keeps the table and libraries alive for as long as
// it exists.
class KRTObjectLoaderFrame : public ::testing::Test {
protected:
    KRTObjectLoaderFrame() {
        m_loader.SetCurrentIdTokenHashInfoLibrary(&m_table);
        m_loader.SetCurrentGlobalObjectLibrary(&m_global);
        m_loader.SetCurrentLocalObjectLibrary(&m_local);
        m_table.SetSceneId(kScene);
    }

    // Registers id as (kind, hash) and, when given, puts the object where a scene build
    // would have left it: leaves in the global library, everything else in the local one.
    template <typename T>
    std::shared_ptr<T> Object(uint32_t id, uint16_t kind, std::shared_ptr<T> object = nullptr) {
        // The hash is derived from the id so that a test can write it down by hand: id 6 gives
        // 0x1006. Registering a second id with that literal makes both ids share one hash.
        const uint32_t hash = 0x1000 + id;
        // The table entry is made even when no object is passed, which yields an id that is known
        // but not built.
        m_table.AddObject(id, kind, hash);
        if (object) {
            object->SetID(id);
            if (object->IsLeaf())
                m_global[hash] = object;
            else
                m_local[id] = object;
        }
        return object;
    }

    // Wraps the raw items in a memory reader and runs the scene load on them. The byte count goes
    // to the reader as its limit and to LoadScene as the record size, so both agree on where the
    // record ends.
    std::shared_ptr<KRT_Scene> Scene(const Bytes& items) {
        std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
        reader->SetReadLength(static_cast<uint32_t>(items.size()));
        reader->SetMemPtr(items.str().data());
        return m_loader.LoadScene(reader.get(), static_cast<uint32_t>(items.size()));
    }

    // Console output on, so that log texts can be read back.
    void Listen() {
        // Each call has to be paired with GetCapturedStdout before the next one, since gtest
        // allows a single stdout capture at a time.
        m_log.SetConsoleOutput(true);
        CaptureStdout();
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_log;
    KRT_IdTokenHashInfoLibrary m_table;
    KRT_GlobalObjectLibrary m_global;
    KRT_LocalObjectLibrary m_local;
    KRTObjectLoader m_loader;
};

TEST_F(KRTObjectLoaderFrame, NormalAndLookupModesReuseLocalThenGlobalObjects) {
    auto color = Object(5, COLOR_F, std::make_shared<KRT_ColorF>());
    auto image = Object(6, IMAGE, std::make_shared<KRT_Image>());
    for (int mode : {KRT_LOADER_NORMAL, KRT_LOADER_LOOKUP}) {
        // Comparing shared pointers compares addresses, so this demands the registered object
        // itself and would fail for a freshly built equal one.
        EXPECT_EQ(m_loader.LoadObjectByID(5, mode), color) << mode;
        EXPECT_EQ(m_loader.LoadObjectByID(6, mode), image) << mode;
    }
    // A shared image serves every id whose entry names its hash.
    m_table.AddObject(8, IMAGE, 0x1006);
    // Id 8 has a table entry but was never put in a library under its own id, so it can be
    // resolved only through the hash 0x1006 that it shares with id 6.
    EXPECT_EQ(m_loader.LoadObjectByID(8, KRT_LOADER_NORMAL), image);
}

TEST_F(KRTObjectLoaderFrame, LookupNeverReadsAndReloadAlwaysDoes) {
    Object(5, COLOR_F, std::make_shared<KRT_ColorF>());
    // The type is spelled out because it cannot be deduced when no object is passed. Id 9 is now
    // in the table but in neither library.
    Object<KRT_ColorF>(9, COLOR_F);
    EXPECT_EQ(m_loader.LoadObjectByID(9, KRT_LOADER_LOOKUP), nullptr);
    // Called for its effect, not its value: reading the id is expected to clear it, so the 0
    // checked below speaks for the second lookup alone.
    m_log.GetLastErrorID();
    EXPECT_EQ(m_loader.LoadObjectByID(9, KRT_LOADER_LOOKUP), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 0u);
    // Reload goes to the cache even for an object built already; there is none here.
    EXPECT_EQ(m_loader.LoadObjectByID(5, KRT_LOADER_RELOAD), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 102u);
}

TEST_F(KRTObjectLoaderFrame, AnObjectOfAnotherClassIsNotHandedOut) {
    // A hash of a hostile package collides with an image built earlier.
    auto image = Object(6, IMAGE, std::make_shared<KRT_Image>());
    // 0x1006 is the hash of image 6, so the library search for id 7 does hit an object, but one
    // whose class does not fit the COLOR_F entry. The result must be null and not the image.
    m_table.AddObject(7, COLOR_F, 0x1006);
    EXPECT_EQ(m_loader.LoadObjectByID(7, KRT_LOADER_LOOKUP), nullptr);
    // A video image still stands for an image record.
    image->SetVideo(true);
    EXPECT_EQ(m_loader.LoadObjectByID(6, KRT_LOADER_LOOKUP), image);
}

// Uses a bare loader because the fixture's constructor would already have set the libraries. Both
// the object path and the scene path must answer null when they are unset.
TEST(KRTObjectLoaderAlone, FindsNothingBeforeItIsGivenItsLibraries) {
    KRTObjectLoader loader;
    EXPECT_EQ(loader.LoadObjectByID(1, KRT_LOADER_NORMAL), nullptr);
    EXPECT_EQ(loader.LoadObjectByID(1, KRT_LOADER_SCENE), nullptr);
}

TEST_F(KRTObjectLoaderFrame, IdsThatNameNothing) {
    // Neither 0 nor 12345 has a table entry, so there is no kind or hash to search with.
    EXPECT_EQ(m_loader.LoadObjectByID(0, KRT_LOADER_NORMAL), nullptr);
    EXPECT_EQ(m_loader.LoadObjectByID(12345, KRT_LOADER_NORMAL), nullptr);
    // Scene ids are looked up as scenes.
    EXPECT_EQ(m_loader.LoadObjectByID(999, KRT_LOADER_SCENE), nullptr);

    Listen();
    // The fixture names 77 as the scene id but adds no entry for it, so the load stops at the
    // missing scene information and logs that.
    EXPECT_EQ(m_loader.LoadObjectByID(kScene, KRT_LOADER_SCENE), nullptr);
    const std::string output = GetCapturedStdout();
    EXPECT_NE(output.find("Scene ID information does not exist"), std::string::npos) << output;
}

TEST_F(KRTObjectLoaderFrame, ASceneIsBuiltOnlyAsTheSceneOfABuild) {
    m_table.AddObject(40, SCENE, 0x40);
    m_log.GetLastErrorID();
    EXPECT_EQ(m_loader.LoadObjectByID(40, KRT_LOADER_NORMAL), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 102u);
    // With an entry that refers to scene 77 in place, the same request gets further than in the
    // test above and ends with error 102. The read two lines up cleared the earlier 102, so this
    // one is new.
    m_table.AddExternalObject(41, kScene, COLOR_F, 0x41);
    EXPECT_EQ(m_loader.LoadObjectByID(kScene, KRT_LOADER_SCENE), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 102u);
}

TEST_F(KRTObjectLoaderFrame, KindsWithoutAReaderBuildNothing) {
    // The payload is zeroed but has a non-zero size, because a size of 0 ends the process, as the
    // death test below expects. That way the kind alone decides the null result.
    const uint8_t payload[64] = {};
    for (uint16_t kind : {32, 51, 57, 62, 64, 70, 77, 85, 88, 90, 96, 1000, 65535})
        EXPECT_EQ(m_loader.LoadObjectFromBinary(kind, 1, sizeof payload, payload), nullptr) << kind;
}

// gtest runs suites whose name ends in DeathTest ahead of the others. Each statement dies in a
// child process, so the loader in this process stays usable for the next line, and the second
// argument is matched against the child's error output.
TEST(KRTObjectLoaderDeathTest, ProgrammingErrors) {
    KRTObjectLoader loader;
    EXPECT_DEATH(loader.SetCurrentIdTokenHashInfoLibrary(nullptr), "library");
    EXPECT_DEATH(loader.SetCurrentGlobalObjectLibrary(nullptr), "library");
    EXPECT_DEATH(loader.SetCurrentLocalObjectLibrary(nullptr), "library");
    const uint8_t payload[1] = {};
    EXPECT_DEATH(loader.LoadObjectFromBinary(COLOR_F, 1, 0, payload), "size != 0");
}

// ---- Field helpers ----------------------------------------------------------------------

TEST(KRTObjectLoaderFields, GetCharCode) {
    // On success the position is left on the last byte of the sequence, not past it, so a caller's
    // loop still adds one. For C3 A9 the code is (0x03 << 6) + 0x29 = 0xE9 and the end is 1. A
    // four-byte sequence does not fit 16 bits and gives 0xFFFF, yet its four bytes are consumed.
    // On failure the code is -1 and the position does not move.
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t start;
        int code;
        uint32_t end;
    } cases[] = {
        {{'A'}, 0, 'A', 0},
        {{0x7F}, 0, 0x7F, 0},
        {{0xC3, 0xA9}, 0, 0xE9, 1},
        {{0xE2, 0x82, 0xAC}, 0, 0x20AC, 2},
        {{0xF0, 0x9F, 0x98, 0x80}, 0, 0xFFFF, 3},
        {{'x', 0xC3, 0xA9}, 1, 0xE9, 2},
        // Sequences that run past the length, stray continuation bytes, the end.
        {{0xC3}, 0, -1, 0},
        {{0xE2, 0x82}, 0, -1, 0},
        {{0xF0, 0x9F, 0x98}, 0, -1, 0},
        {{0x80}, 0, -1, 0},
        {{0xBF, 'a'}, 0, -1, 0},
        {{'a'}, 1, -1, 1},
        {{}, 0, -1, 0},
    };
    for (const auto& c : cases) {
        uint32_t position = c.start;
        EXPECT_EQ(KRTObjectLoader::GetCharCode(position, c.bytes.data(),
                                                static_cast<uint32_t>(c.bytes.size())),
                  c.code);
        EXPECT_EQ(position, c.end);
    }
}

TEST(KRTObjectLoaderFields, IdsAndHashesAreBounded) {
    Bytes bytes;
    // These are 14 bytes: an id and hash pair, a single id, and two bytes that are too few for
    // another id.
    bytes.u32(0x11223344).u32(0x55667788).u32(9).u16(1);
    std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    reader->SetReadLength(static_cast<uint32_t>(bytes.size()));
    reader->SetMemPtr(bytes.str().data());
    uint32_t id = 0, hash = 0;
    ASSERT_TRUE(KRTObjectLoader::LoadIdAndHash(reader.get(), id, hash));
    EXPECT_EQ(id, 0x11223344u);
    EXPECT_EQ(hash, 0x55667788u);
    ASSERT_TRUE(KRTObjectLoader::LoadId(reader.get(), id));
    EXPECT_EQ(id, 9u);
    // Only two bytes are left, so the read is refused and id must keep the 9 from the previous
    // call.
    EXPECT_FALSE(KRTObjectLoader::LoadId(reader.get(), id));
    EXPECT_EQ(id, 9u);
    EXPECT_FALSE(KRTObjectLoader::LoadIdAndHash(reader.get(), id, hash));
}

TEST(KRTObjectLoaderFields, HalvesWidenToFloats) {
    // Covers the edges of the half format: 0x7BFF is the largest finite value, 0x0001 the smallest
    // subnormal (2 to the power of -24), 0x7C00 infinity and 0x8000 negative zero.
    const uint16_t halves[] = {0x0000, 0x3C00, 0xC000, 0x7BFF, 0x0001, 0x7C00, 0x8000};
    const float expected[] = {0.0f, 1.0f, -2.0f, 65504.0f, 5.9604645e-8f,
                              std::numeric_limits<float>::infinity(), -0.0f};
    float floats[7] = {};
    KRTObjectLoader::ConvertHalfBufferToFloatBuffer(halves, floats, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(floats[i], expected[i]) << i;
    // Needed on its own because -0.0f == 0.0f holds, so the loop above would accept a lost sign.
    EXPECT_TRUE(std::signbit(floats[6]));
    // A count of 0 must not touch either pointer.
    KRTObjectLoader::ConvertHalfBufferToFloatBuffer(nullptr, nullptr, 0);
}

TEST(KRTObjectLoaderFields, FaceIndicesStayWithoutTheDirectXSwitch) {
    uint16_t indices[7] = {0, 1, 2, 3, 4, 5, 6};
    // The first argument is a size in bytes, here 14 for seven 16-bit indices.
    KRTObjectLoader::_SwapFaceIndex(sizeof indices, indices);
    for (uint16_t i = 0; i < 7; ++i)
        EXPECT_EQ(indices[i], i);
}

// ---- Scene record -----------------------------------------------------------------------

TEST_F(KRTObjectLoaderFrame, SceneItemsReachTheirSetters) {
    auto color = Object(1, COLOR_F, std::make_shared<KRT_ColorF>());
    auto background = Object(2, IMAGE, std::make_shared<KRT_Image>());
    auto foreground = Object(3, IMAGE, std::make_shared<KRT_Image>());
    auto camera = Object(4, CAMERA_FGL, std::make_shared<KRT_Camera>());
    auto second = Object(5, CAMERA_FGL, std::make_shared<KRT_Camera>());
    auto clipper = Object(6, CLIPPER_F, std::make_shared<KRT_Clipper_F>());
    auto director = Object(7, DIRECTOR_F3, std::make_shared<KRT_DirectorF>());
    auto maskInvert = Object(8, MASKINVERTFUNC, std::make_shared<KRT_MaskInvertFunc>());
    auto cameraIndex =
        Object(9, ACTIVE_CAMERA_INDEX_FUNC, std::make_shared<KRT_ActiveCameraIndexFunc>());
    auto layer = Object(10, DVE_CONTAINER, std::make_shared<KRT_DVEContainer>());
    auto control = Object(11, CONTROLTEXT, std::make_shared<KRT_ControlText>());
    // Id 2 is the background image. The control stores just the number here and is linked to the
    // object during the scene load.
    control->SetControlTargetId(2);

    Bytes items;
    // Each item is a 16-bit kind followed by a 32-bit id, six bytes in all. The item kind names
    // the slot and may differ from the kind the object was registered with: DIRECTOR_F refers to a
    // DIRECTOR_F3 object and CONTROLBASE to a CONTROLTEXT one.
    items.u16(BGCOLOR).u32(1).u16(BGIMAGE).u32(2).u16(FGIMAGE).u32(3);
    // A concrete kind is read as its link kind.
    items.u16(CAMERA).u32(4).u16(CAMERA_FGL).u32(5).u16(CLIPPER).u32(6).u16(DIRECTOR_F).u32(7);
    items.u16(MASKINVERTFUNC).u32(8).u16(ACTIVE_CAMERA_INDEX_FUNC).u32(9);
    items.u16(DVE_CONTAINER).u32(10).u16(CONTROLBASE).u32(11);
    const std::shared_ptr<KRT_Scene> scene = Scene(items);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetBackgroundColor(), color);
    EXPECT_EQ(scene->GetBackgroundImage(), background);
    EXPECT_EQ(scene->GetForegroundImage(), foreground);
    EXPECT_EQ(scene->GetCamera(0), camera);
    // Cameras are numbered in item order, so the CAMERA_FGL item lands behind the CAMERA item in
    // the same list.
    EXPECT_EQ(scene->GetCamera(1), second);
    EXPECT_EQ(scene->GetClipper(0), clipper);
    EXPECT_EQ(scene->GetDefaultDirector(), director);
    EXPECT_EQ(scene->GetMaskInverFunc(), maskInvert);
    EXPECT_EQ(scene->GetActiveCameraIndexFunc(), cameraIndex);
    EXPECT_EQ(scene->GetDVEContainer(0), layer);
    ASSERT_EQ(scene->GetControlChannelCount(), 1u);
    EXPECT_EQ(scene->GetControlChannelAt(0), control);
    // The control's target is looked up by its id once the record is read.
    EXPECT_EQ(control->GetControlTarget(), background);
}

TEST_F(KRTObjectLoaderFrame, LightsTakeTheirIndexAndANinthFailsTheScene) {
    Bytes items;
    std::vector<std::shared_ptr<KRT_InfiniteLightF>> lights;
    for (uint32_t id = 1; id <= 9; ++id) {
        lights.push_back(Object(id, INFINITELIGHT_F, std::make_shared<KRT_InfiniteLightF>()));
        items.u16(LIGHT).u32(id);
    }
    Bytes eight;
    // Eight items of six bytes are the first 48 bytes of the nine-item record, which cuts off
    // exactly the light with id 9.
    eight.raw(items.str().substr(0, 8 * 6));
    const std::shared_ptr<KRT_Scene> scene = Scene(eight);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->GetLightCount(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lights[i]->GetLightID(), i);

    Listen();
    // One light too many fails the whole load instead of dropping the extra one, and the log names
    // the item that was refused.
    EXPECT_EQ(Scene(items), nullptr);
    const std::string output = GetCapturedStdout();
    EXPECT_NE(output.find("Object: LIGHT, ID: 9"), std::string::npos) << output;
}

// The refusal shows as a null pointer from LoadScene, not as a scene without content. Several
// cases start with a valid colour item to show that what was already read does not save the
// record.
TEST_F(KRTObjectLoaderFrame, RefusedItemsGiveAnEmptyScene) {
    Object(1, COLOR_F, std::make_shared<KRT_ColorF>());
    Object(2, IMAGE, std::make_shared<KRT_Image>());
    for (uint32_t id = 100; id < 117; ++id)
        Object(id, CAMERA_FGL, std::make_shared<KRT_Camera>());
    Bytes seventeen;
    // Ids 100 to 116 make seventeen cameras, so the expected log names 116, the first one past the
    // sixteen that fit.
    for (uint32_t id = 100; id < 117; ++id)
        seventeen.u16(CAMERA).u32(id);
    const struct {
        const char* name;
        Bytes items;
        const char* log;
    } cases[] = {
        {"unresolved id", Bytes().u16(BGCOLOR).u32(99), "Object: BGCOLOR, ID: 99"},
        {"object of another kind", Bytes().u16(BGCOLOR).u32(2), "Object: BGCOLOR, ID: 2"},
        {"image as a camera", Bytes().u16(CAMERA).u32(2), "Object: CAMERA, ID: 2"},
        {"seventeenth camera", seventeen, "Object: CAMERA, ID: 116"},
        {"container start item", Bytes().u16(BGCOLOR).u32(1).u16(CONTAINER_START), "Unknown token"},
        {"item cut short", Bytes().u16(BGCOLOR).u32(1).u16(BGIMAGE).u16(2), "Loading Error"},
        {"odd byte", Bytes().u16(BGCOLOR).u32(1).u8(0), "Loading Error"},
    };
    for (const auto& c : cases) {
        Listen();
        EXPECT_EQ(Scene(c.items), nullptr) << c.name;
        const std::string output = GetCapturedStdout();
        EXPECT_NE(output.find(c.log), std::string::npos) << c.name << ": " << output;
    }
}

TEST_F(KRTObjectLoaderFrame, ARootContainerIdThatNoContainerUsedGivesAnEmptyScene) {
    Object(1, COLOR_F, std::make_shared<KRT_ColorF>());
    Listen();
    // Id 50 is not registered. The load must return null, but without the "Unable to find object"
    // text in the log.
    EXPECT_EQ(Scene(Bytes().u16(BGCOLOR).u32(1).u16(ROOT_CONTAINER).u32(50)), nullptr);
    EXPECT_EQ(GetCapturedStdout().find("Unable to find object"), std::string::npos);
}

TEST_F(KRTObjectLoaderFrame, UnknownItemKindsAreSkippedWith113) {
    auto color = Object(1, COLOR_F, std::make_shared<KRT_ColorF>());
    Object(3, INFINITELIGHT_F, std::make_shared<KRT_InfiniteLightF>());
    Listen();
    // Kind 3, a light record's kind, becomes 66 and has no item of its own.
    const std::shared_ptr<KRT_Scene> scene =
        Scene(Bytes().u16(INFINITELIGHT_F).u32(3).u16(500).u32(4).u16(BGCOLOR).u32(1));
    // Fetched ahead of the ASSERT, which returns from the test on failure and would otherwise
    // leave the capture open.
    const std::string output = GetCapturedStdout();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetLightCount(), 0u);
    EXPECT_EQ(scene->GetBackgroundColor(), color);
    EXPECT_NE(output.find("Unknown token [66]"), std::string::npos) << output;
    EXPECT_NE(output.find("Unknown token [500]"), std::string::npos) << output;
}

TEST_F(KRTObjectLoaderFrame, AnEmptySceneRecordBuildsAnEmptyScene) {
    // A record of zero bytes is valid for LoadScene and gives a real object, unlike
    // LoadObjectFromBinary, which does not accept a size of 0.
    const std::shared_ptr<KRT_Scene> scene = Scene(Bytes());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetContainer(), nullptr);
}

} // namespace

} // namespace KRTObjectLoader_test
