/*
 * Walks container trees with KRT_ReleaseFGLVisitor and counts which geometries and images it hands
 * to the device for release. The visitor is given a RecordingDevice, whose overrides count calls
 * per object instead of touching OpenGL. Each test builds its tree, lets the root accept the
 * visitor and compares the counts, so both a missed resource and a double release show up. The
 * cases cover a full scene, a text shared by many containers, a very long chain and single
 * resources.
 */
#include "render/KRT_ReleaseFGLVisitor.h"

#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace KRT_ReleaseVisitor_test {

namespace {

// The real device with its two release operations replaced by counters; nothing here
// needs a GL context.
class RecordingDevice : public KRT_GraphicsOGL {
public:
    using KRT_GraphicsOGL::ReleaseImage;

    // Counts by address only and keeps no reference, so a test must hold its objects until it has
    // compared the counts; otherwise an address could be used again.
    int ReleaseGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) override {
        ++m_geometries[geometry.get()];
        return 1;
    }
    // Hides the base class's other functions of this name, which the using-declaration above
    // brings back into view.
    int ReleaseImage(std::shared_ptr<KRT_Image> image) override {
        ++m_images[image.get()];
        return 1;
    }

    std::map<const KRT_GeometryFGL*, int> m_geometries;
    std::map<const KRT_Image*, int> m_images;
};

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void.
std::shared_ptr<KRT_Container> WithGeometry(const std::shared_ptr<KRT_GeometryFGL>& geometry) {
    auto container = std::make_shared<KRT_Container>();
    EXPECT_TRUE(container->SetDrawableObject(geometry));
    return container;
}

TEST(KRT_ReleaseFGLVisitor, SceneReleasesEachResourceOnce) {
    const auto rootGeometry = std::make_shared<KRT_GeometryFGL>();
    const auto inactiveGeometry = std::make_shared<KRT_GeometryFGL>();
    const auto siblingGeometry = std::make_shared<KRT_GeometryFGL>();
    const auto background = std::make_shared<KRT_Image>();
    const auto foreground = std::make_shared<KRT_Image>();
    const auto textureOnlyImage = std::make_shared<KRT_Image>();

    auto root = WithGeometry(rootGeometry);
    auto inactive = WithGeometry(inactiveGeometry);
    // An inactive container still holds its resources, so its geometry is expected among the
    // released ones, as are its child and its sibling.
    inactive->SetActive(false);
    auto sibling = WithGeometry(siblingGeometry);
    auto textured = std::make_shared<KRT_Container>();
    // The background also serves as a texture here. It must be counted once, through the scene,
    // while the image used only as a texture must not be counted at all.
    for (const auto& image : {textureOnlyImage, background}) {
        auto texture = std::make_shared<KRT_TextureF>();
        ASSERT_TRUE(texture->SetImage(image));
        ASSERT_TRUE(textured->AddTexture(texture));
    }
    auto textHolder = std::make_shared<KRT_Container>();
    // An empty text sits in the middle of the tree, so that lastGeometry, which follows it, shows
    // the walk going on past a text.
    ASSERT_TRUE(textHolder->SetDrawableObject(std::make_shared<KRT_Text>()));
    const auto lastGeometry = std::make_shared<KRT_GeometryFGL>();
    auto last = WithGeometry(lastGeometry);

    // The tree is root, its child inactive, and sibling next to that; textured hangs below
    // inactive, and textHolder with last beside it below sibling.
    ASSERT_TRUE(root->SetChild(inactive));
    ASSERT_TRUE(inactive->SetNext(sibling));
    ASSERT_TRUE(inactive->SetChild(textured));
    ASSERT_TRUE(sibling->SetChild(textHolder));
    ASSERT_TRUE(textHolder->SetNext(last));

    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    scene->SetBackgroundImage(background);
    scene->SetForegroundImage(foreground);

    RecordingDevice device;
    KRT_ReleaseFGLVisitor visitor(&device);
    scene->Accept(visitor);

    // Comparing whole maps also rejects an entry for any geometry not listed.
    const std::map<const KRT_GeometryFGL*, int> geometries = {{rootGeometry.get(), 1},
                                                              {inactiveGeometry.get(), 1},
                                                              {siblingGeometry.get(), 1},
                                                              {lastGeometry.get(), 1}};
    EXPECT_EQ(device.m_geometries, geometries);
    // Texture images go when the image is destroyed; a shared one through the background.
    const std::map<const KRT_Image*, int> images = {{background.get(), 1}, {foreground.get(), 1}};
    EXPECT_EQ(device.m_images, images);
}

