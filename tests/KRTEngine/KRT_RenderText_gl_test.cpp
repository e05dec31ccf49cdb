// Texts drawn by the render engine into an offscreen window and read back as the pixels
// Mesa rendered: the characters of both lists, the text services and effects the update
// pass runs, and the release of the characters' buffers.
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderEngineTest.h"
#include "RenderTestScene.h"
#include "SceneTree.h"

#include "render/KRT_UpdateVisitor.h"
#include "render/RenderNodePool.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_ZSortOffFunc.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_RenderText_gl_test {

namespace {

using Log = std::vector<std::string>;

using quelm::test::Colour;
using quelm::test::NodeAt;
using quelm::test::OrthographicScene;
using quelm::test::Pixel;
using quelm::test::Quad;

constexpr float kHalfGlyph = 40.0f;
const Pixel kBlack{0, 0, 0};
const Pixel kRed{255, 0, 0};
const Pixel kGreen{0, 255, 0};
const Pixel kBlue{0, 0, 255};
const Pixel kGrey{128, 128, 128};

// A character as the font pool builds one: its own transformation, an opaque colour and a
// character node holding a square glyph.
std::shared_ptr<KRT_Container> Character(KRT_Vector3D position, const Pixel& colour,
                                         wchar_t code = L'A') {
    // The glyph sits inside a character node, the same nesting that GlyphOf unwraps again.
    auto node = std::make_shared<KRT_CharNode>(10.0f, 0.0f, static_cast<uint32_t>(code));
    node->SetGeometry(Quad(kHalfGlyph, kHalfGlyph));
    return NodeAt(position, node,
                  Colour(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f));
}

// Gives null when the drawable is not a character node or its geometry is of another type. The
// character itself must not be null.
std::shared_ptr<KRT_GeometryFGL> GlyphOf(const std::shared_ptr<KRT_Container>& character) {
    const auto node = std::dynamic_pointer_cast<KRT_CharNode>(character->GetDrawableObject());
    return node ? std::dynamic_pointer_cast<KRT_GeometryFGL>(node->GetGeometry()) : nullptr;
}

std::vector<std::shared_ptr<KRT_Container>> ListOf(const KRT_TextContainer& text,
                                                   unsigned int list) {
    // A snapshot of shared pointers: the characters stay alive as long as the caller keeps the
    // vector, even if the text clears its lists.
    std::vector<std::shared_ptr<KRT_Container>> characters;
    for (size_t i = 0; i < text.GetContainerCount(list); ++i)
        characters.push_back(text.GetContainerAt(list, i));
    return characters;
}

// Builds one character per letter of the text, left to right from x = -200 in steps of 200,
// red, green, blue; records the call.
class FakeFontPool : public KRT_FontPool {
public:
    explicit FakeFontPool(Log& log) : m_log(log) {}

    bool PrepareTextForRendering(std::shared_ptr<KRT_Text> text,
                                 std::shared_ptr<KRT_Container> parent) override {
        m_log.push_back("Prepare");
        m_parents.push_back(parent);
        // The lock spans the whole exchange, from clearing the old characters to resetting the
        // flag, so the lists are not left half built outside it.
        text->LockTextForRebuild();
        // Without this a rebuild would append: "GB" after "RGB" would leave five characters where
        // the test expects two.
        text->ClearAllContainerList();
        const Pixel colours[] = {kRed, kGreen, kBlue};
        const std::wstring& letters = text->GetOwnWText();
        // Stops at three because there are three colours. The colour follows the position and not
        // the letter, so the first letter is red whatever it is.
        for (size_t i = 0; i < letters.size() && i < 3; ++i)
            text->AddContainerTo(KRT_TextContainer::TEXT_LIST,
                                 Character({-200.0f + 200.0f * static_cast<float>(i), 0, 0},
                                           colours[i], letters[i]));
        // Marks the build as done; otherwise the next frame would call Prepare again and the
        // "nothing changed" frame would fail.
        text->SetNeedToRebuildGlyphs(false);
        text->UnlockTextForRebuild();
        return true;
    }

    // A reference, so the log must be declared before the fake and outlive it.
    Log& m_log;
    std::vector<std::shared_ptr<KRT_Container>> m_parents;
};

class FakeTextManager : public KRT_TextManager {
public:
    explicit FakeTextManager(Log& log) : m_log(log) {}

