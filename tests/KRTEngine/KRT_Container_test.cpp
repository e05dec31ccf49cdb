/*
 * Checks the container, the node from which a scene tree is built through child and next links. It
 * holds slots for a drawable, textures, a colour or material, clips and small function objects,
 * and derives its 2D state and transparency from them. Setters check the kind token of what they
 * are given and refuse a wrong or empty one, leaving the slot as it was and an ID in the error
 * log. Linking also refuses cycles and second owners, and destroying a chain must not recurse.
 */
#include "scene/KRT_Container.h"

#include "KRTError.h"
#include "anim/KRT_Clip.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_VisitorBase.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace KRT_Container_test {

namespace {

using ContainerPtr = std::shared_ptr<KRT_Container>;

// A drawable leaf of any kind: geometries, texts and character nodes are told apart by
// their token only.
struct FakeDrawable : KRT_Drawable {
    // The token decides whether SetDrawableObject accepts the object, is2d feeds the container's
    // GetIs2d and its transparency rules 1 and 5, and transparent feeds rule 7.
    FakeDrawable(KRT_TOKEN token, bool is2d, bool transparent)
        : m_token(token), m_is2d(is2d), m_transparent(transparent) {}
    KRT_TOKEN GetObjectToken() const override { return m_token; }
    bool IsLeaf() const override { return true; }
    bool GetIs2d() const override { return m_is2d; }
    bool GetTransparent() const override { return m_transparent; }
    KRT_TOKEN m_token;
    bool m_is2d, m_transparent;
};

ContainerPtr MakeContainer() {
    return std::make_shared<KRT_Container>();
}

std::shared_ptr<KRT_TextureF> TextureWithImage(int pixelFormat) {
    auto texture = std::make_shared<KRT_TextureF>();
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(pixelFormat);
    // An ASSERT macro returns without a value and so does not compile in a function that returns
    // one; hence EXPECT here.
    EXPECT_TRUE(texture->SetImage(image));
    return texture;
}

TEST(KRTContainer, NumbersComeFromOneCounterWithoutGaps) {
    // The counter holds the next number to hand out. It is read instead of assumed, because other
    // tests in the same program may already have taken numbers.
    const uint32_t start = KRT_Container::m_uiContainerIDCounter.load();
    ContainerPtr first = MakeContainer();
    ContainerPtr second = MakeContainer();
    EXPECT_EQ(first->GetContainerID(), start);
    EXPECT_EQ(second->GetContainerID(), start + 1);

    // Text containers may be built on several threads: no number is handed out twice.
    std::vector<std::vector<uint32_t>> numbers(4);
    // Each thread appends to a list of its own, so the counter is the only thing they share. The
    // four lists exist before the first thread starts, which keeps the captured references valid.
    std::vector<std::thread> threads;
    for (auto& list : numbers) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i)
                list.push_back(KRT_Container().GetContainerID());
        });
    }
    // The lists may be read only after every thread has finished writing.
    for (auto& thread : threads)
        thread.join();
    std::set<uint32_t> distinct;
    for (const auto& list : numbers)
        distinct.insert(list.begin(), list.end());
    // 4 threads times 500 containers make 2000 numbers. The set drops repeats, so a number handed
    // out twice would lower the size.
    EXPECT_EQ(distinct.size(), 2000u);
}

TEST(KRTContainer, StartsEmptyActiveAndVisitsAsContainer) {
    ContainerPtr container = MakeContainer();
    EXPECT_EQ(container->GetObjectToken(), CONTAINER_START);
    EXPECT_FALSE(container->IsLeaf());
    EXPECT_TRUE(container->GetActive());
    EXPECT_FALSE(container->IsTracked());
    EXPECT_FALSE(container->GetHasInteractive());
    EXPECT_FALSE(container->GetChild());
    EXPECT_FALSE(container->GetNext());
    EXPECT_EQ(container->GetTextureCount(), 0);
    // No function object is attached yet, so these getters answer with fallback values. The
    // matching setters have no such fallback and stop the program, as the death test below shows.
    EXPECT_EQ(container->GetAlpha(), 1.0f);
    EXPECT_FALSE(container->GetZSortOff());
    EXPECT_EQ(container->GetMaskMode(), 0);
    EXPECT_EQ(container->GetMaskValue(), 0);
    EXPECT_EQ(container->GetClipperValue(), 0);
    EXPECT_FALSE(container->GetTransparent());

    struct Seen : KRT_VisitorBase {
        void VisitContainer(std::shared_ptr<KRT_Container> c) override { visited = c; }
        ContainerPtr visited;
    } visitor;
    container->Accept(visitor);
    EXPECT_EQ(visitor.visited, container);
}

