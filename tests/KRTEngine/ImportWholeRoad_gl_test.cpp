// The whole road of a scene: a package that the package writer (tools/krtpack) builds from a
// description, imported into a scratch cache, built from the cache, compared with the
// description it came from, and drawn by the render engine into an offscreen window whose
// pixels Mesa rendered are read back. Once as a plain and once as a compressed package.
#include <epoxy/gl.h>

#include "ImportTestSupport.h"
#include "RenderEngineTest.h"

#include "KRTZipData.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Director.h"
#include "import/KRT_Token.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_Material.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_Transformation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ImportWholeRoad_gl_test {

namespace {

using quelm::test::Pixel;
using quelm::test::import::KrtPack;
using quelm::test::import::WriteFile;
using Json = nlohmann::json;

// Uses one JSON description as both the input of the package writer and the expected result. After
// import and loading, the built container tree is walked and each entry is compared with its
// record through the helpers below; camera, light, background and director are checked in the test
// body. The scene is then rendered at the first key of its channel, the director is advanced by
// one second, and a second picture must show the quad moved. The test runs once for each
// compression setting, with the same expectations.
constexpr uint32_t kStation = 7;
constexpr uint32_t kScene = 900;

// An orthographic camera over an 800 x 450 volume, a red quad that a channel lifts by 100
// units in one second, and a quad textured with a 4 x 4 two-colour checker (cells of 2 x 2
// texels) under a white material, both lit from the front.
const char* const kDescription = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["LIGHT", 101], ["BGCOLOR", 102],
        ["ACTIVE_CAMERA_INDEX_FUNC", 103], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 100], "orientation": [0, 0, 0],
     "type": 0, "aspect": 1.7777778, "near": 0.1, "far": 1000.0, "zoom": 1.0},
    {"kind": "INFINITELIGHT_F", "id": 101, "color": [1, 1, 1], "direction": [0, 0, -1]},
    {"kind": "COLOR_F", "id": 102, "diffuse": [0, 0, 0], "alpha": 1.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    {"kind": "COLOR_F", "id": 110, "diffuse": [1, 0, 0], "alpha": 1.0},
    {"kind": "TRANSFORMATION_FGL", "id": 111, "position": [-200, 0, 0]},
    {"kind": "GEOMETRY_FGL", "id": 112, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]],
     "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    {"kind": "MATERIAL_F", "id": 120, "diffuse": [1, 1, 1], "ambient": [0, 0, 0],
     "emission": [0, 0, 0], "specular": [0, 0, 0], "alpha": 1.0, "shininess": 0},
    {"kind": "TRANSFORMATION_FGL", "id": 121, "position": [150, 0, 0]},
    {"kind": "GEOMETRY_FGL", "id": 122, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-100, -100, 0], [100, -100, 0], [100, 100, 0], [-100, 100, 0]],
     "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
     "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    {"kind": "IMAGE", "id": 130, "width": 4, "height": 4, "format": 3,
     "pixels": {"checker": [[0, 0, 255], [255, 255, 0]], "cell": 2}},
    {"kind": "TEXTURE_F", "id": 131, "image": 130, "filter": 1, "wrap": 1},
    {"kind": "FLOATCHANNEL", "id": 140, "target": [111, 1],
     "values": [[-200, 0, 0], [-200, 100, 0]], "step": 1.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [140]},
    {"kind": "SCENETREE_START", "containers": [
        {"id": 12, "entries": [["GEOMETRY_FGL", 122], ["MATERIAL_F", 120], ["TEXTURE_F", 131],
                               ["TRANSFORMATION_FGL", 121]]},
        {"id": 11, "entries": [["GEOMETRY_FGL", 112], ["COLOR_F", 110],
                               ["TRANSFORMATION_FGL", 111], ["NEXT_CONTAINER", 12]]},
        {"id": 10, "entries": [["CHILD_CONTAINER", 11]]}]}
]})";