    void RebuildTextPropForRendering(std::shared_ptr<KRT_Text> text) override {
        // Records the call and clears the flag without moving anything, so characters stay where
        // the font pool put them.
        m_log.push_back("Rebuild");
        text->SetNeedToRebuildTextProp(false);
    }

    Log& m_log;
};

// Logs its name when applied and remembers which text it was given, so tests can check both the
// order of the effects and their target. It changes nothing visible.
class FakeEffect : public KRT_ITextEffect {
public:
    FakeEffect(KRT_TOKEN kind, std::string name, Log& log)
        : m_kind(kind), m_name(std::move(name)), m_log(log) {}
    KRT_TOKEN GetObjectToken() const override { return m_kind; }
    void ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) override {
        m_log.push_back(m_name);
        m_seen = textContainer;
    }

    KRT_TOKEN m_kind;
    std::string m_name;
    Log& m_log;
    // Weak: the text holds its effects.
    std::weak_ptr<KRT_TextContainer> m_seen;
};

// Gives the text one effect of every kind, in the order of the slots.
void AddEveryEffect(KRT_TextContainer& text, Log& log) {
    text.SetTextFxAlpha(std::make_shared<FakeEffect>(TEXT_EFFECT_ALPHA, "Alpha", log));
    text.SetTextFxScale(std::make_shared<FakeEffect>(TEXT_EFFECT_SCALE, "Scale", log));
    text.SetTextFxRotate(std::make_shared<FakeEffect>(TEXT_EFFECT_ROTATE, "Rotate", log));
    text.SetTextFxJitterPos(std::make_shared<FakeEffect>(TEXT_EFFECT_JITTERPOS, "JitterPos", log));
    text.SetTextFxJitterAlpha(
        std::make_shared<FakeEffect>(TEXT_EFFECT_JITTERALPHA, "JitterAlpha", log));
    text.SetTextFxJitterScale(
        std::make_shared<FakeEffect>(TEXT_EFFECT_JITTERSCALE, "JitterScale", log));
    text.SetTextFxColor(std::make_shared<FakeEffect>(TEXT_EFFECT_COLOR, "Color", log));
    text.SetTextFxArrange(std::make_shared<FakeEffect>(TEXT_EFFECT_ARRANGE, "Arrange", log));
    text.SetTextFxExplode(std::make_shared<FakeEffect>(TEXT_EFFECT_EXPLODE, "Explode", log));
    text.SetTextFxSlide(std::make_shared<FakeEffect>(TEXT_EFFECT_SLIDE, "Slide", log));
    text.SetTextFxSize(std::make_shared<FakeEffect>(TEXT_EFFECT_SIZE, "Size", log));
}

// The order the update pass applies effects in, which differs from the order AddEveryEffect sets
// them: JitterAlpha runs before JitterPos although it is set after it. The log therefore shows a
// sequence of the pass and not the order of the setters.
const Log kEffectOrder = {"Alpha", "Scale",   "Rotate",  "JitterAlpha", "JitterPos", "JitterScale",
                          "Color", "Arrange", "Explode", "Slide",       "Size"};

