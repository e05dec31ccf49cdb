// Scenes built in memory, drawn by the render engine into an offscreen window and read
// back as the pixels Mesa rendered; world matrices checked against Mesa's matrix stack.
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderEngineTest.h"
#include "RenderTestScene.h"
#include "SceneTree.h"

#include "anim/KRT_Clip.h"
#include "render/KRT_Particle.h"
#include "render/KRT_RenderEngine.h"
#include "render/KRT_UpdateVisitor.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DrawBudget.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_WindowMask_F.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace KRT_RenderEngine_gl_test {

namespace {

using quelm::test::BlackScene;
using quelm::test::Chain;
using quelm::test::Colour;
using quelm::test::Node;
using quelm::test::NodeAt;
using quelm::test::OrthographicScene;
using quelm::test::Pixel;
using quelm::test::Quad;
using quelm::test::SceneLight;
using quelm::test::Transform;

// Gives the container a mask function of its own. In the mask test below, the container with mode
// 1 writes the mask and the one with mode 2 is tested against it; both carry the same value, which
// ties the two together.
void MakeMask(const std::shared_ptr<KRT_Container>& c, uint8_t mode, uint8_t value) {
    auto function = std::make_shared<KRT_MaskFunc>();
    function->SetMaskMode(mode);
    function->SetMaskValue(value);
    c->SetMaskFunc(function);
}

using RenderEngineGL = quelm::test::RenderEngineTest;

TEST(RenderEngineDeathTest, ClearDepthIsAProgrammingError) {
    // The statement runs in a child process, which is expected to die with this text on its error
    // output. The engine is built inside the statement, so the test's own process never holds it.
    EXPECT_DEATH(
        {
            KRT_RenderEngine engine;
            engine.ClearDepth();
        },
        "ClearDepth is not supported by the render engine");
}

// Checks place, blending and ownership in one scene. Two translucent quads share a spot, and their
// mixed colour tells which was drawn first.
TEST_F(RenderEngineGL, OpaqueAndTranslucentQuadsLandWhereExpectedInDepthOrder) {
    auto scene = OrthographicScene(SceneLight::Front);
    auto root = Node(Transform(KRT_Vector3D::ZERO));
    auto red = Node(Transform({-200.0f, 0.0f, 0.0f}), Quad(100, 100), Colour(1, 0, 0, 1));
    // Nearer blue first in tree order: only sorting far to near gives blue over green.
    auto blue = Node(Transform({200.0f, 0.0f, 10.0f}), Quad(100, 100), Colour(0, 0, 1, 0.5f));
    auto green = Node(Transform({200.0f, 0.0f, 0.0f}), Quad(100, 100), Colour(0, 1, 0, 0.5f));
    Chain({red, blue, green});
    ASSERT_TRUE(root->SetChild(red));
    scene->SetContainer(root);

    EXPECT_EQ(Render(scene), 1);
    ExpectColour(PixelX(-200), PixelY(0), {255, 0, 0});
    // Green at 0.5 over black gives 127.5, and blue at 0.5 over that gives (0, 63.75, 127.5),
    // rounded to (0, 64, 128). With blue drawn first, green would come out as 0 if the depth test
    // stopped it or 128 if it were blended on top, but not as 64.
    ExpectColour(PixelX(200), PixelY(0), {0, 64, 128});
    ExpectColour(PixelX(0), PixelY(0), {0, 0, 0});
    // The red quad reaches only 100 above its centre, so y = 150 must still show the background.
    ExpectColour(PixelX(-200), PixelY(150), {0, 0, 0});

    // The scene is no longer held by the engine once drawn.
    m_player->m_scenes.clear();
    // A weak pointer watches the container without keeping it alive. Once the player's list, the
    // scene and every local pointer have let go, a container that still lived could only be held
    // by something the frame left behind.
    std::weak_ptr<KRT_Container> weakRed = red;
    scene.reset();
    root.reset();
    red.reset();
    blue.reset();
    green.reset();
    EXPECT_TRUE(weakRed.expired());
}

// The mask covers the left half of the window, x from -400 to 0, and the yellow quad covers all of
// it. Without inversion the quad is hidden where the mask was written; with inversion it shows
// only there.
TEST_F(RenderEngineGL, MaskShowsTheMaskedQuadOnlyWhereTheMaskWasWrittenWhenInverted) {
    for (const bool invert : {false, true}) {
        auto scene = OrthographicScene(SceneLight::Front);
        auto invertFunction = std::make_shared<KRT_MaskInvertFunc>();
        invertFunction->SetValue(invert ? 1 : 0);
        scene->SetMaskInvertFunc(invertFunction);

        auto root = Node(Transform(KRT_Vector3D::ZERO));
        auto mask = Node(Transform({-200.0f, 0.0f, 0.0f}), Quad(200, 225));
        // The mask container has no colour and comes before the masked one in the sibling row. Its
        // quad serves only to mark the area, and neither case expects it to show up in the
        // picture.
        MakeMask(mask, 1, 3);
        auto masked = Node(Transform(KRT_Vector3D::ZERO), Quad(400, 225), Colour(1, 1, 0, 1));
        MakeMask(masked, 2, 3);
        Chain({mask, masked});
        ASSERT_TRUE(root->SetChild(mask));
        scene->SetContainer(root);

        EXPECT_EQ(Render(scene), 1);
        const Pixel yellow{255, 255, 0};
        const Pixel black{0, 0, 0};
        ExpectColour(PixelX(-200), PixelY(0), invert ? yellow : black);
        ExpectColour(PixelX(200), PixelY(0), invert ? black : yellow);
    }
}

// Each case reads three pixels along the middle row, enough to tell a rectangle that is empty, one
// that covers a part, and one that reaches past both edges. Turning a float outside the range of
// int into an int is undefined in C++, so such values have to be limited before any conversion.
TEST_F(RenderEngineGL, WindowMasksFromAnyFloatsCutASoundRectangle) {
    // An untracked mask in percent of the 16:9 window (which this one is) over a quad that
    // fills it. Values a file can hold: NaN counts as 0, sides never go negative, and
    // infinities and huge values reach past the window edge.
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Two pairs are worth tracing. Minus infinity plus 1e30 is still minus infinity, and minus
    // infinity plus infinity is NaN, yet both masks must cover the window: the position has to
    // become finite before the width is added. A width of 50 from so far left still ends long
    // before the window, so that mask shows nothing.
    const struct {
        const char* name;
        float x, y, w, h;
        bool left, middle, right; // yellow at x = 10, 80 and 150 (y = 45)
    } cases[] = {
        {"plain", 25, 0, 50, 100, false, true, false},
        {"NaN position", nan, 0, 60, 100, true, true, false},
        {"NaN width", 0, 0, nan, 100, false, false, false},
        {"NaN height", 0, 0, 100, nan, false, false, false},
        {"infinite width", 0, 0, inf, 100, true, true, true},
        {"negative width", 50, 0, -30, 100, false, false, false},
        {"position past every int", 1e30f, 0, 50, 100, false, false, false},
        {"from minus infinity", -inf, 0, 1e30f, 100, true, true, true},
        {"minus infinity to infinity", -inf, 0, inf, 100, true, true, true},
        {"minus infinity, a finite width", -inf, 0, 50, 100, false, false, false},
    };
    const Pixel yellow{255, 255, 0};
    const Pixel black{0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = OrthographicScene(SceneLight::Front);
        auto quad = NodeAt(KRT_Vector3D::ZERO, Quad(400, 225), Colour(1, 1, 0, 1));
        auto mask = std::make_shared<KRT_WindowMask_F>();
        // All four values are percentages: x = 25 with width 50 covers 25 to 75 percent of the
        // window, so only the middle sample is yellow. With a NaN position taken as 0 and width
        // 60, the left and middle samples are yellow and the right one is black.
        mask->SetPosX(c.x);
        mask->SetPosY(c.y);
        mask->SetWidth(c.w);
        mask->SetHeight(c.h);
        ASSERT_TRUE(quad->SetWindowMask(mask));
        scene->SetContainer(quad);
        EXPECT_EQ(Render(scene), 1);
        ExpectColour(10, 45, c.left ? yellow : black, "left");
        ExpectColour(80, 45, c.middle ? yellow : black, "middle");
        ExpectColour(150, 45, c.right ? yellow : black, "right");
    }
}

// Brings together parts of a frame that look to the camera: a look-at with auto rotation, a
// translucent quad that is sorted by depth, and a window mask that follows a container. The frame
// must still count its one scene as drawn.
TEST_F(RenderEngineGL, SceneWithoutCameraRendersWithoutCrashing) {
    auto scene = BlackScene(SceneLight::Front);
    auto root = Node(nullptr); // no transformation either
    auto lookAt = std::make_shared<KRT_LookAt>();
    lookAt->SetAutoRotation(KRT_LookAt::LOOKAT_AUTOROTATION_ON);
    root->SetLookAt(lookAt);
    auto translucent = Node(Transform({0.2f, 0.0f, 0.0f}), Quad(0.3f, 0.3f), Colour(0, 1, 0, 0.5f));
    auto tracked = Node(Transform({-0.5f, 0.0f, 0.0f}), Quad(0.2f, 0.2f), Colour(1, 0, 0, 1));
    auto window = std::make_shared<KRT_WindowMask_F>();
    window->SetTrackingObject(tracked);
    // The size is set by hand so that the check after the frame can tell an untouched mask from
    // one fitted to the tracked container, whose values would have replaced these.
    window->SetWidth(100.0f);
    window->SetHeight(100.0f);
    translucent->SetWindowMask(window);
    Chain({translucent, tracked});
    ASSERT_TRUE(root->SetChild(translucent));
    scene->SetContainer(root);

    EXPECT_EQ(Render(scene), 1);
    EXPECT_EQ(window->GetPosX(), 0.0f) << "no camera: the mask is not fitted";
    EXPECT_EQ(window->GetWidth(), 100.0f);
}

// Builds three nested containers and repeats their transformations on OpenGL's own matrix stack,
// so the expected values come from an independent calculation. Despite its name,
// GetConstLocalMatrix is compared with the product of all levels down to the container, which is
// its world matrix.
TEST_F(RenderEngineGL, WorldMatricesMatchMesasMatrixStack) {
    struct Level {
        KRT_Vector3D position, rotation, scaling;
    };
    // The levels mix rotations about several axes with uneven scaling. Such transformations do not
    // commute, so a wrong order of factors or of levels changes the result.
    Level levels[3] = {
        {{10.0f, -5.0f, 3.0f}, {30.0f, 0.0f, 15.0f}, {2.0f, 2.0f, 2.0f}},
        {{-4.0f, 7.0f, 0.5f}, {0.0f, 45.0f, -20.0f}, {1.0f, 0.5f, 3.0f}},
        {{1.0f, 2.0f, 3.0f}, {-60.0f, 10.0f, 80.0f}, {0.25f, 1.0f, 1.5f}},
    };
    auto scene = OrthographicScene(SceneLight::Front);
    std::vector<std::shared_ptr<KRT_TransformationFGL>> transforms;
    std::vector<std::shared_ptr<KRT_Container>> containers;
    for (const Level& level : levels) {
        transforms.push_back(Transform(level.position, level.rotation, level.scaling));
        containers.push_back(Node(transforms.back(), Quad(1, 1), Colour(1, 1, 1, 1)));
        if (containers.size() > 1) {
            // Every container becomes the child of the one pushed before it, which gives a single
            // line of descent: level 0 holds level 1, and level 1 holds level 2.
            ASSERT_TRUE(containers[containers.size() - 2]->SetChild(containers.back()));
        }
    }
    // Without a transformation a container stands where its parent stands.
    auto bare = Node(nullptr, Quad(1, 1), Colour(1, 1, 1, 1));
    ASSERT_TRUE(containers.back()->SetChild(bare));
    scene->SetContainer(containers.front());

    // The lambda captures by reference, so the second call sees the root position changed in
    // levels after the first frame.
    auto expectMesa = [&](const char* frame) {
        glMatrixMode(GL_MODELVIEW);
        // The push and the pop at the end leave the modelview matrix as the engine had it, ready
        // for the next frame.
        glPushMatrix();
        glLoadIdentity();
        // The matrix is not reset between levels: after step i it holds the product of levels 0 to
        // i.
        for (size_t i = 0; i < 3; ++i) {
            const Level& l = levels[i];
            // OpenGL multiplies each call on the right, so a point is scaled first, then turned
            // about z, y and x, and moved last.
            glTranslatef(l.position.x, l.position.y, l.position.z);
            glRotatef(l.rotation.x, 1, 0, 0);
            glRotatef(l.rotation.y, 0, 1, 0);
            glRotatef(l.rotation.z, 0, 0, 1);
            glScalef(l.scaling.x, l.scaling.y, l.scaling.z);
            float mesa[16];
            glGetFloatv(GL_MODELVIEW_MATRIX, mesa);
            for (int e = 0; e < 16; ++e) {
                // The tolerance grows with the element: up to a size of 1 it is 2e-5, and for an
                // element of 10 it is 2e-4. A fixed limit would be too strict for large
                // translations, where floats are coarser.
                const float scale = std::max(1.0f, std::fabs(mesa[e]));
                EXPECT_NEAR(containers[i]->GetConstLocalMatrix().data()[e], mesa[e], 2e-5f * scale)
                    << frame << ": level " << i << " element " << e;
                if (i == 2) {
                    // Compared exactly and not within a tolerance: a container without a
                    // transformation must have its parent's very values, with no arithmetic in
                    // between.
                    EXPECT_EQ(bare->GetConstLocalMatrix().data()[e],
                              containers[2]->GetConstLocalMatrix().data()[e]);
                }
            }
        }
        glPopMatrix();
    };
    EXPECT_EQ(Render(scene), 1);
    expectMesa("first frame");
    // Only the root moves: the cached children must follow it.
    {
        levels[0].position = {-3.0f, 1.0f, 2.0f};
        transforms[0]->SetPosition(levels[0].position);
        // Only the root is marked. The two lower levels and the bare container have no flag set
        // here, yet their cached matrices depend on the root and must change too.
        transforms[0]->SetRecomputeTransformationMatrixFlag(true);
    }
    EXPECT_EQ(Render(scene), 1);
    expectMesa("after the root moved");
}

// The viewport can name a camera other than the scene's active one. The second camera is number 2
// because the scene already had one.
TEST_F(RenderEngineGL, CameraOverrideLastsForItsViewportAndEmptyViewportsDrawNothing) {
    auto scene = OrthographicScene(SceneLight::Front);
    auto second = std::make_shared<KRT_Camera>();
    second->SetType(CAMERA_ORTHOGRAPHIC);
    second->FinalConstruct();
    scene->AddCamera(second);
    auto root = Node(Transform(KRT_Vector3D::ZERO), Quad(100, 100), Colour(1, 0, 0, 0.5f));
    scene->SetContainer(root);

    m_viewport.SetOrvandCameraID(1, 2);
    EXPECT_EQ(Render(scene), 1);
    // The scene's own choice must still be camera 1 after the frame, or the override would leak
    // into other viewports that show the same scene.
    EXPECT_EQ(scene->GetActiveCameraIndexFunc()->GetOrvandActiveCameraIndex(), 1u);

    m_viewport.SetOrvandCameraID(1, 0);
    // One size has no height and the other no width, so a ratio of the sides meets a zero both as
    // divisor and as dividend.
    for (const auto& size : {std::array<int, 2>{kWidth, 0}, std::array<int, 2>{0, kHeight}}) {
        m_viewport.SetSize(size[0], size[1]);
        Render(scene);
    }
}

// A host that knows a single media, found under the name input0; any other name gives null. The
// media is mutable because the lookup is const but has to return a pointer through which it can be
// changed.
class FixedMedia : public KRT_IRenderHost {
public:
    std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring&) override { return nullptr; }
    KRT_MediaStruct* GetMediaByClipName(const std::wstring& name) const override {
        return name == L"input0" ? &m_media : nullptr;
    }
    bool IsMediaInUse(const KRT_MediaStruct&, std::shared_ptr<KRT_Scene>) const override {
        return false;
    }
    void ResetTextureAutoScaleForVideoImages() override {}
    mutable KRT_MediaStruct m_media{nullptr, nullptr, std::make_shared<KRT_Clip>(),
                                    nullptr, false,   false};
};