// The records of the description by id (the scene tree's containers apart).
std::map<uint32_t, Json> RecordsById(const Json& description) {
    // Records without an id, here the scene tree, are left out. If two records shared an id, the
    // later would replace the earlier. The map holds copies, so it does not depend on the
    // description staying alive.
    std::map<uint32_t, Json> records;
    for (const Json& record : description["records"])
        if (record.contains("id"))
            records[record["id"].get<uint32_t>()] = record;
    return records;
}

// The result refers into the description passed in, so that object must outlive it; do not pass a
// temporary. A description without a tree throws, which gtest reports as a failure of the test.
const Json& SceneTree(const Json& description) {
    for (const Json& record : description["records"])
        if (record["kind"] == "SCENETREE_START")
            return record;
    throw std::runtime_error("no scene tree");
}

// Narrows the token's wide name character by character, which is enough for the plain ASCII kind
// names that it is compared with.
std::string KindName(const KRT_Base& object) {
    const std::wstring name = GetTokenString(object.GetObjectToken());
    return std::string(name.begin(), name.end());
}

void ExpectVector(const KRT_Vector3D& got, const Json& expected, const std::string& what) {
    // The size is settled before elements 0 to 2 are read. A fatal assertion leaves only this
    // helper, so the caller carries on with its other comparisons.
    ASSERT_EQ(expected.size(), 3u) << what;
    EXPECT_FLOAT_EQ(got.x, expected[0].get<float>()) << what;
    EXPECT_FLOAT_EQ(got.y, expected[1].get<float>()) << what;
    EXPECT_FLOAT_EQ(got.z, expected[2].get<float>()) << what;
}

// The object of the container that an entry of that kind names.
std::shared_ptr<KRT_Base> EntryObject(const KRT_Container& container, const std::string& kind) {
    if (kind == "GEOMETRY_FGL")
        return container.GetDrawableObject();
    // Plain colours and materials share one slot of the container; ExpectRecordValues tells them
    // apart by the record's kind.
    if (kind == "COLOR_F" || kind == "MATERIAL_F")
        return container.GetColor();
    if (kind == "TRANSFORMATION_FGL")
        return container.GetTransformation();
    // The count is tested first so that a container without textures gives null, which the caller
    // reports, rather than a read of texture 0. Only the first texture is looked at.
    if (kind == "TEXTURE_F")
        return container.GetTextureCount() > 0 ? container.GetTexture(0) : nullptr;
    if (kind == "CHILD_CONTAINER")
        return container.GetChild();
    if (kind == "NEXT_CONTAINER")
        return container.GetNext();
    // This failure is not fatal by itself; the null returned next makes the caller's assertion
    // stop the walk. A new entry kind in the description needs its own branch above.
    ADD_FAILURE() << "the test does not know entries of kind " << kind;
    return nullptr;
}