// The first log is taken by value, so appending to it leaves the caller's log unchanged.
Log Concat(Log first, const Log& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class RenderTextGL : public quelm::test::RenderEngineTest {
protected:
    // World x and y of the orthographic scene.
    static void ExpectColourAt(float x, float y, const Pixel& expected) {
        // A failure is labelled with world coordinates, which can be compared directly with the
        // positions in the scene, while the check itself works on pixels.
        std::ostringstream what;
        what << "world (" << x << ", " << y << ")";
        ExpectColour(PixelX(x), PixelY(y), expected, what.str());
    }
};

// --- Characters of both lists ---------------------------------------------------------

struct TextScene {
    std::shared_ptr<KRT_Scene> scene;
    std::shared_ptr<KRT_Container> holder; // the container whose drawable is the text
    std::shared_ptr<KRT_TextContainer> text;
    std::shared_ptr<KRT_Container> child;   // a child of the holder, after the characters
    std::shared_ptr<KRT_Container> sibling; // the holder's next sibling
};

// Holder at x = 50 with letters red, green, blue at 50 + (-250, 0, 250), y = 50, and two
// grey shadow letters under the first two; a yellow child of the holder and a white
// sibling of the holder in the lower corners.
TextScene BuildTextScene() {
    TextScene s;
    s.text = std::make_shared<KRT_TextContainer>();
    s.text->SetWText(L"RGB");
    s.text->SetHasShadow(true);
    const Pixel colours[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i)
        s.text->AddContainerTo(KRT_TextContainer::TEXT_LIST,
                               Character({-250.0f + 250.0f * i, 50.0f, 0.0f}, colours[i]));
    for (int i = 0; i < 2; ++i)
        s.text->AddContainerTo(KRT_TextContainer::SHADOW_LIST,
                               Character({-250.0f + 250.0f * i, -80.0f, 0.0f}, kGrey));
    s.holder = NodeAt({50.0f, 0.0f, 0.0f}, s.text);
    s.child = NodeAt({250.0f, -170.0f, 0.0f}, Quad(30, 30), Colour(1, 1, 0, 1));
    // EXPECT is used because ASSERT needs a function returning void, and this one returns the
    // scene.
    EXPECT_TRUE(s.holder->SetChild(s.child));
    s.sibling = NodeAt({-300.0f, -170.0f, 0.0f}, Quad(30, 30), Colour(1, 1, 1, 1));
    EXPECT_TRUE(s.holder->SetNext(s.sibling));
    // The holder needs a parent of its own so that its sibling hangs under the root and not under
    // the text's container.
    auto root = NodeAt(KRT_Vector3D::ZERO);
    EXPECT_TRUE(root->SetChild(s.holder));
    s.scene = OrthographicScene(root);
    return s;
}

TEST_F(RenderTextGL, CharactersOfBothListsAreDrawnUnderTheirText) {
    const TextScene s = BuildTextScene();
    EXPECT_EQ(Render(s.scene), 1);

    ExpectColourAt(-200, 50, kRed);
    ExpectColourAt(50, 50, kGreen);
    ExpectColourAt(300, 50, kBlue);
    ExpectColourAt(-200, -80, kGrey);
    ExpectColourAt(50, -80, kGrey);
    ExpectColourAt(300, -80, kBlack); // the shadow list is shorter
    ExpectColourAt(-75, 50, kBlack);
    // The child follows the holder; the sibling stands under the root, not under the text.
    ExpectColourAt(300, -170, {255, 255, 0});
    // The sibling spans x from -330 to -270. If it wrongly took over the holder's shift of 50 it
    // would span -280 to -220, so white at -320 and black at -260 tell the two cases apart.
    ExpectColourAt(-320, -170, {255, 255, 255});
    ExpectColourAt(-260, -170, kBlack);
    for (unsigned int list : {KRT_TextContainer::TEXT_LIST, KRT_TextContainer::SHADOW_LIST})
        for (const auto& character : ListOf(*s.text, list))
            EXPECT_TRUE(GlyphOf(character)->IsReady()) << "glyphs are uploaded by the update pass";
}

TEST_F(RenderTextGL, CharactersGoToTheTransparentPassShadowFirst) {
    const TextScene s = BuildTextScene();
    // The test runs the update visitor with pools of its own, so the collected nodes can be
    // inspected without drawing a frame.
    RenderNodePool opaque, transparent, mask;
    opaque.Init(64, RenderNodeOpaqueSortCompareFunction);
    transparent.Init(64, RenderNodeTransparentSortCompareFunction);
    mask.Init(64, RenderNodeTransparentSortCompareFunction);
    {
        // The visitor writes into the three pools by pointer; the block ends its life before they
        // are inspected and released.
        KRT_UpdateLocalDataFGLVisitor update(m_engine->GetGraphics(), &opaque, &transparent, &mask);
        update.Resize(0, 0, kWidth, kHeight);
        update.SetCurrentRenderViewport(&m_viewport);
        s.scene->Accept(update);
    }
    // Opaque characters still go to the transparent pool; the containers around the text
    // are not inside it.
    const auto shadows = ListOf(*s.text, KRT_TextContainer::SHADOW_LIST);
    const auto letters = ListOf(*s.text, KRT_TextContainer::TEXT_LIST);
    // Carried from the shadow loop into the letter loop and on to the child, so one rising chain
    // proves shadows first, then letters, then the holder's child.
    int previous = -1;
    for (const auto& character : shadows) {
        const KRT_RenderNode* node = transparent.SearchByContainer(character);
        ASSERT_NE(node, nullptr);
        EXPECT_GT(node->m_iSequence, previous);
        previous = node->m_iSequence;
        EXPECT_EQ(opaque.SearchByContainer(character), nullptr);
    }
    for (const auto& character : letters) {
        const KRT_RenderNode* node = transparent.SearchByContainer(character);
        ASSERT_NE(node, nullptr);
        EXPECT_GT(node->m_iSequence, previous) << "the text after its shadow";
        previous = node->m_iSequence;
        // Full alpha shows that the character is in the transparent pool for being text and not
        // for being see-through.
        EXPECT_EQ(node->m_fAlpha, 1.0f);
    }
    // The holder carries the text as its drawable but is itself collected as an ordinary opaque
    // container.
    for (const auto& container : {s.holder, s.child, s.sibling}) {
        const KRT_RenderNode* node = opaque.SearchByContainer(container);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(transparent.SearchByContainer(container), nullptr);
    }
    EXPECT_GT(opaque.SearchByContainer(s.child)->m_iSequence, previous)
        << "children after the characters";
    // Two shadows and three letters, and nothing else.
    EXPECT_EQ(transparent.GetCount(), 5u);
    // The nodes share ownership of the scene's containers, so the references are dropped before
    // the nodes are deleted and the pool is released.
    for (RenderNodePool* pool : {&opaque, &transparent, &mask}) {
        pool->DropReferences();
        pool->DeleteAllNode();
        pool->Release();
    }
}

// --- Shadow under its text ----------------------------------------------------------------

// A camera at +z that shows, in the z = 0 plane, the same 800 x 450 units as the
// orthographic scene: a 90 degree view from 225 units away.
std::shared_ptr<KRT_Scene> PerspectiveScene(std::shared_ptr<KRT_Container> root) {
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetBackgroundColor(Colour(0, 0, 0, 1));
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetType(CAMERA_PERSPECTIVE);
    // Half of the 90 degree view is 45 degrees, and 225 * tan(45) = 225 units lie above and below
    // the axis. That makes the 450 units of height, so the same world positions can be sampled in
    // both kinds of scene.
    camera->SetPosition({0.0f, 0.0f, 225.0f});
    camera->SetZoom(90.0f);
    // The range holds the letter's plane 225 units away as well as the shadow 1 unit behind it.
    camera->SetNearAndFar(100.0f, 1000.0f);
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    scene->SetContainer(std::move(root));
    return scene;
}

// One letter and its shadow as the font pool leaves them: square glyphs, the letter's
// colour opaque, the shadow's with its own alpha, the text's container with z-sorting off
// and the layout still to run (it places the shadow at the shadow offset).
std::shared_ptr<KRT_Text> ShadowedLetter(float shadowAlpha) {
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(L"A");
    text->SetShadowAngle(-45.0f);
    text->SetShadowDistance(30.0f);
    text->SetShadowDepth(-1.0f);
    text->SetHasShadow(true);
    // A new node and quad for each call, so letter and shadow do not share a geometry.
    const auto glyph = [] {
        auto node = std::make_shared<KRT_CharNode>(10.0f, 0.0f, static_cast<uint32_t>(L'A'));
        node->SetGeometry(Quad(kHalfGlyph, kHalfGlyph));
        return node;
    };
    // Letter and shadow both start at the origin, so an offset found after rendering was made by
    // the layout.
    text->AddContainerTo(KRT_TextContainer::TEXT_LIST,
                         NodeAt(KRT_Vector3D::ZERO, glyph(), Colour(1.0f, 0.85f, 0.2f, 1.0f)));
    text->AddContainerTo(
        KRT_TextContainer::SHADOW_LIST,
        NodeAt(KRT_Vector3D::ZERO, glyph(), Colour(0.5f, 0.5f, 0.5f, shadowAlpha)));
    // With the glyphs marked as built, no font pool is needed for these characters.
    text->SetNeedToRebuildGlyphs(false);
    return text;
}

// Gives the orthographic helper the plain signature of SceneMaker, so both kinds of scene fit in
// one table of function pointers.
std::shared_ptr<KRT_Scene> FlatScene(std::shared_ptr<KRT_Container> root) {
    return OrthographicScene(std::move(root));
}

TEST_F(RenderTextGL, TextCoversItsShadowWhereTheyOverlap) {
    // The layout needs no font for a line of one letter.
    KRT_TextManager textManager;
    using SceneMaker = std::shared_ptr<KRT_Scene> (*)(std::shared_ptr<KRT_Container>);
    // Covers both projections with an opaque and a translucent shadow, since overlap could come
    // out differently by depth or by blending.
    const struct {
        const char* name;
        SceneMaker scene;
        float shadowAlpha;
    } cases[] = {
        {"orthographic, opaque shadow", FlatScene, 1.0f},
        {"orthographic, translucent shadow", FlatScene, 0.6f},
        {"perspective, opaque shadow", PerspectiveScene, 1.0f},
        {"perspective, translucent shadow", PerspectiveScene, 0.6f},
    };
    const KRT_Vector3D holderAt{-50.0f, 20.0f, 0.0f};
    // The letter's colour in bytes: 1.0 gives 255, 0.85 * 255 = 216.75 rounds to 217, and 0.2 *
    // 255 = 51.
    const Pixel yellow{255, 217, 51};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<KRT_Text> text = ShadowedLetter(c.shadowAlpha);
        auto holder = NodeAt(holderAt, text);
        auto zSortOff = std::make_shared<KRT_ZSortOffFunc>();
        zSortOff->SetZSortOff(true);
        ASSERT_TRUE(holder->SetZSortOffFunc(zSortOff));
        // Rendering comes before the positions are read, because the layout that places the shadow
        // runs in the update pass.
        ASSERT_EQ(Render(c.scene(holder)), 1);

        const KRT_Vector3D letter = text->GetContainerAt(KRT_TextContainer::TEXT_LIST, 0)
                                        ->GetTransformation()
                                        ->GetPosition();
        // Measured against the letter, so the check holds wherever the layout puts the pair as a
        // whole.
        const KRT_Vector3D offset = text->GetContainerAt(KRT_TextContainer::SHADOW_LIST, 0)
                                        ->GetTransformation()
                                        ->GetPosition() -
                                    letter;
        // 30 units at -45 degrees, 1 unit behind the letter (the cameras stand at +z).
        EXPECT_NEAR(offset.x, 30.0f * std::sqrt(0.5f), 1e-3f);
        EXPECT_NEAR(offset.y, -30.0f * std::sqrt(0.5f), 1e-3f);
        EXPECT_EQ(offset.z, -1.0f);

        const KRT_Vector3D at = holderAt + letter;
        // A half-grey shadow blended over black: with alpha 1.0 it gives 127.5, rounded to 128,
        // and with 0.6 it gives 76.5, rounded to 77.
        const int grey = static_cast<int>(std::lround(0.5 * 255 * c.shadowAlpha));
        // Relative to its centre the letter covers -40 to 40 on both axes. The shadow, moved by
        // about (21.2, -21.2), covers x from -18.8 to 61.2 and y from -61.2 to 18.8. So (10, -10)
        // lies in both, (-30, 30) in the letter alone and (55, -55) in the shadow alone.
        // Perspective shifts the shadow's edges by less than a unit.
        ExpectColourAt(at.x + 10.0f, at.y - 10.0f, yellow); // the letter over its shadow
        ExpectColourAt(at.x - 30.0f, at.y + 30.0f, yellow); // the letter alone
        ExpectColourAt(at.x + 55.0f, at.y - 55.0f, {grey, grey, grey}); // the shadow alone
    }
}