TEST(KRTContainer, TextureSlots) {
    ContainerPtr container = MakeContainer();
    auto loose = std::make_shared<KRT_TextureF>();
    // SetTexture fills a slot without raising the count, and GetTexture answers null for a slot at
    // or beyond the count.
    container->SetTexture(2, loose);
    EXPECT_FALSE(container->GetTexture(2)) << "slot 2 lies beyond the texture count";

    std::vector<std::shared_ptr<KRT_TextureF>> textures;
    for (int i = 0; i < 5; ++i) {
        textures.push_back(std::make_shared<KRT_TextureF>());
        // AddTexture stores at the current count and then raises it. The third call therefore
        // replaces the loose texture in slot 2, and the fifth is refused because there are four
        // slots.
        EXPECT_EQ(container->AddTexture(textures.back()), i < 4) << i;
    }
    EXPECT_EQ(container->GetTextureCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(container->GetTexture(i), textures[i]);
    EXPECT_FALSE(container->GetTexture(4));
    EXPECT_FALSE(container->GetTexture(-1));

    // The count is clamped to 0..4: 9 becomes 4 and -3 becomes 0. At 0 even slot 0 reads as empty.
    container->SetTextureCount(9);
    EXPECT_EQ(container->GetTextureCount(), 4);
    container->SetTextureCount(-3);
    EXPECT_EQ(container->GetTextureCount(), 0);
    EXPECT_FALSE(container->GetTexture(0));
}

TEST(KRTContainer, ColourAndMaterialShareOneSlot) {
    ContainerPtr container = MakeContainer();
    auto colour = std::make_shared<KRT_ColorF>();
    auto material = std::make_shared<KRT_MaterialF>();
    // The setters are crossed on purpose: a colour set as material and a material set as colour
    // must each be seen through both getters, the later one replacing the earlier.
    EXPECT_TRUE(container->SetMaterial(colour));
    EXPECT_EQ(container->GetColor(), colour);
    EXPECT_EQ(container->GetMaterial(), colour);
    EXPECT_TRUE(container->SetColor(material));
    EXPECT_EQ(container->GetColor(), material);
    EXPECT_EQ(container->GetMaterial(), material);
}

TEST(KRTContainer, ValuesLiveInTheFunctions) {
    ContainerPtr container = MakeContainer();
    auto alpha = std::make_shared<KRT_AlphaFunc>();
    auto zsort = std::make_shared<KRT_ZSortOffFunc>();
    auto mask = std::make_shared<KRT_MaskFunc>();
    auto clipper = std::make_shared<KRT_ClipperValueFunc>();
    container->SetAlphaFunc(alpha);
    container->SetZSortOffFunc(zsort);
    container->SetMaskFunc(mask);
    container->SetClipperValueFunc(clipper);

    // The container passes the values on to the attached functions and reads them back from there,
    // so a function and its container cannot disagree.
    container->SetAlpha(0.25f);
    container->SetZSortOff(true);
    container->SetMaskMode(2);
    container->SetMaskValue(7);
    container->SetClipperValue(0xA5);
    EXPECT_EQ(alpha->GetAlpha(), 0.25f);
    EXPECT_TRUE(zsort->GetZSortOff());
    EXPECT_EQ(mask->GetMaskMode(), 2);
    EXPECT_EQ(mask->GetMaskValue(), 7);
    // 0xA5 is 165 and has its top bit set; kept in a signed byte it would come back as -91.
    EXPECT_EQ(container->GetClipperValue(), 0xA5) << "all eight plane bits survive";
    EXPECT_EQ(container->GetAlpha(), 0.25f);
}

TEST(KRTContainer, PropertyBindingsAgreeWithTheTable) {
    KRTError log;
    ContainerPtr container = MakeContainer();

    // Non-null starting values reveal a call that forgets to clear its outputs.
    void* value = reinterpret_cast<void*>(1);
    bool* changed = reinterpret_cast<bool*>(1);
    // A scene file can bind the alpha of a container that has no alpha function.
    log.GetLastErrorID();
    container->GetDataPointer(6, value, changed);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 112u);

    auto alpha = std::make_shared<KRT_AlphaFunc>();
    container->SetAlphaFunc(alpha);
    // GetDataPointer and the property table are kept separately. The sweep requires an address for
    // exactly those codes the table describes, so a property added on one side only fails here.
    for (uint32_t code = 0; code <= 200; ++code) {
        value = reinterpret_cast<void*>(1);
        changed = reinterpret_cast<bool*>(1);
        container->GetDataPointer(code, value, changed);
        const auto field = GetPropertyField(CONTAINER_START, code);
        EXPECT_EQ(value != nullptr, field.has_value()) << code;
        if (code == 6) {
            ASSERT_TRUE(field && field->kind == KRT_ValueKind::Float && field->count == 1);
            *static_cast<float*>(value) = 0.5f;
            *changed = true;
            // The write goes into the attached alpha function. The raised flag is what
            // GetAlphaChanged reports, and 0.5 makes the container transparent by rule 2 of the
            // table further down.
            EXPECT_EQ(container->GetAlpha(), 0.5f);
            EXPECT_TRUE(container->GetAlphaChanged());
            EXPECT_TRUE(container->GetTransparent());
        } else if (code == 18) {
            ASSERT_TRUE(field && field->kind == KRT_ValueKind::Bool && field->count == 1);
            // The active flag has no change flag beside it, so a writer must expect a null here.
            EXPECT_EQ(changed, nullptr);
            *static_cast<bool*>(value) = false;
            EXPECT_FALSE(container->GetActive());
        } else {
            EXPECT_EQ(changed, nullptr) << code;
        }
    }
}