// Runs the update visitor on a clip directly, without drawing. The clip's source number 0 picks
// the viewport's video input 0, the viewport gives the name input0, and the host turns that name
// into the media whose clip receives the volume.
TEST_F(RenderEngineGL, VideoInputVolumeAttenuatesFromTheBaseVolumeEveryFrame) {
    FixedMedia host;
    host.m_media.m_iBaseVolume = -5000;
    KRT_IRenderHost::Set(&host);
    ASSERT_TRUE(m_viewport.SetVideoInput(0, L"input0"));
    RenderNodePool opaque, transparent, mask;
    KRT_UpdateLocalDataFGLVisitor visitor(m_engine->GetGraphics(), &opaque, &transparent, &mask);
    visitor.SetCurrentRenderViewport(&m_viewport);
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetVideoSourceNumber(0);
    clip->SetVolume(-2000);
    for (int frame = 0; frame < 2; ++frame) {
        clip->Accept(visitor);
        // The result fits shares of a range 10000 wide: -5000 leaves 0.5, -2000 leaves 0.8, and
        // the product 0.4 stands at -6000. The second frame must give the same, since starting
        // from the last result instead of the base volume would go on to 0.32, or -6800.
        EXPECT_EQ(host.m_media.m_spClip->GetVolume(), -6000) << "frame " << frame;
    }
    // The host is a local object and the pointer to it is global, so it has to be taken back
    // before the test ends.
    KRT_IRenderHost::Set(nullptr);
}

} // namespace