// --- Text services and effects ----------------------------------------------------------

TEST_F(RenderTextGL, UpdatePassRebuildsLaysOutAndAppliesEffectsInOrder) {
    // Both services and all effects write to this one log, so their order relative to each other
    // can be checked.
    Log log;
    // Nothing passes the fakes to the engine; while they exist the update pass finds them, so they
    // must live through the Render calls below.
    FakeFontPool fontPool(log);
    FakeTextManager textManager(log);
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(L"RGB");
    AddEveryEffect(*text, log);
    auto holder = NodeAt({0.0f, 0.0f, 0.0f}, text);
    const auto scene = OrthographicScene(holder);

    EXPECT_EQ(Render(scene), 1);
    EXPECT_EQ(log, Concat({"Prepare", "Rebuild"}, kEffectOrder));
    ASSERT_EQ(fontPool.m_parents.size(), 1u);
    // The font pool receives the container whose drawable is the text, not the text's own
    // characters or the root.
    EXPECT_EQ(fontPool.m_parents[0], holder);
    EXPECT_EQ(std::static_pointer_cast<FakeEffect>(text->GetTextFxSize())->m_seen.lock(), text);
    // Characters built in the update pass are drawn in the same frame.
    ExpectColourAt(-200, 0, kRed);
    ExpectColourAt(0, 0, kGreen);
    ExpectColourAt(200, 0, kBlue);

    // The frames build on each other and their order matters: "same string" expects no rebuild
    // because the frame before it has already set "GB". A trailing newline does not count as a
    // change. Effects run in each frame, even when nothing else is due.
    const struct {
        const char* name;
        std::function<void()> change;
        Log expected;
    } frames[] = {
        {"nothing changed", [] {}, kEffectOrder},
        {"layout only", [&] { text->SetNeedToRebuildTextProp(true); },
         Concat({"Rebuild"}, kEffectOrder)},
        {"new string", [&] { text->SetWText(L"GB"); },
         Concat({"Prepare", "Rebuild"}, kEffectOrder)},
        {"same string", [&] { text->SetWText(L"GB\n"); }, kEffectOrder},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        log.clear();
        frame.change();
        EXPECT_EQ(Render(scene), 1);
        EXPECT_EQ(log, frame.expected);
    }
    // The rebuild replaced the characters: one set, drawn where the new string puts them.
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::TEXT_LIST), 2u);
    // "GB" shows red and green because the fake colours by position. The third place is black once
    // the old blue letter is gone.
    ExpectColourAt(-200, 0, kRed);
    ExpectColourAt(0, 0, kGreen);
    ExpectColourAt(200, 0, kBlack);
}