TEST(KRTContainer, Is2dNeedsAnUnrotatedTransformationAndA2dDrawable) {
    KRTError log;
    ContainerPtr container = MakeContainer();
    container->SetDrawableObject(std::make_shared<FakeDrawable>(GEOMETRY2D_FGL, true, false));
    log.GetLastErrorID();
    EXPECT_FALSE(container->GetIs2d());
    EXPECT_EQ(log.GetLastErrorID(), 112u) << "a missing transformation is logged";

    auto transformation = std::make_shared<KRT_TransformationFGL>();
    container->SetTransformation(transformation);
    // A turn about z keeps a flat drawable in its plane, so 45 degrees is still 2D. Any turn about
    // x or y tips it out, even -0.001 degrees.
    transformation->SetRotation({0.0f, 0.0f, 45.0f});
    EXPECT_TRUE(container->GetIs2d());
    transformation->SetRotation({0.0f, -0.001f, 0.0f});
    EXPECT_FALSE(container->GetIs2d());
    transformation->SetRotation({0.0f, 0.0f, 0.0f});
    // The rotation is back at zero, so the 3D drawable alone decides this result.
    container->SetDrawableObject(std::make_shared<FakeDrawable>(GEOMETRY_FGL, false, false));
    EXPECT_FALSE(container->GetIs2d());
}