// The values of a record found again in the object built from it.
void ExpectRecordValues(const KRT_Base& object, const Json& record) {
    // The casts below are to references, so an object of the wrong class throws std::bad_cast and
    // fails the test instead of being skipped.
    const std::string kind = record["kind"];
    const std::string what = kind + " " + std::to_string(record["id"].get<uint32_t>());
    if (kind == "COLOR_F" || kind == "MATERIAL_F") {
        const auto& color = dynamic_cast<const KRT_Color&>(object);
        ExpectVector(color.GetDiffuse(), record["diffuse"], what + " diffuse");
        EXPECT_FLOAT_EQ(color.GetAlpha(), record["alpha"].get<float>()) << what;
    }
    // Starts a new chain instead of continuing the one above: a material must pass the colour
    // checks and then its own.
    if (kind == "MATERIAL_F") {
        const auto& material = dynamic_cast<const KRT_Material&>(object);
        ExpectVector(material.GetAmbient(), record["ambient"], what + " ambient");
        ExpectVector(material.GetSpecular(), record["specular"], what + " specular");
    } else if (kind == "TRANSFORMATION_FGL") {
        const auto& transformation = dynamic_cast<const KRT_Transformation&>(object);
        ExpectVector(transformation.GetPosition(), record["position"], what + " position");
        // The records give no scaling, so the built object is expected to have the neutral 1, 1,
        // 1.
        ExpectVector(transformation.GetScaling(), Json::array({1, 1, 1}), what + " scaling");
    } else if (kind == "GEOMETRY_FGL") {
        const auto& geometry = dynamic_cast<const KRT_Geometry&>(object);
        // Fatal because the loop takes its bound from the record: with fewer indices in the object
        // it would read past the end of the array. The vertex count below is asserted for the same
        // reason.
        ASSERT_EQ(geometry.GetIndexCount(), static_cast<int>(record["indices"].size())) << what;
        for (size_t i = 0; i < record["indices"].size(); ++i)
            EXPECT_EQ(geometry.GetIndexPointer()[i], record["indices"][i].get<uint16_t>()) << what;
        ASSERT_EQ(geometry.GetVertexCount(), static_cast<int>(record["vertices"].size())) << what;
        // Vertices are a flat array of three floats each. For geometry 112, vertex 2 component 1
        // is element 2 * 3 + 1 = 7 and must be 50.
        for (size_t v = 0; v < record["vertices"].size(); ++v)
            for (size_t c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(geometry.GetVertexPointer()[v * 3 + c],
                                record["vertices"][v][c].get<float>())
                    << what << " vertex " << v;
        // A record without texcoords counts as an empty list, so geometry 112 must have 0 of them
        // and geometry 122 must have 4.
        EXPECT_EQ(geometry.GetTexCoordCount(),
                  static_cast<int>(record.value("texcoords", Json::array()).size()))
            << what;
    } else if (kind == "TEXTURE_F") {
        const auto& texture = dynamic_cast<const KRT_Texture&>(object);
        const std::shared_ptr<KRT_Image> image = texture.GetImage();
        ASSERT_NE(image, nullptr) << what;
        EXPECT_EQ(image->GetID(), record["image"].get<uint32_t>()) << what;
        // The image is reached through its texture and is no entry of a container, so the tree
        // walk does not check its kind; that is done here.
        EXPECT_EQ(KindName(*image), "IMAGE") << what;
        // Width and height are fixed to the 4 x 4 of image 130, not read from its record. Another
        // image size in the description needs these two lines changed.
        EXPECT_EQ(image->GetWidth(), 4) << what;
        EXPECT_EQ(image->GetHeight(), 4) << what;
        EXPECT_EQ(texture.GetFilterMode(), record["filter"].get<int>()) << what;
        EXPECT_EQ(texture.GetWrapMode(), record["wrap"].get<int>()) << what;
    }
}

// Every container of the description's tree found by id under the root, with every entry
// it names, and every named object carrying the kind and the values of its record.
void ExpectTreeAsDescribed(const KRT_Scene& scene, const Json& description) {
    const std::map<uint32_t, Json> records = RecordsById(description);
    std::map<uint32_t, std::shared_ptr<KRT_Container>> built;
    // A stack of containers still to visit, starting at the root. Missing children and siblings
    // are pushed as null and skipped when popped; a null root leaves the map empty and fails the
    // size check after the loop.
    std::vector<std::shared_ptr<KRT_Container>> pending{scene.GetContainer()};
    while (!pending.empty()) {
        const std::shared_ptr<KRT_Container> container = pending.back();
        pending.pop_back();
        if (!container)
            continue;
        // A second visit to an id ends the function, which also keeps a loop in the child or
        // sibling links from running forever.
        ASSERT_TRUE(built.emplace(container->GetID(), container).second)
            << "container " << container->GetID() << " twice in the tree";
        pending.push_back(container->GetChild());
        pending.push_back(container->GetNext());
    }
    const Json& tree = SceneTree(description);
    // Equal counts, together with finding each described id below, rule out containers that the
    // description does not have.
    ASSERT_EQ(built.size(), tree["containers"].size());
    // The description lists the tree with its root last, after the containers it refers to: 12,
    // 11, then 10.
    EXPECT_EQ(scene.GetContainer()->GetID(), tree["containers"].back()["id"].get<uint32_t>());
    for (const Json& described : tree["containers"]) {
        const uint32_t id = described["id"];
        // Must come before the lookup by operator[], which would insert a null pointer for a
        // missing id and then have it dereferenced.
        ASSERT_TRUE(built.count(id)) << "container " << id;
        const KRT_Container& container = *built[id];
        for (const Json& entry : described["entries"]) {
            const std::string kind = entry[0];
            const uint32_t objectId = entry[1];
            SCOPED_TRACE("container " + std::to_string(id) + " entry " + kind + " " +
                         std::to_string(objectId));
            const std::shared_ptr<KRT_Base> object = EntryObject(container, kind);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->GetID(), objectId);
            // Containers have no entry in the record map, so records.at would throw for them.
            // Their own entries are checked when the outer loop reaches them.
            if (kind == "CHILD_CONTAINER" || kind == "NEXT_CONTAINER")
                continue;
            EXPECT_EQ(KindName(*object), kind);
            ExpectRecordValues(*object, records.at(objectId));
        }
    }
}

