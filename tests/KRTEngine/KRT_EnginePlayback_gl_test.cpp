// Packages from the package writer (tools/krtpack) played through the engine: imported,
// loaded as scene instances, taken on air on a viewport by station and channel, and drawn
// by the frame loop on Mesa, read back as pixels frame by frame; a package whose particle
// emitter and video clip play the same way. Also the loads themselves and the external
// images.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "ImportTestSupport.h"
#include "RecordingMediaEngine.h"

#include "anim/KRT_Clip.h"
#include "import/KrtObjectManager.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_ISceneInstance.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace KRT_EnginePlayback_gl_test {

using quelm::test::EngineTest;
using quelm::test::import::KrtPack;

namespace {

constexpr uint32_t kScene = 300;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x51;

// A textured square half a unit wide, moved by its director from x = -0.6 to x = 0.6 in the
// first second, seen from 10 units away (the view is 2 units wide there). The
// texture is an encoded PNG: red on its left half, blue on its right.
std::string MovingSquare(const char* fromX = "-0.6", const char* toX = "0.6") {
    return std::string(R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
        {"kind": "IMAGE", "id": 110, "png": {"width": 4, "height": 1, "mode": "rgb",
            "rows": [[[255, 0, 0], [255, 0, 0], [0, 0, 255], [0, 0, 255]]]}},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1,
         "env_mode": 2},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.25, -0.25, 0], [0.25, -0.25, 0], [0.25, 0.25, 0], [-0.25, 0.25, 0]],
         "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
         "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [0, 0, 0]},
        {"kind": "FLOATCHANNEL", "id": 130, "target": [106, 1],
         "values": [[)") + fromX + R"(, 0, 0], [)" + toX + R"(, 0, 0]], "step": 1.0},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [130]},
        {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
            ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TEXTURE_F", 113],
            ["TRANSFORMATION_FGL", 106]]}]}
    ]})";
}

// A particle emitter below the centre whose green particles rise, two born a frame (the
// simulation steps at most 0.02 s a frame), none dying within the test; next to it, at
// x = 0.6, a square that shows a video clip on its texture's image (nothing while no media
// engine decodes it).
std::string EmitterAndVideoWall() {
    std::string colours;
    for (int i = 0; i < 1025; ++i)
        colours += std::string(i ? ", " : "") + "[0, 255, 0]";
    std::string alphas;
    for (int i = 0; i < 513; ++i)
        alphas += std::string(i ? ", " : "") + "1";
    return R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": []},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "PARTICLE", "id": 140, "particles": 64, "birth_rate": 100, "life_time": 10,
         "size_birth_x": 0.05, "size_death_x": 0.05, "size_birth_y": 0.05,
         "size_death_y": 0.05, "initial_speed": 6, "alpha_curve": [)" +
           alphas + R"(], "color_band": [)" + colours + R"(]},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [0, -0.4, 0]},
        {"kind": "VDOCLIP", "id": 150, "name": "intro.mpg", "loop": true, "rate": 50,
         "duration": 4000},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
        {"kind": "IMAGE", "id": 110, "png": {"width": 4, "height": 1, "mode": "rgb",
            "rows": [[[255, 0, 0], [255, 0, 0], [0, 0, 255], [0, 0, 255]]]}},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1,
         "env_mode": 2},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.25, -0.25, 0], [0.25, -0.25, 0], [0.25, 0.25, 0], [-0.25, 0.25, 0]],
         "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
         "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
        {"kind": "TRANSFORMATION_FGL", "id": 107, "position": [0.6, 0, 0]},
        {"kind": "SCENETREE_START", "containers": [
            {"id": 11, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105],
                                   ["TEXTURE_F", 113], ["VDOCLIP", 150],
                                   ["TRANSFORMATION_FGL", 107]]},
            {"id": 10, "entries": [["PARTICLE", 140], ["TRANSFORMATION_FGL", 106],
                                   ["NEXT_CONTAINER", 11]]}]}
    ]})";
}

// Keeps the clips handed over, next to the record of the calls.
class ClipKeepingMediaEngine : public RecordingMediaEngine {
public:
    void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image, bool textureFlag,
                 bool sceneVideo) override {
        m_clips.push_back(clip);
        m_images.push_back(image);
        RecordingMediaEngine::AddClip(clip, image, textureFlag, sceneVideo);
    }
    std::vector<std::shared_ptr<KRT_Clip>> m_clips;
    std::vector<std::shared_ptr<KRT_Image>> m_images;
};

using Pixel = std::array<int, 3>;