// Each row builds one container; the first rule that holds makes it transparent.
TEST(KRTContainer, TransparencyRules) {
    using Setup = std::function<void(KRT_Container&)>;
    // Both helpers report themselves as not transparent, so rule 7 never decides a row that uses
    // them.
    const auto flat = [] { return std::make_shared<FakeDrawable>(GEOMETRY2D_FGL, true, false); };
    const auto solid = [] { return std::make_shared<FakeDrawable>(GEOMETRY_FGL, false, false); };
    const auto expert = [](unsigned blend) {
        auto e = std::make_shared<KRT_Expert>();
        e->SetBlendEquation(blend);
        return e;
    };
    const auto alpha = [](float a) {
        auto f = std::make_shared<KRT_AlphaFunc>();
        f->SetAlpha(a);
        return f;
    };
    const auto unrotated = [] { return std::make_shared<KRT_TransformationFGL>(); };
    struct Row {
        // The number in a name is the rule the row aims at; rows that expect false come close to
        // that rule but miss one condition.
        const char* name;
        Setup setup;
        bool transparent;
    };
    const Row rows[] = {
        {"nothing", [](KRT_Container&) {}, false},
        {"1: expert, texture and a 2D drawable",
         [&](KRT_Container& c) {
             // No transformation is set, so the container itself is not 2D and rule 5 cannot be
             // what makes it transparent.
             c.SetExpert(expert(0));
             c.AddTexture(std::make_shared<KRT_TextureF>());
             c.SetDrawableObject(flat());
         },
         true},
        {"1: the same with a 3D drawable",
         [&](KRT_Container& c) {
             c.SetExpert(expert(0));
             c.AddTexture(std::make_shared<KRT_TextureF>());
             c.SetDrawableObject(solid());
         },
         false},
        {"1: texture stored beyond the count",
         [&](KRT_Container& c) {
             c.SetExpert(expert(0));
             // Stored without raising the count, the texture does not exist for rule 1, although
             // expert and 2D drawable are both there.
             c.SetTexture(0, std::make_shared<KRT_TextureF>());
             c.SetDrawableObject(flat());
         },
         false},
        {"2: alpha 0.5", [&](KRT_Container& c) { c.SetAlphaFunc(alpha(0.5f)); }, true},
        {"2: alpha 1", [&](KRT_Container& c) { c.SetAlphaFunc(alpha(1.0f)); }, false},
        {"3: z-sort off",
         [](KRT_Container& c) {
             // The function has to be attached before the value is set, since SetZSortOff stops
             // the program without it.
             c.SetZSortOffFunc(std::make_shared<KRT_ZSortOffFunc>());
             c.SetZSortOff(true);
         },
         true},
        {"3: z-sort on",
         [](KRT_Container& c) { c.SetZSortOffFunc(std::make_shared<KRT_ZSortOffFunc>()); }, false},
        {"4: translucent colour",
         [](KRT_Container& c) {
             auto colour = std::make_shared<KRT_ColorF>();
             // Just below 1 is enough, because only an alpha of exactly 1 counts as opaque.
             colour->SetAlpha(0.999f);
             c.SetColor(colour);
         },
         true},
        {"4: opaque material",
         [](KRT_Container& c) { c.SetMaterial(std::make_shared<KRT_MaterialF>()); }, false},
        {"5: blend 1 on a 2D container",
         [&](KRT_Container& c) {
             c.SetExpert(expert(1));
             // Rule 5 asks for a 2D container, which takes a transformation without x or y
             // rotation as well as a 2D drawable. No texture is added, so rule 1 stays out of it.
             c.SetTransformation(unrotated());
             c.SetDrawableObject(flat());
         },
         true},
        {"5: blend 4 on a 2D container",
         [&](KRT_Container& c) {
             c.SetExpert(expert(4));
             c.SetTransformation(unrotated());
             c.SetDrawableObject(flat());
         },
         true},
        {"5: blend 2 on a 2D container",
         [&](KRT_Container& c) {
             // Blend values 1 and 4 make a 2D container transparent, 2 does not.
             c.SetExpert(expert(2));
             c.SetTransformation(unrotated());
             c.SetDrawableObject(flat());
         },
         false},
        {"5: blend 1 without transformation",
         [&](KRT_Container& c) {
             // Without a transformation GetIs2d is false, so blend 1 has no effect here although
             // the drawable is flat.
             c.SetExpert(expert(1));
             c.SetDrawableObject(flat());
         },
         false},
        {"6: image with alpha behind an empty slot",
         [](KRT_Container& c) {
             // Slot 0 stays empty while the count of 2 brings slot 1 into range, so the search
             // must step over an empty slot instead of ending there or reading through it.
             c.SetTexture(1, TextureWithImage(KRT_Image::PIXEL_RGBA8));
             c.SetTextureCount(2);
         },
         true},
        {"6: image without alpha",
         [](KRT_Container& c) { c.AddTexture(TextureWithImage(KRT_Image::PIXEL_RGB8)); }, false},
        {"6: texture without image",
         [](KRT_Container& c) { c.AddTexture(std::make_shared<KRT_TextureF>()); }, false},
        {"6: count raised over empty slots", [](KRT_Container& c) { c.SetTextureCount(100); },
         false},
        {"6: image with alpha beyond the count",
         [](KRT_Container& c) { c.SetTexture(3, TextureWithImage(KRT_Image::PIXEL_DXT5)); }, false},
        {"7: transparent drawable",
         [](KRT_Container& c) {
             // The drawable is neither 2D nor accompanied by anything else, so its own answer is
             // all that is left to decide.
             c.SetDrawableObject(std::make_shared<FakeDrawable>(PARTICLE, false, true));
         },
         true},
    };
    for (const Row& row : rows) {
        // A fresh container for each row keeps the setup of one row from deciding the next.
        ContainerPtr container = MakeContainer();
        row.setup(*container);
        EXPECT_EQ(container->GetTransparent(), row.transparent) << row.name;
    }
}