TEST_F(RenderTextGL, TextContainerRunsItsEffectsWithoutRebuilding) {
    Log log;
    // Both services are present, so their absence from the log shows that a plain text container
    // does not ask for them.
    FakeFontPool fontPool(log);
    FakeTextManager textManager(log);
    const TextScene s = BuildTextScene();
    AddEveryEffect(*s.text, log);
    EXPECT_EQ(Render(s.scene), 1);
    EXPECT_EQ(log, kEffectOrder);
    // The effect is handed the text container it was set on.
    EXPECT_EQ(std::static_pointer_cast<FakeEffect>(s.text->GetTextFxAlpha())->m_seen.lock(),
              s.text);
}

TEST_F(RenderTextGL, MissingTextServicesLeaveTheirStepForLater) {
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(L"R");
    // Characters from an earlier build are still drawn.
    text->AddContainerTo(KRT_TextContainer::TEXT_LIST, Character({-200.0f, 0.0f, 0.0f}, kRed));
    const auto scene = OrthographicScene(NodeAt(KRT_Vector3D::ZERO, text));

    EXPECT_EQ(Render(scene), 1);
    // With no service around, both flags stay set, so the work is still pending for a later frame.
    EXPECT_TRUE(text->GetNeedToRebuildGlyphs());
    EXPECT_TRUE(text->GetNeedToRebuildTextProp());
    ExpectColourAt(-200, 0, kRed);

    Log log;
    {
        // Lives for this block alone, so the font pool's frame further down runs without a text
        // manager.
        FakeTextManager textManager(log);
        EXPECT_EQ(Render(scene), 1);
    }
    EXPECT_EQ(log, Log{"Rebuild"}) << "the layout runs without a font pool";
    // The layout step does not wait for the glyph build: one flag is cleared while the other stays
    // set.
    EXPECT_TRUE(text->GetNeedToRebuildGlyphs());
    EXPECT_FALSE(text->GetNeedToRebuildTextProp());

    log.clear();
    {
        FakeFontPool fontPool(log);
        EXPECT_EQ(Render(scene), 1);
    }
    // Prepare stands alone because the layout flag was already cleared in the frame before and the
    // fake build does not set it again.
    EXPECT_EQ(log, Log{"Prepare"}) << "the build runs without a text manager";
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
}

