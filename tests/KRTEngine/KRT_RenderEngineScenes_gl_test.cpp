// Whole scenes drawn by the render engine into an offscreen window and read back as the
// pixels Mesa rendered: z-sort-off groups, clip planes, a tracking camera, video layers
// with still pictures, and a factory-built scene animated frame by frame by a director.
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderEngineTest.h"
#include "RenderTestScene.h"
#include "SceneTree.h"

#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IFactory.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace KRT_RenderEngineScenes_gl_test {

namespace {

using Colour3 = std::array<float, 3>;

using quelm::test::Chain;
using quelm::test::Colour;
using quelm::test::NodeAt;
using quelm::test::OrthographicScene;
using quelm::test::Pixel;
using quelm::test::Quad;
using quelm::test::SceneLight;

// An RGBA picture whose every pixel is (r, g, b, 255).
std::shared_ptr<KRT_Image> Picture(uint8_t r, uint8_t g, uint8_t b) {
    // The content size set below equals the full size, so the whole picture counts as image and
    // none of it as padding. The side of 16 gives 16 * 16 * 4 = 1024 bytes of pixel data, which
    // must agree with the width, height and format set before SetPixelData.
    constexpr int kSide = 16;
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(KRT_Image::PIXEL_RGBA8);
    image->SetWidth(kSide);
    image->SetHeight(kSide);
    image->SetContentWidth(kSide);
    image->SetContentHeight(kSide);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kSide * kSide; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    EXPECT_TRUE(image->SetPixelData(std::move(pixels)));
    return image;
}

// Source-over blending of a colour with the given alpha onto dst, in 0..255.
Colour3 Over(Colour3 dst, Colour3 src, float alpha) {
    // src runs from 0 to 1 while dst and the result run from 0 to 255, so calls can be nested with
    // the innermost one drawn first. Red at alpha 0.5 over black gives 1 * 255 * 0.5 + 0 * 0.5 =
    // 127.5. Nothing is rounded here, so a stack of layers gathers no rounding error before the
    // comparison.
    for (int c = 0; c < 3; ++c)
        dst[c] = src[c] * 255.0f * alpha + dst[c] * (1.0f - alpha);
    return dst;
}

// Adds a check against computed float colours to the inherited one that takes whole pixel values.
// An overload declared here would hide the base class's function of the same name, so the using
// declaration brings that one back; the new overload itself ends in a call to it.
class RenderEngineScenesGL : public quelm::test::RenderEngineTest {
protected:
    using RenderEngineTest::ExpectColour;
    // Rounds each channel to the nearest whole value by adding 0.5 and truncating, which holds
    // because the channels are not negative: 127.5 becomes 128 and 63.75 becomes 64.
    static void ExpectColour(int x, int y, Colour3 expected, const char* what = "") {
        ExpectColour(x, y,
                     Pixel{static_cast<int>(expected[0] + 0.5f),
                           static_cast<int>(expected[1] + 0.5f),
                           static_cast<int>(expected[2] + 0.5f)},
                     what);
    }
};

const Pixel kBlack{0, 0, 0};

// Four half-transparent quads make the drawing order readable from a single pixel, because each
// order leaves a different mix. The same scene is drawn with the group's flag on and then off,
// which also shows that the flag is taken up anew in the second frame.
TEST_F(RenderEngineScenesGL, ZSortOffGroupDrawsInSiblingOrderAsOneBlockAtItsOwnDepth) {
    // Far red and near white around a group whose first child (green) is nearer than its
    // second (blue, larger): the group is drawn between them, green before blue.
    auto scene = OrthographicScene(SceneLight::Front);
    auto root = NodeAt(KRT_Vector3D::ZERO);
    auto nearWhite = NodeAt({0, 0, 50}, Quad(100, 100), Colour(1, 1, 1, 0.5f));
    auto group = NodeAt(KRT_Vector3D::ZERO);
    ASSERT_TRUE(group->SetZSortOffFunc(std::make_shared<KRT_ZSortOffFunc>()));
    group->SetZSortOff(true);
    auto green = NodeAt({0, 0, 20}, Quad(100, 100), Colour(0, 1, 0, 0.5f));
    auto blue = NodeAt({0, 0, -20}, Quad(300, 100), Colour(0, 0, 1, 0.5f));
    auto farRed = NodeAt({0, 0, -50}, Quad(100, 100), Colour(1, 0, 0, 0.5f));
    // Chain links the containers as siblings, so handing the first one to SetChild brings the
    // whole row into the tree. The order in the list is the sibling order that the group must
    // keep.
    Chain({green, blue});
    ASSERT_TRUE(group->SetChild(green));
    Chain({nearWhite, group, farRed}); // tree order is not the drawing order
    ASSERT_TRUE(root->SetChild(nearWhite));
    scene->SetContainer(root);

    EXPECT_EQ(Render(scene), 1);
    const Colour3 black{0, 0, 0};
    // Worked through at the centre: red leaves (127.5, 0, 0), green over it (63.75, 127.5, 0), and
    // white over that (159.4, 191.3, 127.5), compared as 159, 191, 128. Blue is missing from the
    // sum because it fails the depth test behind green.
    const Colour3 red = Over(black, {1, 0, 0}, 0.5f);
    // Green, drawn first and nearer, keeps blue out by depth where both lie.
    ExpectColour(PixelX(0), PixelY(0), Over(Over(red, {0, 1, 0}, 0.5f), {1, 1, 1}, 0.5f),
                 "all four");
    // Quad takes half extents: blue reaches from x = -300 to 300 and the other three only from
    // -100 to 100. At x = 200 blue therefore lies on the bare background and gives 127.5 in its
    // own channel.
    ExpectColour(PixelX(200), PixelY(0), Over(black, {0, 0, 1}, 0.5f), "blue alone");

    // Without the z-sort-off function the same quads sort far to near.
    group->SetZSortOff(false);
    EXPECT_EQ(Render(scene), 1);
    // Now blue at z = -20 is drawn before green at z = 20 and passes the depth test, so all four
    // quads mix: red, blue, green and white end at (143.4, 191.3, 159.4) instead of (159.4, 191.3,
    // 127.5).
    ExpectColour(PixelX(0), PixelY(0),
                 Over(Over(Over(red, {0, 0, 1}, 0.5f), {0, 1, 0}, 0.5f), {1, 1, 1}, 0.5f),
                 "sorted");
}

// One full-window yellow quad is cut by one plane, and a pixel on each side of the expected cut
// tells which half is left. Every case builds a new scene, so no clipper or container value
// carries over to the next.
TEST_F(RenderEngineScenesGL, ClipPlaneCutsAQuadAtThePlanesPositionOnTheChosenSide) {
    struct Case {
        const char* name;
        bool reverse;
        bool tracked; // placed by a tracked container instead of its own position
        // A set of bits, one for each plane: bit n makes the container obey the clipper with
        // number n.
        unsigned char clipperValue;
        float cutX;
    };
    // The tracking case expects the cut at -100 although the clipper's own position is still 100,
    // so a plane that ignored its tracked container would be caught. In the last two cases the cut
    // position only says where to look, since both sides must stay yellow.
    const Case cases[] = {
        {"own position", false, false, 1, 100.0f},
        {"reversed", true, false, 1, 100.0f},
        {"tracking a container", false, true, 1, -100.0f},
        {"another plane's bit", false, false, 2, 100.0f},
        {"container value 0", false, false, 0, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = OrthographicScene(SceneLight::Front);
        auto quad = NodeAt(KRT_Vector3D::ZERO, Quad(400, 225), Colour(1, 1, 0, 1));
        ASSERT_TRUE(quad->SetClipperValueFunc(std::make_shared<KRT_ClipperValueFunc>()));
        quad->SetClipperValue(c.clipperValue);
        // A tracked plane takes both position and rotation from the container.
        auto anchor = NodeAt({-100.0f, 0, 0});
        anchor->GetTransformation()->SetRotation({0.0f, 90.0f, 0.0f});
        // The anchor draws nothing, but it has to be part of the scene for the frame to work out
        // where it stands. It hangs beside the quad, not below it.
        ASSERT_TRUE(quad->SetNext(anchor));
        scene->SetContainer(quad);

        // Turned 90 degrees about y, the plane stands upright across x.
        auto clipper = std::make_shared<KRT_Clipper_F>();
        clipper->SetActive(true);
        clipper->SetPosition({100.0f, 0, 0});
        clipper->SetRotation({0.0f, 90.0f});
        clipper->SetReverse(c.reverse);
        if (c.tracked)
            clipper->SetTrackingObject(anchor);
        ASSERT_TRUE(scene->AddClipper(clipper));
        // The expected colours rest on this number: plane 0 belongs to bit 0, so container value 1
        // is cut by it, while 2 names only plane 1 and 0 names none.
        ASSERT_EQ(clipper->GetClipperNumber(), 0u);

        EXPECT_EQ(Render(scene), 1);
        const Pixel yellow{255, 255, 0};
        const bool clipped = c.clipperValue & 1;
        // The samples stand three pixels away from the cut on either side, so rounding of the edge
        // to whole pixels cannot decide the result.
        const int left = PixelX(c.cutX) - 3;
        const int right = PixelX(c.cutX) + 3;
        // The plane removes what lies to its left and keeps the right; reversed, it does the
        // opposite. An unclipped quad is yellow at both samples.
        ExpectColour(left, PixelY(0), clipped && !c.reverse ? kBlack : yellow, "left of the cut");
        ExpectColour(right, PixelY(0), clipped && c.reverse ? kBlack : yellow, "right of the cut");
    }
}

// The quad never moves, so any change in where it appears comes from the camera. Its place in the
// window is its own position less the camera's x and y.
TEST_F(RenderEngineScenesGL, CameraFollowsItsTrackedContainerAndKeepsItsViewWhenItIsGone) {
    auto scene = OrthographicScene(SceneLight::Front);
    auto camera = scene->GetActiveCamera();
    ASSERT_TRUE(camera);
    auto red = NodeAt({200, 100, 0}, Quad(25, 25), Colour(1, 0, 0, 1));
    auto mount = NodeAt({200, 100, 100});
    mount->SetIsTracked(true);
    camera->SetTrackingPosition(mount);
    ASSERT_TRUE(red->SetNext(mount));
    scene->SetContainer(red);

    const Pixel redPixel{255, 0, 0};
    EXPECT_EQ(Render(scene), 1);
    ExpectColour(PixelX(0), PixelY(0), redPixel, "camera above the quad");
    // The quad would appear here, at its own (200, 100), if the camera had stayed over the origin.
    ExpectColour(PixelX(200), PixelY(100), kBlack, "untracked place");

    mount->GetTransformation()->SetPosition({100, 0, 100});
    // The flag asks for the transformation's matrix to be worked out again from the new position.
    // The camera at (100, 0) then sees the quad at (200 - 100, 100 - 0) = (100, 100).
    mount->GetTransformation()->SetRecomputeTransformationMatrixFlag(true);
    EXPECT_EQ(Render(scene), 1);
    ExpectColour(PixelX(100), PixelY(100), redPixel, "camera moved with the mount");
    ExpectColour(PixelX(0), PixelY(0), kBlack, "camera moved with the mount");

    // An inactive mount has no render node: the camera stays where it was.
    mount->SetActive(false);
    // The mount is moved on purpose while inactive: a camera that still followed it to the origin
    // would show the quad at (200, 100) and not at (100, 100).
    mount->GetTransformation()->SetPosition({0, 0, 100});
    mount->GetTransformation()->SetRecomputeTransformationMatrixFlag(true);
    EXPECT_EQ(Render(scene), 1);
    ExpectColour(PixelX(100), PixelY(100), redPixel, "inactive mount");
    EXPECT_EQ(camera->GetPosition().x, 100.0f);
    camera->SetTrackingPosition(nullptr); // break the cycle through the scene
}

TEST_F(RenderEngineScenesGL, VideoLayersShowStillPicturesInPriorityOrderBelowTheContainers) {
    auto scene = OrthographicScene(SceneLight::Front);
    // Position and size are fractions of the window, with y counted from the top. The checks
    // inside are EXPECT and not ASSERT because ASSERT returns without a value, which a lambda that
    // returns the layer cannot do.
    auto layer = [](std::shared_ptr<KRT_Image> picture, float x, float y, float w, float h,
                    int priority) {
        auto texture = std::make_shared<KRT_TextureF>();
        EXPECT_TRUE(texture->SetImage(picture));
        auto dve = std::make_shared<KRT_DVEContainer>();
        EXPECT_TRUE(dve->SetTexture(texture));
        dve->SetOnlyStaticPicture(true);
        dve->SetPositionX(x);
        dve->SetPositionY(y);
        dve->SetSizeX(w);
        dve->SetSizeY(h);
        dve->SetAlpha(1.0f);
        dve->SetPriority(priority);
        return dve;
    };
    // Slot 0 holds the higher priority: it must still be drawn last.
    // Green: the top-left quarter; red: the middle half, full height (from the top).
    ASSERT_TRUE(scene->AddDVEContainer(layer(Picture(0, 255, 0), 0.0f, 0.0f, 0.5f, 0.5f, 5)));
    ASSERT_TRUE(scene->AddDVEContainer(layer(Picture(255, 0, 0), 0.25f, 0.0f, 0.5f, 1.0f, 1)));
    // This quad lies in the lower half at the middle, where the red layer also covers the window,
    // so blue there proves that containers are drawn after the layers.
    scene->SetContainer(NodeAt({0, -150, 0}, Quad(50, 50), Colour(0, 0, 1, 1)));

    EXPECT_EQ(Render(scene), 1);
    // Pixel rows count from the bottom, as glReadPixels does, while the layers count from the top:
    // y = 70 lies in the upper half and y = 40 just below the green layer's lower edge.
    ExpectColour(20, 70, Pixel{0, 255, 0}, "green alone");
    ExpectColour(60, 70, Pixel{0, 255, 0}, "green over red");
    ExpectColour(100, 70, Pixel{255, 0, 0}, "red alone, top");
    ExpectColour(50, 40, Pixel{255, 0, 0}, "red alone, bottom");
    ExpectColour(20, 20, kBlack, "no layer");
    ExpectColour(PixelX(0), PixelY(-150), Pixel{0, 0, 255}, "the container over the layers");
    ExpectColour(140, 45, kBlack, "right of every layer");
}

// Nothing comes from the test helpers here: scene, camera, quad, channel and director are put
// together through the factory and setters. The director drives the channel, the channel writes
// the transformation's position, and the frame must show the quad there.
TEST_F(RenderEngineScenesGL, FactoryBuiltSceneFollowsItsDirectorChannelFrameByFrame) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    auto scene = factory.CreateScene();
    auto camera = factory.CreateCamera();
    camera->SetType(CAMERA_ORTHOGRAPHIC);
    camera->SetPosition({0, 0, 100});
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    auto black = factory.CreateColor();
    black->SetDiffuse({0, 0, 0});
    black->SetAlpha(1);
    scene->SetBackgroundColor(black);

    auto quad = factory.CreateContainer();
    auto transformation = factory.CreateTransformation();
    transformation->SetPosition({-300, 0, 0});
    transformation->SetScaling(KRT_Vector3D::UNIT_SCALE);
    ASSERT_TRUE(quad->SetTransformation(transformation));
    auto mesh = factory.CreateGeometry();
    mesh->SetVertexPointer(std::vector<float>{-25, -25, 0, 25, -25, 0, 25, 25, 0, -25, 25, 0});
    // Two triangles share the diagonal from corner 0 to corner 2 and together cover the square of
    // half side 25.
    mesh->SetIndexPointer(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    ASSERT_TRUE(quad->SetDrawableObject(mesh));
    auto green = factory.CreateColor();
    green->SetDiffuse({0, 1, 0});
    green->SetAlpha(1);
    ASSERT_TRUE(quad->SetColor(green));
    scene->SetContainer(quad);

    // One key a second: the quad walks right and up, then back down.
    const std::vector<KRT_Vector3D> keys = {
        {-300, 0, 0}, {-100, 50, 0}, {100, 100, 0}, {300, -100, 0}};
    auto channel = factory.CreateFloat3Channel(static_cast<unsigned int>(keys.size()));
    for (unsigned int k = 0; k < keys.size(); ++k)
        channel->SetFrameValue(k, &keys[k]);
    // With a step of one second, key k belongs to time k. Four keys therefore end at time 3, one
    // less than their number.
    channel->SetStep(1.0f);
    channel->SetStartTime(0.0f);
    channel->SetEndTime(static_cast<float>(keys.size() - 1));
    ASSERT_TRUE(KRT_ChannelBinding::LinksAnimation(transformation, channel, 1));
    auto director = factory.CreateDirector();
    ASSERT_TRUE(director->AddChannel(channel));
    director->CalculateTimeFrame();
    scene->SetDefaultDirector(director);
    director->Start(false, true, true);

    // Each frame is drawn before the clock moves on, so frame 0 shows the first key at time 0
    // without any Advance, and frame k shows key k.
    for (size_t frame = 0; frame < keys.size(); ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Render(scene), 1);
        const KRT_Vector3D& at = keys[frame];
        ExpectColour(PixelX(at.x), PixelY(at.y), Pixel{0, 255, 0}, "where the channel put it");
        if (frame > 0) {
            const KRT_Vector3D& before = keys[frame - 1];
            // Neighbouring keys lie 200 apart in x and the quad is only 50 wide, so its new place
            // can never cover the old one.
            ExpectColour(PixelX(before.x), PixelY(before.y), kBlack, "where it was");
        }
        director->Advance(1.0f, nullptr);
    }
}

} // namespace

} // namespace KRT_RenderEngineScenes_gl_test