TEST(KRTContainer, AcceptsEveryDrawableKindAndClipKind) {
    for (KRT_TOKEN token : {GEOMETRY_FGL, GEOMETRY2D_FGL, GEOMETRY_FGL_HALF, GEOMETRY2D_FGL_HALF,
                            PARTICLE, TEXTCONTAINER, TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3, TEXT,
                            KRTTOKEN_TEXT2, KRTTOKEN_CHARNODE}) {
        ContainerPtr container = MakeContainer();
        auto drawable = std::make_shared<FakeDrawable>(token, false, false);
        EXPECT_TRUE(container->SetDrawableObject(drawable)) << token;
        EXPECT_EQ(container->GetDrawableObject(), drawable);
    }
    ContainerPtr container = MakeContainer();
    auto video = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
    auto external = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_EXTERNAL_VIDEO);
    auto audio = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO);
    EXPECT_TRUE(container->SetVideoClip(video));
    EXPECT_TRUE(container->SetVideoClip(external));
    EXPECT_TRUE(container->SetAudioClip(audio));
    // Video and external clips share one slot, where the later one wins; the audio clip has its
    // own and is not disturbed.
    EXPECT_EQ(container->GetVideoClip(), external);
    EXPECT_EQ(container->GetAudioClip(), audio);
}

TEST(KRTContainerDeathTest, MisuseByOurOwnCodeStops) {
    ContainerPtr container = MakeContainer();
    // EXPECT_DEATH runs the statement in a child process and matches the text against its error
    // output, so the container here stays unchanged for the following checks.
    EXPECT_DEATH(container->SetAlpha(0.5f), "m_spAlphaFunc");
    EXPECT_DEATH(container->SetZSortOff(true), "m_spZSortOffFunc");
    EXPECT_DEATH(container->SetMaskMode(1), "m_spMaskFunc");
    EXPECT_DEATH(container->SetMaskValue(1), "m_spMaskFunc");
    EXPECT_DEATH(container->SetClipperValue(1), "m_spClipperValueFunc");
    // Index 4 is the first beyond the four slots. Reading it with GetTexture merely gives null,
    // writing it stops the program.
    EXPECT_DEATH(container->SetTexture(4, nullptr), "index < 4");
}