class ImportWholeRoadGL : public quelm::test::RenderEngineTest,
                          public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RenderEngineTest::SetUp();
        // The store has to be open before the manager is created. When this fails, gtest skips the
        // test body and still calls TearDown.
        ASSERT_TRUE(m_store.OpenMemMappedFile((m_cache.path() / "quelm_cache.qmc").wstring(),
                                              8u << 20));
        m_manager = std::make_unique<KrtObjectManager>();
    }
    void TearDown() override {
        // The shared objects the manager keeps hold GL names: they go while the engine lives.
        m_manager.reset();
        RenderEngineTest::TearDown();
    }

    // Declared so that the manager is destroyed first and the store and block stream after it.
    KRTZipData m_zip;
    MemMappedManager m_store;
    std::unique_ptr<KrtObjectManager> m_manager;
};

TEST_P(ImportWholeRoadGL, APackageFromTheWriterImportsBuildsAsDescribedAndRenders) {
    const bool compressed = GetParam();
    const Json description = Json::parse(kDescription);
    const std::string package = KrtPack(kDescription, compressed);
    // Guards the read of byte 16 below: the header alone is 24 bytes.
    ASSERT_GT(package.size(), 24u);
    // The compression word follows the four-byte magic and three 32-bit words, 4 + 3 * 4 = 16. It
    // is little-endian, so its first byte already tells 0 from 1. Without this check, a writer
    // that ignored the flag would make both runs test the same package.
    EXPECT_EQ(package[16], compressed ? 1 : 0) << "the compression word";

    const std::wstring path = WriteFile(m_cache.path() / "whole.krt", package);
    // Import fills the cache under this station and scene, and the load below must name the same
    // pair to find it.
    ASSERT_EQ(m_manager->ImportKRTFile(path, kStation, kScene), KrtObjectManager::IMPORT_DONE);
    std::shared_ptr<KRT_Scene> scene = m_manager->LoadSceneByID(kStation, kScene);
    // Runs before the null check so that a failed load still drops the table; the scene lives on
    // through its shared pointer.
    m_manager->DeleteSceneTable(kStation, kScene);
    ASSERT_NE(scene, nullptr);

    // The tree and what hangs on it, against the description.
    ExpectTreeAsDescribed(*scene, description);
    // Needed again for the camera, which hangs on the scene and not on a container, so the tree
    // walk did not cover it.
    const std::map<uint32_t, Json> records = RecordsById(description);
    const std::shared_ptr<KRT_Camera> camera = scene->GetCamera(0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetID(), 100u);
    EXPECT_EQ(KindName(*camera), "CAMERA_FGL");
    ExpectVector(camera->GetPosition(), records.at(100)["position"], "camera position");
    // The record says type 0. The pixel positions further down count on this projection, where a
    // quad's place on screen does not depend on its depth.
    EXPECT_EQ(camera->GetType(), CAMERA_ORTHOGRAPHIC);
    ASSERT_EQ(scene->GetLightCount(), 1u);
    EXPECT_EQ(scene->GetLight(0)->GetID(), 101u);
    ASSERT_NE(scene->GetBackgroundColor(), nullptr);
    EXPECT_EQ(scene->GetBackgroundColor()->GetID(), 102u);
    const std::shared_ptr<KRT_Director> director = scene->GetDefaultDirector();
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(director->GetID(), 180u);
    EXPECT_EQ(director->GetDirectorName(), L"Main");
    ASSERT_EQ(director->GetChannelsCount(), 1u);
    const std::shared_ptr<KRT_ChannelBase> channel = director->GetChannel(0);
    EXPECT_EQ(channel->GetID(), 140u);
    EXPECT_EQ(KindName(*channel), "FLOATCHANNEL");
    // The two values are one step of 1.0 apart, so the keys stand at 0 and 1 second.
    EXPECT_EQ(channel->GetFrameCount(), 2);
    const std::shared_ptr<KRT_Container> red = scene->GetContainer()->GetChild();
    ASSERT_NE(red, nullptr);
    // Compares the pointers, not the values: the channel must move the same object that the red
    // quad's container draws with. A copy with equal numbers would leave the quad standing still.
    EXPECT_EQ(channel->GetTarget(), red->GetTransformation()) << "bound to the transformation";

    // Drawn: the red quad where its channel puts it, frame by frame, and the checker.
    const Pixel redPixel{255, 0, 0};
    const Pixel black{0, 0, 0};
    // Started before the first picture, which is expected to show the first key, -200, 0, 0. The
    // move to the second key comes from the explicit Advance further down.
    director->Start(false, true, true);
    EXPECT_EQ(Render(scene), 1);
    // The quad reaches 50 units each way, so at the first key it covers y -50 to 50 and at the
    // second y 50 to 150. The points at y 0 and y 100 therefore swap colours between the two
    // pictures.
    ExpectColour(PixelX(-200), PixelY(0), redPixel, "red quad, first key");
    ExpectColour(PixelX(-200), PixelY(100), black, "above the red quad");
    ExpectColour(PixelX(-350), PixelY(-150), black, "background");

    // Texel rows and columns may run either way up: the four cells make a checker of the
    // two colours of the image.
    const Pixel cells[2][2] = {{At(PixelX(100), PixelY(-50)), At(PixelX(200), PixelY(-50))},
                               {At(PixelX(100), PixelY(50)), At(PixelX(200), PixelY(50))}};
    // The textured quad spans x 50 to 250 and y -100 to 100, so a cell of 2 texels is 100 units
    // wide and the four samples sit at cell centres, away from the filtered edges. Swapped red and
    // blue channels would turn these colours into red and cyan and fail.
    const Pixel blue{0, 0, 255};
    const Pixel yellow{255, 255, 0};
    // Allows a difference of up to 3 in each channel for lighting and filtering: 252 still matches
    // 255, 251 does not.
    const auto near = [](const Pixel& a, const Pixel& b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 3)
                return false;
        return true;
    };
    // The first sample decides which of the two possible checkers is expected; the other three
    // must then fit it.
    const bool blueFirst = near(cells[0][0], blue);
    EXPECT_TRUE(blueFirst || near(cells[0][0], yellow));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // Cells with an even sum of row and column share the colour of cell 0, 0. With blue
            // first, row 0 column 1 has the odd sum 1 and must be yellow, while row 1 column 1 has
            // 2 and must be blue.
            const bool isBlue = ((row + column) % 2 == 0) == blueFirst;
            EXPECT_TRUE(near(cells[row][column], isBlue ? blue : yellow))
                << "cell " << row << ", " << column << ": " << cells[row][column][0] << " "
                << cells[row][column][1] << " " << cells[row][column][2];
        }

    // One second is exactly one step, which brings the channel to its second key and lifts the
    // quad from y 0 to y 100. The picture has to be rendered again before pixels are read.
    director->Advance(1.0f, nullptr);
    EXPECT_EQ(Render(scene), 1);
    ExpectColour(PixelX(-200), PixelY(100), redPixel, "red quad, second key");
    // Black here shows that the quad moved and that the earlier picture was cleared, not drawn
    // over.
    ExpectColour(PixelX(-200), PixelY(0), black, "where it was");
}

// Bool() supplies false and then true, which the test takes as its compression flag.
INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, ImportWholeRoadGL, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // gtest needs these suffixes to be unique and made of letters, digits
                             // or underscores.
                             return info.param ? std::string("Compressed") : std::string("Plain");
                         });

} // namespace

} // namespace ImportWholeRoad_gl_test