// A text named by many containers has one set of characters: its glyphs are released once,
// not once for each container that names it.
TEST(KRT_ReleaseFGLVisitor, ATextNamedByManyContainersIsWalkedOnce) {
    const auto text = std::make_shared<KRT_Text>();
    const auto glyph = std::make_shared<KRT_GeometryFGL>();
    // The three characters share one glyph, so a single walk of the text releases that glyph three
    // times.
    for (int i = 0; i < 3; ++i) {
        auto charNode = std::make_shared<KRT_CharNode>();
        charNode->SetGeometry(glyph);
        auto character = std::make_shared<KRT_Container>();
        ASSERT_TRUE(character->SetDrawableObject(charNode));
        text->AddContainerTo(KRT_TextContainer::TEXT_LIST, character);
    }
    auto root = std::make_shared<KRT_Container>();
    auto tail = root;
    // Fifty holders name the same text. Walking it for each of them would give 50 * 3 = 150
    // releases instead of 3.
    for (int i = 0; i < 50; ++i) {
        auto holder = std::make_shared<KRT_Container>();
        ASSERT_TRUE(holder->SetDrawableObject(text));
        ASSERT_TRUE(tail->SetNext(holder));
        tail = holder;
    }
    RecordingDevice device;
    KRT_ReleaseFGLVisitor visitor(&device);
    root->Accept(visitor);
    const std::map<const KRT_GeometryFGL*, int> geometries = {{glyph.get(), 3}};
    EXPECT_EQ(device.m_geometries, geometries);
}

TEST(KRT_ReleaseFGLVisitor, LongSiblingChainIsWalkedWithoutRecursion) {
    constexpr int kCount = 200000;
    // Keeps the geometries at hand so that each one's count can be looked up after the walk.
    std::vector<std::shared_ptr<KRT_GeometryFGL>> geometries;
    auto head = std::make_shared<KRT_Container>();
    auto tail = head;
    for (int i = 0; i < kCount; ++i) {
        geometries.push_back(std::make_shared<KRT_GeometryFGL>());
        auto next = WithGeometry(geometries.back());
        // Alternating between sibling and child makes the tree 100000 levels deep as well as long.
        // A visitor that recursed in either direction would need a stack frame for each such step
        // and could exhaust the stack.
        ASSERT_TRUE(i % 2 == 0 ? tail->SetNext(next) : tail->SetChild(next));
        tail = next;
    }
    RecordingDevice device;
    KRT_ReleaseFGLVisitor visitor(&device);
    head->Accept(visitor);
    // Checked before the loop, because operator[] below would insert a zero entry for a missing
    // geometry and change the size.
    ASSERT_EQ(device.m_geometries.size(), static_cast<size_t>(kCount));
    for (const auto& geometry : geometries) {
        EXPECT_EQ(device.m_geometries[geometry.get()], 1);
    }
}

TEST(KRT_ReleaseFGLVisitor, SingleResources) {
    RecordingDevice device;
    KRT_ReleaseFGLVisitor visitor(&device);
    const auto geometry = std::make_shared<KRT_GeometryFGL>();
    const auto image = std::make_shared<KRT_Image>();
    geometry->Accept(visitor);
    image->Accept(visitor);
    // A texture without an image gives the device nothing to release, so it adds no entry to
    // either map.
    std::make_shared<KRT_TextureF>()->Accept(visitor);
    EXPECT_EQ(device.m_geometries, (std::map<const KRT_GeometryFGL*, int>{{geometry.get(), 1}}));
    EXPECT_EQ(device.m_images, (std::map<const KRT_Image*, int>{{image.get(), 1}}));
}

} // namespace

} // namespace KRT_ReleaseVisitor_test