TEST(KRTContainer, WrongKindsAndEmptyReferencesAreRefused) {
    KRTError log;
    ContainerPtr container = MakeContainer();
    // A class deriving from the container with a kind of its own is not a container link.
    struct OtherKind : KRT_Container {
        // The type converts to a container pointer, so SetNext compiles and only the token check
        // at run time can refuse it.
        KRT_TOKEN GetObjectToken() const override { return DVE_CONTAINER; }
    };
    struct Refusal {
        const char* name;
        std::function<bool(KRT_Container&)> call;
    };
    const std::vector<Refusal> refusals = {
        {"image as drawable",
         [](KRT_Container& c) {
             return c.SetDrawableObject(std::make_shared<FakeDrawable>(IMAGE, false, false));
         }},
        {"video clip as audio",
         [](KRT_Container& c) {
             return c.SetAudioClip(std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO));
         }},
        {"audio clip as video",
         [](KRT_Container& c) {
             return c.SetVideoClip(std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO));
         }},
        {"no expert", [](KRT_Container& c) { return c.SetExpert(nullptr); }},
        {"no child", [](KRT_Container& c) { return c.SetChild(nullptr); }},
        {"no texture", [](KRT_Container& c) { return c.AddTexture(nullptr); }},
        {"no colour", [](KRT_Container& c) { return c.SetColor(nullptr); }},
        {"other kind as next",
         [](KRT_Container& c) { return c.SetNext(std::make_shared<OtherKind>()); }},
    };
    for (const Refusal& refusal : refusals) {
        // The ID is read and dropped before each call, so that one left by an earlier refusal is
        // not taken for this one's.
        log.GetLastErrorID();
        EXPECT_FALSE(refusal.call(*container)) << refusal.name;
        EXPECT_EQ(log.GetLastErrorID(), 112u) << refusal.name;
    }
    // All the refused calls went to the same container, so every slot they aimed at must still be
    // empty.
    EXPECT_FALSE(container->GetDrawableObject());
    EXPECT_FALSE(container->GetAudioClip());
    EXPECT_FALSE(container->GetVideoClip());
    EXPECT_FALSE(container->GetChild());
    EXPECT_FALSE(container->GetNext());
    EXPECT_EQ(container->GetTextureCount(), 0);

    // A refusal keeps what the slot had.
    auto geometry = std::make_shared<FakeDrawable>(GEOMETRY_FGL, false, false);
    // The slot is filled first, because on an empty slot a refusal that clears it would go
    // unnoticed.
    ASSERT_TRUE(container->SetDrawableObject(geometry));
    EXPECT_FALSE(container->SetDrawableObject(std::make_shared<FakeDrawable>(IMAGE, false, false)));
    EXPECT_EQ(container->GetDrawableObject(), geometry);
}

TEST(KRTContainer, LinksThatWouldCloseACycleAreRefused) {
    KRTError log;
    ContainerPtr a = MakeContainer(), b = MakeContainer(), c = MakeContainer();
    // This gives a with child b, and b with next c, so c can be reached from a through both kinds
    // of link.
    ASSERT_TRUE(a->SetChild(b));
    ASSERT_TRUE(b->SetNext(c));

    log.GetLastErrorID();
    EXPECT_FALSE(a->SetChild(a));
    EXPECT_FALSE(a->SetNext(a));
    EXPECT_FALSE(c->SetChild(a)) << "a reaches c through its child and that child's next";
    EXPECT_FALSE(c->SetNext(a));
    // A cycle is logged as 101, unlike the 112 for a wrong kind or an empty reference.
    EXPECT_EQ(log.GetLastErrorID(), 101u);
    EXPECT_EQ(a->GetChild(), b);
    EXPECT_FALSE(a->GetNext());
    EXPECT_FALSE(c->GetChild());
    EXPECT_FALSE(c->GetNext());

    // A container already linked elsewhere stays where it is.
    ContainerPtr d = MakeContainer();
    // A container hangs from at most one link, be it child or next, so neither d nor a second link
    // of a may take b.
    EXPECT_FALSE(d->SetChild(b));
    EXPECT_FALSE(a->SetNext(b)) << "b already is a's child";
    EXPECT_FALSE(d->GetChild());
    EXPECT_TRUE(a->SetChild(b)) << "linking the same container again changes nothing";

    // Replacing a link frees the container that was there.
    ContainerPtr e = MakeContainer();
    // Putting e in b's place cuts b loose, and only then may d take it. The link from b to c is
    // untouched by this, so c moves along with b.
    EXPECT_TRUE(a->SetChild(e));
    EXPECT_TRUE(d->SetChild(b));
    EXPECT_EQ(d->GetChild(), b);
    EXPECT_EQ(b->GetNext(), c);
    // Once b (and so c) no longer hangs below a, c may take a.
    EXPECT_TRUE(c->SetChild(a));
}