class KRT_EnginePlaybackGL : public EngineTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;

    void SetUp() override {
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Weather");
        AddWindow(1, kWidth, kHeight, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
    }

    // Writes the package and imports it into the engine's cache.
    void Import(const std::string& description, const char* name = "scene.krt") {
        const std::wstring path =
            quelm::test::import::WriteFile(m_cache.path() / name, KrtPack(description));
        ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, kScene),
                  KrtObjectManager::IMPORT_DONE);
    }

    std::shared_ptr<KRT_ISceneInstance> Load(uint32_t id) {
        return m_engine->LoadSceneInstance(m_station, kScene, id, 1000,
                                           m_engine->GetPlayableObjectContainer());
    }

    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    // The drawn square on the middle row: its first and last column, and whether its left
    // part is red and its right part blue. first is -1 when nothing is drawn there.
    struct Row {
        int first = -1;
        int last = -1;
        bool redLeft = false;
        bool blueRight = false;
    };
    static Row MiddleRow() {
        Row row;
        std::vector<Pixel> pixels;
        for (int x = 0; x < kWidth; ++x) {
            const Pixel p = At(x, kHeight / 2);
            pixels.push_back(p);
            if (p[0] + p[1] + p[2] > 60) {
                if (row.first < 0)
                    row.first = x;
                row.last = x;
            }
        }
        if (row.first >= 0 && row.last - row.first >= 3) {
            const Pixel left = pixels[row.first + 1];
            const Pixel right = pixels[row.last - 1];
            row.redLeft = left[0] > 150 && left[2] < 100;
            row.blueRight = right[2] > 150 && right[0] < 100;
        }
        return row;
    }

    uint32_t m_station = 0;
};

TEST_F(KRT_EnginePlaybackGL, APackageOnAirPlaysItsAnimationFrameByFrame) {
    Import(MovingSquare());
    const std::shared_ptr<KRT_ISceneInstance> instance = Load(kObject);
    ASSERT_NE(instance, nullptr);
    instance->SetStationId(m_station);
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    ASSERT_EQ(m_engine->TakeIn(m_station, kChannel, 0u, kObject), 1);
    EXPECT_EQ(instance->Status(), KRT_PLAYABLE_ACTIVE);

    // The frame loop advances each update by the length of the frame before: the first two
    // frames show the start, the next ones a quarter of a second more each.
    std::vector<Row> rows;
    for (int frame = 0; frame < 6; ++frame) {
        Advance(0.25);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        rows.push_back(MiddleRow());
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " columns " + std::to_string(rows[i].first) +
                     " to " + std::to_string(rows[i].last));
        ASSERT_GE(rows[i].first, 0) << "the square is drawn";
        EXPECT_TRUE(rows[i].redLeft) << "the texture's left half";
        EXPECT_TRUE(rows[i].blueRight) << "the texture's right half";
        EXPECT_LT(rows[i].last - rows[i].first, kWidth / 3) << "the whole square is in view";
        if (i >= 1 && i + 1 < rows.size()) {
            EXPECT_GT(rows[i + 1].first, rows[i].first) << "moving right";
        }
    }
    EXPECT_EQ(rows[1].first, rows[0].first) << "the first frame advances by nothing";
    EXPECT_GT(rows.back().first - rows.front().first, kWidth / 2) << "moved across the view";

    // Taken out: the window shows its clear colour again.
    ASSERT_EQ(m_engine->TakeOut(m_station, kChannel, 0u), 1);
    Advance(0.25);
    ASSERT_EQ(m_engine->Run(1, 0), 1);
    EXPECT_EQ(MiddleRow().first, -1);
}