// --- Release ------------------------------------------------------------------------------

std::vector<GLuint> BufferNames(const std::vector<std::shared_ptr<KRT_GeometryFGL>>& glyphs) {
    // Names are collected while the glyphs are uploaded, because a released glyph reports 0 and
    // its old name could no longer be looked up.
    std::vector<GLuint> names;
    for (const auto& glyph : glyphs) {
        EXPECT_TRUE(glyph->IsReady());
        names.push_back(glyph->GetVBOVertex());
        EXPECT_NE(names.back(), 0u);
        // glIsBuffer asks the current context, so this has to run on the rendering thread after a
        // frame has been drawn.
        EXPECT_TRUE(glIsBuffer(names.back())) << names.back();
    }
    return names;
}

std::vector<std::shared_ptr<KRT_GeometryFGL>> GlyphsOf(const KRT_TextContainer& text) {
    // The result shares ownership of the glyphs. Holding it keeps them alive, while letting it go
    // leaves the text as their owner; the two release tests use this in opposite ways.
    std::vector<std::shared_ptr<KRT_GeometryFGL>> glyphs;
    for (unsigned int list : {KRT_TextContainer::TEXT_LIST, KRT_TextContainer::SHADOW_LIST})
        for (const auto& character : ListOf(text, list))
            glyphs.push_back(GlyphOf(character));
    return glyphs;
}