TEST(KRTContainer, InteractivityIsCopiedOnlyWhenLinking) {
    // Bottom-up: the leaf is interactive before it is linked, so the root knows.
    ContainerPtr root = MakeContainer(), middle = MakeContainer(), leaf = MakeContainer();
    // The flag is copied from the linked container at the moment of linking. It travels from leaf
    // to middle through a next link and from middle to root through a child link, so the order of
    // these calls decides the result.
    leaf->SetInteractiveFunc(std::make_shared<KRT_InteractiveFunc>());
    EXPECT_TRUE(leaf->GetHasInteractive());
    middle->SetNext(leaf);
    root->SetChild(middle);
    EXPECT_TRUE(middle->GetHasInteractive());
    EXPECT_TRUE(root->GetHasInteractive());

    // Top-down: linked first, made interactive afterwards; the ancestors never learn.
    ContainerPtr root2 = MakeContainer(), middle2 = MakeContainer(), leaf2 = MakeContainer();
    // When these links are made leaf2 is not interactive yet, so there is nothing to copy, and
    // setting its function later does not climb to the ancestors.
    root2->SetChild(middle2);
    middle2->SetChild(leaf2);
    leaf2->SetInteractiveFunc(std::make_shared<KRT_InteractiveFunc>());
    EXPECT_TRUE(leaf2->GetHasInteractive());
    EXPECT_FALSE(middle2->GetHasInteractive());
    EXPECT_FALSE(root2->GetHasInteractive());
}

// Scene files can hold chains far longer than the call stack allows to recurse over.
TEST(KRTContainer, LongChainsLinkQuicklyAndDieWithoutRecursion) {
    constexpr int kLength = 100000;
    // The count is taken before anything is built, so the differences below cover the containers
    // of this test alone.
    const int32_t objectsBefore = KRT_Base::GetObjectCount();
    std::vector<ContainerPtr> made(kLength);
    for (auto& container : made)
        container = MakeContainer();

    // Siblings linked from the last one backwards (as a loader builds them), children
    // linked from the top down: both orders must cost little per link.
    for (int i = kLength - 1; i > 0; --i)
        ASSERT_TRUE(made[i - 1]->SetNext(made[i]));
    ContainerPtr deep = MakeContainer();
    {
        // The inner scope matters: parent ends up holding the bottom of the chain, and while it
        // lives that container could not be freed by the reset below.
        ContainerPtr parent = deep;
        for (int i = 0; i < kLength; ++i) {
            ContainerPtr child = MakeContainer();
            ASSERT_TRUE(parent->SetChild(child));
            parent = child;
        }
        // The bottom of the deep chain may not take its top.
        EXPECT_FALSE(parent->SetChild(deep));
    }
    // The last sibling taking the first would close a ring of 100,000 containers.
    EXPECT_FALSE(made.back()->SetNext(made.front()));

    // Once the vector is cleared, head and deep are the only outside references; everything else
    // lives through the link that leads to it.
    ContainerPtr head = made.front();
    made.clear();
    // 100,000 siblings, 100,000 children and the top of the deep chain make 200,001 objects, so
    // clearing the vector has freed none of them.
    EXPECT_EQ(KRT_Base::GetObjectCount(), objectsBefore + kLength + kLength + 1);
    head.reset();
    deep.reset();
    // Each reset has to release a whole chain. A destructor that called itself link by link would
    // go 100,000 levels deep, and a lost container would leave the count too high.
    EXPECT_EQ(KRT_Base::GetObjectCount(), objectsBefore);
}

TEST(KRTContainer, DestroyingAChainSparesContainersHeldElsewhere) {
    ContainerPtr head = MakeContainer(), middle = MakeContainer(), tail = MakeContainer();
    head->SetNext(middle);
    middle->SetNext(tail);
    // A weak pointer watches the tail without keeping it alive. After the reset below, only the
    // link from middle holds it.
    std::weak_ptr<KRT_Container> watchTail = tail;
    tail.reset();
    // A render node, say, still holds the middle one.
    head.reset();
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->GetNext(), watchTail.lock()) << "the kept container keeps its links";
    EXPECT_FALSE(watchTail.expired());
    // It is no longer linked from anywhere and can be linked again.
    ContainerPtr other = MakeContainer();
    // This succeeds only if destroying head also ended its claim on middle; otherwise middle would
    // still count as linked and be refused.
    EXPECT_TRUE(other->SetChild(middle));
    // With this reference gone, other is the sole owner of middle, so destroying other takes
    // middle and then the tail with it.
    middle.reset();
    other.reset();
    EXPECT_TRUE(watchTail.expired());
}

} // namespace

} // namespace KRT_Container_test