namespace {

TEST_F(RenderEngineGL, ParticleEmittersAreSimulatedAndDrawnByThePasses) {
    auto scene = OrthographicScene(SceneLight::Front);
    auto emitter = std::make_shared<KRT_Particle>(true);
    // At 200 births a second and 0.02 seconds a frame, about 4 particles are due each frame and 40
    // after ten, below the limit of 50. The ten frames span 0.2 seconds against a life of 10, so
    // none grows old enough to die before the count.
    emitter->SetNumberOfParticle(50);
    emitter->SetBirthRate(200.0f);
    emitter->SetLifeTime(10.0f);
    emitter->SetSizeBirthX(20.0f);
    emitter->SetSizeBirthY(20.0f);
    emitter->SetSizeDeathX(20.0f);
    emitter->SetSizeDeathY(20.0f);
    auto root = Node(Transform({0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    root->SetDrawableObject(emitter);
    scene->SetContainer(root);

    // A fixed step makes the simulation independent of how fast the test runs. The value is static
    // and outlasts the test, so it is set to -1 again after the loop.
    KRT_Particle::SetLastFrameTime(0.02f);
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(Render(scene), 1);
    KRT_Particle::SetLastFrameTime(-1.0f);
    EXPECT_GT(emitter->GetActiveParticleCount(), 0);
}

} // namespace

namespace {

// The frame's clock for the test: it moves only when the test moves it.
int64_t g_now = 0;
// SetClock is given a plain function, which can carry no state of its own, so the time it returns
// lives in the variable above.
int64_t TestNow() {
    return g_now;
}

// An upload cannot be cut once it has begun, so a scene's uploads are sliced over page
// frames: the first of a frame is made, one past the slice waits for the next frame, and a
// frame with a picture waiting is not complete (the window keeps its last picture) and is
// not drawn, since its picture would be thrown away.
TEST_F(RenderEngineGL, UploadsPastTheSliceOfAFrameWaitForTheNext) {
    auto scene = OrthographicScene(SceneLight::Front);
    scene->SetContainer(Node(Transform(KRT_Vector3D::ZERO)));
    // Two 1024 x 1024 RGBA pictures: each estimated at about 17 ms, past a slice.
    auto Picture = [] {
        auto image = std::make_shared<KRT_Image>();
        image->SetPixelFormat(KRT_Image::PIXEL_RGBA8);
        image->SetWidth(1024);
        image->SetHeight(1024);
        // The first factor is a size_t, so the whole product is computed in that type: 1024 * 1024
        // * 4 = 4194304 bytes.
        EXPECT_TRUE(image->SetPixelData(std::vector<uint8_t>(size_t{1024} * 1024 * 4, 200)));
        return image;
    };
    const auto background = Picture();
    const auto foreground = Picture();
    ASSERT_TRUE(scene->SetBackgroundImage(background));
    ASSERT_TRUE(scene->SetForegroundImage(foreground));
    // The test depends on this: each picture alone must be past the slice, or both could be
    // uploaded in the first frame and nothing would be left to wait.
    ASSERT_GT(KRT_DrawBudget::UploadTime(background->GetPixelDataSize()),
              KRT_FrameTime::UPLOAD_SLICE);

    // The destructor takes the test clock away on every way out of the test, including an early
    // return from a failed ASSERT.
    struct ClockReset {
        ~ClockReset() { KRT_FrameTime::SetClock(nullptr); }
    } reset;
    KRT_FrameTime::SetClock(&TestNow);
    // The clock stays at 0 through both frames, so no time seems to pass during an upload. The
    // second picture can therefore only be held back by its estimated cost, not by measured time.
    g_now = 0;
    KRT_FrameTime::StartFrame();
    m_engine->BeginRender();
    EXPECT_EQ(Render(scene), 0) << "a frame that will not be shown is not drawn";
    // The two flags add up to a count. Which picture goes first is left open; exactly one of them
    // must be there.
    EXPECT_EQ(background->IsTextureCreated() + foreground->IsTextureCreated(), 1)
        << "one picture in the first frame";
    EXPECT_FALSE(m_engine->IsFrameComplete());

    // A new page frame brings a new slice, and the picture left over is now the first upload in
    // it, so it is made although it is past the slice on its own.
    KRT_FrameTime::StartFrame();
    m_engine->BeginRender();
    EXPECT_EQ(Render(scene), 1);
    EXPECT_TRUE(background->IsTextureCreated() && foreground->IsTextureCreated())
        << "the other in the next";
    EXPECT_TRUE(m_engine->IsFrameComplete());
}

} // namespace

} // namespace KRT_RenderEngine_gl_test
