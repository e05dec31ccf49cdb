// The host's pixel format chooses the samples of the engine's window surfaces: the same
// scene drawn by the engine on Mesa has intermediate colours along its slanted edges with
// 4 samples and none with one; frames read back are resolved and opaque, also where a
// translucent object lies over the background. A multisampled window shows its frames
// without copying them.
#include "../KRTEngine/ImportTestSupport.h"
#include "BundleSettings.h"
#include "EngineTest.h"
#include "GlCallRecorder.h"

#include "KRTGLContext.h"
#include "OpenGLPixelFormat.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_ISceneInstance.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_RenderEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace EngineAntialiasing_gl_test {

namespace {

using quelm::test::import::KrtPack;

constexpr uint32_t kScene = 300;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x51;
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kPlain = 1;
constexpr int kMultisampled = 2;

// A white triangle with two slanted edges in the middle of the view, at the alpha given.
std::string Triangle(const char* alpha) {
    return std::string(R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": )") +
           alpha + R"(},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2],
         "vertices": [[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.1, 0.55, 0]],
         "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1]]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
        {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
            ["GEOMETRY_FGL", 120], ["COLOR_F", 105]]}]}
    ]})";
}

using Rgb = std::array<uint8_t, 3>;

// Two windows showing the same channel: one on the plain format, one on the format the host
// chooses for a bundle that asks for 4 samples.
class EngineAntialiasingGL : public quelm::test::EngineTest {
protected:
    void Show(const std::string& scene) {
        // The samples the bundle's "Antialiasing" asks for (4).
        const int32_t samples =
            hostkit::BundleSettings::LoadFrom(QUELM_BUNDLE_BUILD_DIR "/Contents/Info.plist")
                .sampleCount;
        hostkit::OpenGLPixelFormat format;
        std::string error;
        ASSERT_TRUE(hostkit::ChoosePixelFormat(samples, &format, &error)) << error;
        ASSERT_EQ(format.samples, 4) << "Mesa offers GL_ARB_multisample";

        const uint32_t station = m_engine->GenerateStationIDbyStationName(L"Weather");
        AddWindow(kPlain, kWidth, kHeight, 1)->SetSurfaceSamples(0);
        AddWindow(kMultisampled, kWidth, kHeight, 1)->SetSurfaceSamples(format.samples);
        EngineTest::Show(kPlain, 0, station, kChannel);
        EngineTest::Show(kMultisampled, 0, station, kChannel);
        Commit();
        const std::wstring path =
            quelm::test::import::WriteFile(m_cache.path() / "scene.krt", KrtPack(scene));
        ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, station, kScene),
                  KrtObjectManager::IMPORT_DONE);
        const auto instance = m_engine->LoadSceneInstance(station, kScene, kObject, 1000,
                                                          m_engine->GetPlayableObjectContainer());
        ASSERT_NE(instance, nullptr);
        instance->SetStationId(station);
        ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
        ASSERT_EQ(m_engine->TakeIn(station, kChannel, 0u, kObject), 1);
    }

    KRTGLContext* Context(int handle) {
        auto* device = dynamic_cast<KRT_GraphicsOGL*>(m_engine->GetRenderEngine()->GetGraphics());
        const auto window = m_engine->GetRenderWindowByParentHandle(handle);
        return device && window ? device->GetWindowContext(*window) : nullptr;
    }

    // Draws the window's frame and reads it back as the host does.
    std::vector<uint8_t> Draw(int handle) {
        std::vector<uint8_t> rgba;
        EXPECT_EQ(m_engine->Run(handle, 0), 1);
        KRTGLContext* context = Context(handle);
        EXPECT_NE(context, nullptr);
        if (context) {
            EXPECT_TRUE(context->ReadFrame(0, 0, kWidth, kHeight, rgba));
        }
        return rgba;
    }

    static std::set<Rgb> Colours(const std::vector<uint8_t>& rgba) {
        std::set<Rgb> colours;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            colours.insert({rgba[i], rgba[i + 1], rgba[i + 2]});
        return colours;
    }
    static std::set<int> Alphas(const std::vector<uint8_t>& rgba) {
        std::set<int> alphas;
        for (size_t i = 3; i < rgba.size(); i += 4)
            alphas.insert(rgba[i]);
        return alphas;
    }
    static Rgb Centre(const std::vector<uint8_t>& rgba) {
        const size_t i = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

TEST_F(EngineAntialiasingGL, FourSamplesGiveIntermediateEdgeColoursThatOneSampleLacks) {
    Show(Triangle("1.0"));
    const std::vector<uint8_t> plain = Draw(kPlain);
    const std::vector<uint8_t> smooth = Draw(kMultisampled);
    ASSERT_EQ(plain.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(smooth.size(), plain.size());
    EXPECT_EQ(Context(kPlain)->Samples(), 0);
    EXPECT_GE(Context(kMultisampled)->Samples(), 4);

    // One sample: the background and the triangle's one colour, nothing between.
    const Rgb white = Centre(plain);
    EXPECT_GT(white[0], 200);
    EXPECT_EQ(Colours(plain), (std::set<Rgb>{Rgb{0, 0, 0}, white}));

    // Four: the same two inside and outside, and shades of grey along the edges.
    EXPECT_EQ(Centre(smooth), white);
    const std::set<Rgb> colours = Colours(smooth);
    EXPECT_TRUE(colours.count(Rgb{0, 0, 0}));
    int between = 0;
    for (const Rgb& c : colours)
        if (c[0] > 0 && c[0] < white[0] && c[0] == c[1] && c[1] == c[2])
            ++between;
    EXPECT_GE(between, 2) << "coverage of 1, 2 or 3 samples of 4";
    EXPECT_EQ(Alphas(plain), std::set<int>{255});
    EXPECT_EQ(Alphas(smooth), std::set<int>{255});
}

TEST_F(EngineAntialiasingGL, ATranslucentObjectOverTheBackgroundReadsBackOpaque) {
    Show(Triangle("0.5"));
    for (const int handle : {kPlain, kMultisampled}) {
        SCOPED_TRACE("window " + std::to_string(handle));
        const std::vector<uint8_t> rgba = Draw(handle);
        ASSERT_FALSE(rgba.empty());
        // Half the white over black, as a viewer sees it, and opaque everywhere.
        const Rgb centre = Centre(rgba);
        EXPECT_NEAR(centre[0], 128, 8);
        EXPECT_EQ(Alphas(rgba), std::set<int>{255});
    }
    // What blending left in the buffers is not opaque: reading the frame is what makes it so.
    for (const int handle : {kPlain, kMultisampled}) {
        KRTGLContext* context = Context(handle);
        ASSERT_TRUE(context->MakeCurrent());
        std::vector<uint8_t> raw;
        ASSERT_TRUE(context->ReadPixels(kWidth / 2, kHeight / 2, 1, 1, raw));
        EXPECT_LT(raw[3], 255) << "window " << handle;
    }
}

// Two pictures of 1024 x 1024 at the grey levels given, each past an upload slice of a frame:
// the frame that takes the scene in uploads one and is neither complete nor shown; the next
// uploads the other. Nothing else is drawn.
std::string TwoPictures(int first, int second) {
    return R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
        {"kind": "IMAGE", "id": 200, "jpeg": {"width": 1024, "height": 1024, "levels": [[)" +
           std::to_string(first) + R"(]]}},
        {"kind": "IMAGE", "id": 201, "jpeg": {"width": 1024, "height": 1024, "levels": [[)" +
           std::to_string(second) + R"(]]}},
        {"kind": "TEXTURE_F", "id": 110, "image": 200},
        {"kind": "TEXTURE_F", "id": 111, "image": 201},
        {"kind": "SCENETREE_START", "containers": [
            {"id": 12, "entries": [["TEXTURE_F", 111]]},
            {"id": 11, "entries": [["TEXTURE_F", 110], ["NEXT_CONTAINER", 12]]},
            {"id": 10, "entries": [["CHILD_CONTAINER", 11]]}]}
    ]})";
}

// A multisampled window made as the host makes it shows each complete frame as drawn, without
// a copy or a resolve: the picture is resolved when it is read, once. A frame that is not
// complete leaves the last complete picture to be read, whether that one was read before the
// frame was drawn or not.
TEST_F(EngineAntialiasingGL, AMultisampledWindowShowsItsFramesWithoutACopy) {
    Show(Triangle("1.0"));
    const std::vector<uint8_t> triangle = Draw(kMultisampled);
    ASSERT_EQ(triangle.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    KRTGLContext* const context = Context(kMultisampled);
    ASSERT_GE(context->Samples(), 4);
    const uint32_t station = m_engine->GenerateStationIDbyStationName(L"Weather");
    uint32_t scene = kScene, object = kObject;
    const auto takeIn = [&](const std::string& description) {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / ("scene" + std::to_string(++scene) + ".krt"), KrtPack(description));
        ImportAndTakeIn(path, station, scene, ++object, kChannel);
    };
    const auto frame = [this] {
        Advance(0.02);
        EXPECT_EQ(m_engine->Run(kMultisampled, 0), 1);
        return m_engine->GetRenderEngine()->IsFrameComplete();
    };
    const auto read = [context] {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(context->MakeCurrent());
        EXPECT_TRUE(context->ReadFrame(0, 0, kWidth, kHeight, rgba));
        return rgba;
    };
    quelm::test::GlCallRecorder recorder;

    const uint64_t presented = context->PresentCount();
    for (int complete = 0; complete < 3; ++complete)
        ASSERT_TRUE(frame());
    EXPECT_EQ(context->PresentCount(), presented + 3);
    EXPECT_EQ(recorder.Count("glBlitFramebuffer"), 0u) << "complete frames shown as drawn";

    struct Case {
        const char* what;
        bool readBefore;
        int first, second;
    };
    for (const Case& c : {Case{"the last picture not read before", false, 60, 90},
                          Case{"the last picture read before", true, 120, 150}}) {
        SCOPED_TRACE(c.what);
        if (c.readBefore) {
            takeIn(Triangle("1.0"));
            ASSERT_TRUE(frame());
            EXPECT_EQ(read(), triangle);
        }
        takeIn(TwoPictures(c.first, c.second));
        recorder.Clear();
        ASSERT_FALSE(frame()) << "a picture waits for its upload";
        EXPECT_EQ(read(), triangle);
        EXPECT_EQ(read(), triangle);
        EXPECT_EQ(recorder.Count("glBlitFramebuffer"), c.readBefore ? 0u : 1u)
            << "a picture is resolved once";
        ASSERT_TRUE(frame());
        EXPECT_NE(read(), triangle) << "the next complete frame is shown";
    }
}

} // namespace

} // namespace EngineAntialiasing_gl_test