TEST_F(KRT_EnginePlaybackGL, AParticleEmitterAndAVideoClipPlayOnAir) {
    ClipKeepingMediaEngine media;
    Import(EmitterAndVideoWall());
    const std::shared_ptr<KRT_ISceneInstance> instance = Load(kObject);
    ASSERT_NE(instance, nullptr);

    // The load hands the clip to the media engine with the image that shows it.
    ASSERT_EQ(media.m_clips.size(), 1u);
    const std::shared_ptr<KRT_Clip> clip = media.m_clips[0];
    media.Name(clip, "intro");
    EXPECT_EQ(media.Take(), (std::vector<std::string>{"AddClip ? image 0 0", "Load ? -1 -1"}));
    EXPECT_EQ(clip->GetClipName(), L"archives/intro.mpg");
    EXPECT_TRUE(clip->GetLoop());
    EXPECT_EQ(clip->GetClipRate(), 50.0f);
    EXPECT_EQ(clip->GetClipDuration(), 4000);
    ASSERT_NE(media.m_images[0], nullptr);
    EXPECT_TRUE(media.m_images[0]->IsVideo()) << "the image waits for the clip's frames";

    instance->SetStationId(m_station);
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    ASSERT_EQ(m_engine->TakeIn(m_station, kChannel, 0u, kObject), 1);

    // Per frame: the number of green pixels of the particles and the topmost row they reach
    // (kHeight when none).
    struct Frame {
        int green = 0;
        int top = kHeight;
    };
    std::vector<Frame> frames;
    for (int frame = 0; frame < 6; ++frame) {
        Advance(0.25);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The clip plays with its scene: every frame on air sends it the scene's volume.
        EXPECT_EQ(media.Take(), (std::vector<std::string>{"SetVolume intro 0"}));
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        Frame seen;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
                if (p[1] > 150 && p[0] < 100 && p[2] < 100) {
                    ++seen.green;
                    seen.top = std::min(seen.top, y);
                    EXPECT_LT(std::abs(x - kWidth / 2), 8) << "a particle off the centre line";
                }
            }
        frames.push_back(seen);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + ": " + std::to_string(frames[i].green) +
                     " green pixels up to row " + std::to_string(frames[i].top));
        if (i >= 2) {
            EXPECT_GT(frames[i].green, 0) << "particles are born";
            if (i >= 3) {
                EXPECT_LT(frames[i].top, frames[i - 1].top) << "rising";
                EXPECT_GT(frames[i].green, frames[i - 1].green) << "more of them";
            }
        }
    }
    // As above, the first two frames advance by nothing: nothing is born in them.
    EXPECT_EQ(frames[0].green, 0);
    EXPECT_EQ(frames[1].green, 0);

    ASSERT_EQ(m_engine->TakeOut(m_station, kChannel, 0u), 1);
    Advance(0.25);
    ASSERT_EQ(m_engine->Run(1, 0), 1);
    EXPECT_EQ(MiddleRow().first, -1);
    EXPECT_EQ(media.Take(), std::vector<std::string>{}) << "off air, the clip hears nothing";
}

TEST_F(KRT_EnginePlaybackGL, ALoadUnderAnIdInTheContainerReloadsTheSameInstance) {
    Import(MovingSquare());
    const std::shared_ptr<KRT_ISceneInstance> first = Load(kObject);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Id(), kObject);
    EXPECT_EQ(first->StampTime(), 1000u);
    EXPECT_EQ(m_engine->GetPlayableObject(kObject), nullptr) << "a load adds nothing";
    const std::shared_ptr<KRT_Scene> firstScene = first->GetScene(0);
    ASSERT_EQ(m_engine->AddPlayableObject(first, false), 1);

    Import(MovingSquare("0.6", "-0.6"), "second.krt");
    const std::shared_ptr<KRT_ISceneInstance> second = Load(kObject);
    EXPECT_EQ(second, first);
    ASSERT_NE(second->GetScene(0), nullptr);
    EXPECT_NE(second->GetScene(0), firstScene) << "now showing the second scene";

    // Not in the container: a new instance.
    Import(MovingSquare(), "third.krt");
    const std::shared_ptr<KRT_ISceneInstance> other = Load(kObject + 1);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
}

TEST_F(KRT_EnginePlaybackGL, ASceneThatIsNotCachedLoadsNothing) {
    EXPECT_EQ(Load(kObject), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), 0u);
}

TEST_F(KRT_EnginePlaybackGL, ExternalImagesByName) {
    const std::string png = quelm::test::FromHex(quelm::test::RunPython(
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.png import png_from_description\n"
        "sys.stdout.write(png_from_description({'width': 4, 'height': 2, 'mode': 'rgb',\n"
        "                                       'fill': [0, 255, 0]}).hex())\n"));
    const std::wstring path = quelm::test::import::WriteFile(m_cache.path() / "logo.png", png);
    const std::shared_ptr<KRT_Image> image = m_engine->LoadExternalImage(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetContentWidth(), 4);
    EXPECT_EQ(image->GetContentHeight(), 2);
    EXPECT_EQ(m_engine->GetExternalImage(L"logo"), nullptr) << "a load stores nothing";
    EXPECT_EQ(m_engine->LoadExternalImage((m_cache.path() / "missing.png").wstring()), nullptr);

    EXPECT_EQ(m_engine->AddExternalImage(L"logo", image), 1);
    EXPECT_EQ(m_engine->GetExternalImage(L"logo"), image);
    auto replacement = std::make_shared<KRT_Image>();
    EXPECT_EQ(m_engine->AddExternalImage(L"logo", replacement), 1);
    EXPECT_EQ(m_engine->GetExternalImage(L"logo"), replacement);
}

} // namespace

} // namespace KRT_EnginePlayback_gl_test
