// A package from the package writer (tools/krtpack) whose one text is named by many
// containers. The text has one set of characters, so a frame lays them out and draws them
// once, not once for each container that names it: Mesa counts the triangles it is handed
// (an OpenGL query), and they are as many as when one container names the text.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "ImportTestSupport.h"

#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace SharedText_gl_test {

namespace {

using quelm::test::EngineTest;

constexpr uint32_t kChannel = 4;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// A text of 40 square polygon glyphs, named by count containers (a sibling chain).
std::string Description(int count) {
    return R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 103], ["DIRECTOR", 180],
        ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10], "zoom": 45.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    {"kind": "BASEFONT", "id": 40, "ascender": 800, "descender": -200, "unit_divisor": 400,
     "char_map": [[65, 1]],
     "glyphs": [{"advance": [0, 0]},
                {"advance": [0, 0], "points": [[0, 0], [0, 100], [100, 100], [100, 0]],
                 "contours": [3]}]},
    {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": ")" +
           std::string(40, 'A') + R"(", "line_height": 32, "styles": [[40, 0]], "effects": []},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    {"kind": "SCENETREE_START", "containers": [)" +
           [count] {
               std::string containers;
               for (int i = count - 1; i >= 0; --i) {
                   containers += R"({"id": )" + std::to_string(5000 + i) +
                                 R"(, "entries": [["DRAWABLE", 50], ["COLOR_F", 105])";
                   if (i + 1 < count)
                       containers += R"(, ["NEXT_CONTAINER", )" + std::to_string(5001 + i) + "]";
                   containers += "]}, ";
               }
               return containers;
           }() +
           R"({"id": 10, "entries": [["CHILD_CONTAINER", 5000]]}]}
]})";
}

class SharedTextGL : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Shared");
        AddWindow(1, kWidth, kHeight, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
    }

    // Plays the scene of count containers on air; the triangles Mesa was handed for its
    // third frame.
    uint64_t TrianglesOfTheThirdFrame(int count, uint32_t scene, uint32_t object) {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / ("shared" + std::to_string(count) + ".krt"),
            quelm::test::import::KrtPack(Description(count)));
        EXPECT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, scene),
                  KrtObjectManager::IMPORT_DONE);
        const std::shared_ptr<KRT_ISceneInstance> instance = m_engine->LoadSceneInstance(
            m_station, scene, object, 1000, m_engine->GetPlayableObjectContainer());
        if (!instance)
            return 0;
        instance->SetStationId(m_station);
        EXPECT_EQ(m_engine->AddPlayableObject(instance, false), 1);
        EXPECT_EQ(m_engine->TakeIn(m_station, kChannel, 0u, object), 1);
        for (int frame = 0; frame < 2; ++frame) {
            Advance(0.04);
            EXPECT_EQ(m_engine->Run(1, 0), 1);
        }
        const uint64_t triangles = TrianglesOfAFrame(1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return triangles;
    }

    uint32_t m_station = 0;
};

TEST_F(SharedTextGL, ATextNamedByManyContainersIsDrawnOnceAFrame) {
    const uint64_t once = TrianglesOfTheThirdFrame(1, 330, 0x61);
    ASSERT_GE(once, 40u) << "every character of the text is drawn";
    EXPECT_EQ(TrianglesOfTheThirdFrame(30, 331, 0x62), once);
}

} // namespace

} // namespace SharedText_gl_test