TEST_F(RenderTextGL, ReleasePassFreesTheGlyphsOfBothLists) {
    // Runs once for a plain text container and once for a text, so both kinds of drawable are
    // shown to pass the release on to their characters.
    for (const bool isText : {false, true}) {
        SCOPED_TRACE(isText ? "text" : "text container");
        TextScene s = BuildTextScene();
        if (isText) {
            // The same characters under a text, which reaches them through its own visit.
            auto text = std::make_shared<KRT_Text>();
            for (unsigned int list : {KRT_TextContainer::TEXT_LIST, KRT_TextContainer::SHADOW_LIST})
                for (const auto& character : ListOf(*s.text, list))
                    text->AddContainerTo(list, character);
            // Swaps the holder's drawable; with s.text reassigned below, the old container is gone
            // and the characters are reached through the new text.
            ASSERT_TRUE(s.holder->SetDrawableObject(text));
            s.text = text;
        }
        ASSERT_EQ(Render(s.scene), 1);
        // Keeps the glyphs alive across the release, so buffers that vanish were freed by the
        // release pass and not by a destructor.
        const auto glyphs = GlyphsOf(*s.text);
        // Three letters and two shadows.
        ASSERT_EQ(glyphs.size(), 5u);
        const std::vector<GLuint> names = BufferNames(glyphs);

        m_engine->ReleaseSceneResource(s.scene);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_FALSE(glyphs[i]->IsReady()) << i;
            // The glyph must forget its name as well as free it, since OpenGL may give the same
            // name to a later buffer.
            EXPECT_EQ(glyphs[i]->GetVBOVertex(), 0u) << i;
            EXPECT_FALSE(glIsBuffer(names[i])) << names[i];
        }
        // Also confirms that releasing the buffers raised no OpenGL error.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(RenderTextGL, DroppedCharacterListsFreeTheirBuffersOnTheRenderingThread) {
    auto text = std::make_shared<KRT_Text>();
    text->AddContainerTo(KRT_TextContainer::TEXT_LIST, Character({-200.0f, 0.0f, 0.0f}, kRed));
    text->AddContainerTo(KRT_TextContainer::SHADOW_LIST, Character({0.0f, 0.0f, 0.0f}, kGrey));
    const auto scene = OrthographicScene(NodeAt(KRT_Vector3D::ZERO, text));
    ASSERT_EQ(Render(scene), 1);
    // The vector from GlyphsOf is a temporary that ends with this statement. Keeping it would hold
    // the glyphs alive, and clearing the lists would then free nothing.
    std::vector<GLuint> names = BufferNames(GlyphsOf(*text));
    ASSERT_EQ(names.size(), 2u);

    // Drops the last references to the characters; their buffer names are still to be deleted at
    // this point.
    text->ClearAllContainerList();
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::SHADOW_LIST), 0u);
    // The names are deleted when the rendering thread next makes a window current.
    ASSERT_TRUE(m_engine->ActiveRenderWindow(m_window, m_window));
    for (GLuint name : names)
        EXPECT_FALSE(glIsBuffer(name)) << name;
    // The emptied text is still in the scene and must draw without error, leaving black where the
    // red letter was.
    EXPECT_EQ(Render(scene), 1);
    ExpectColourAt(-200, 0, kBlack);
}

} // namespace

} // namespace KRT_RenderText_gl_test
