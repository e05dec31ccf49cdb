// The scene objects that carry text: strings and rebuild flags, the character lists and
// their lookups, the effect slots, the animatable fields and the base font's tables.
#include "KRTError.h"
#include "math/KRT_Clock.h"
#include "render/KRT_GLReleaseQueue.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_VisitorBase.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextStyle.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KRT_TextObjects_test {

namespace {

// An effect of any kind that does nothing.
class KindEffect : public KRT_ITextEffect {
public:
    explicit KindEffect(KRT_TOKEN kind) : m_kind(kind) {}
    // The kind is whatever the test passes in, so this one class can fill each effect slot and can
    // also play the wrong kind for it.
    KRT_TOKEN GetObjectToken() const override { return m_kind; }
    void ApplyEffect(std::shared_ptr<KRT_TextContainer>) override {}

private:
    KRT_TOKEN m_kind;
};

// A container class that reports another kind, as a wrongly typed reference would.
class OtherKindContainer : public KRT_Container {
public:
    explicit OtherKindContainer(KRT_TOKEN kind) : m_kind(kind) {}
    // By its C++ class this is still a container, so it compiles wherever one is expected. Only
    // the token read at run time differs, and a check has to look at that to refuse it.
    KRT_TOKEN GetObjectToken() const override { return m_kind; }

private:
    KRT_TOKEN m_kind;
};

// Installs and opens the process-wide release queue for one scope, as a running render
// device does.
class OpenReleaseQueue {
public:
    // The queue is shared by the whole process, so its state would carry over into other tests.
    // Tying it to a scope puts it back even when an ASSERT leaves the test early.
    OpenReleaseQueue() {
        KRT_IGLNameRelease::Set(&KRT_GLReleaseQueue::Instance());
        KRT_GLReleaseQueue::Instance().Open();
    }
    // Undoes the constructor in reverse order: the queue closes while it is still installed, and
    // only then is the pointer removed.
    ~OpenReleaseQueue() {
        KRT_GLReleaseQueue::Instance().Close();
        KRT_IGLNameRelease::Set(nullptr);
    }
    // A copy would run the destructor twice and close the queue while the first object still
    // counts on it.
    OpenReleaseQueue(const OpenReleaseQueue&) = delete;
    OpenReleaseQueue& operator=(const OpenReleaseQueue&) = delete;
};

// Hands back the same pointers that went into the list, so tests can compare by identity. It uses
// EXPECT because ASSERT returns without a value and does not compile in a function that returns
// one.
std::vector<std::shared_ptr<KRT_Container>> Fill(KRT_TextContainer& text, unsigned int list,
                                                 size_t count) {
    std::vector<std::shared_ptr<KRT_Container>> added;
    for (size_t i = 0; i < count; ++i) {
        added.push_back(std::make_shared<KRT_Container>());
        EXPECT_EQ(text.AddContainerTo(list, added.back()), 1);
    }
    return added;
}

// --- Kinds and visitor operations ---------------------------------------------------------

TEST(KRTTextObjects, EachClassReportsItsKindAndVisitorOperation) {
    // Each override appends a word, so a double visit or a visit under the wrong class shows in
    // the string. KRT_Text is also a KRT_TextContainer, and "text " alone proves that it calls its
    // own operation and not the base's too. Kinds without an override here leave the string empty.
    struct Recording : KRT_VisitorBase {
        void VisitText(std::shared_ptr<KRT_Text>) override { m_seen += "text "; }
        void VisitTextContainer(std::shared_ptr<KRT_TextContainer>) override {
            m_seen += "container ";
        }
        void VisitCharNode(std::shared_ptr<KRT_CharNode>) override { m_seen += "char "; }
        void VisitBaseFont(std::shared_ptr<KRT_BaseFont>) override { m_seen += "font "; }
        std::string m_seen;
    };
    // Text and text container share drawable type 4, so only the token tells them apart.
    const struct {
        std::shared_ptr<KRT_Base> object;
        KRT_TOKEN kind;
        const char* visit;
        int drawableType; // -1: not a drawable
    } cases[] = {
        {std::make_shared<KRT_TextContainer>(), KRTTOKEN_TEXTCONTAINER3, "container ", 4},
        {std::make_shared<KRT_Text>(), KRTTOKEN_TEXT2, "text ", 4},
        {std::make_shared<KRT_CharNode>(), KRTTOKEN_CHARNODE, "char ", 2},
        {std::make_shared<KRT_TextStyle>(), NONE, "", -1},
        {std::make_shared<KRT_BaseFont>(), BASEFONT, "font ", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visit);
        Recording visitor;
        c.object->Accept(visitor);
        EXPECT_EQ(visitor.m_seen, c.visit);
        EXPECT_EQ(c.object->GetObjectToken(), c.kind);
        EXPECT_FALSE(c.object->IsLeaf());
        if (c.drawableType >= 0) {
            // The cast gives null for an object that is no drawable, and the assert stops before
            // the null is used.
            const auto drawable = std::dynamic_pointer_cast<KRT_Drawable>(c.object);
            ASSERT_TRUE(drawable);
            EXPECT_EQ(drawable->GetDrawableType(), c.drawableType);
            EXPECT_FALSE(drawable->GetIs2d());
            EXPECT_FALSE(drawable->GetTransparent());
        }
    }
    // Every text kind may be a container's drawable.
    auto holder = std::make_shared<KRT_Container>();
    EXPECT_TRUE(holder->SetDrawableObject(std::make_shared<KRT_Text>()));
    EXPECT_TRUE(holder->SetDrawableObject(std::make_shared<KRT_TextContainer>()));
    EXPECT_TRUE(holder->SetDrawableObject(std::make_shared<KRT_CharNode>(8.0f, 0.0f, 65u)));
}

TEST(KRTTextObjects, NewTextIsBuiltAndLaidOutOnce) {
    KRT_Text text;
    // Both flags have to start raised. SetWText raises the glyph flag only when the string
    // changes, so a text whose string stays empty would otherwise never ask to be built.
    EXPECT_TRUE(text.GetNeedToRebuildGlyphs());
    EXPECT_TRUE(text.GetNeedToRebuildTextProp());
    EXPECT_EQ(text.GetWText(), L"");
    EXPECT_FALSE(text.HasShadow());
    EXPECT_FALSE(text.GetTextStyle(KRT_Text::TEXT_STYLE));
    EXPECT_FALSE(text.GetTextStyle(KRT_Text::SHADOW_STYLE));
    EXPECT_EQ(text.GetHighestGlyphTop(), 0.0f);
    EXPECT_EQ(text.GetLowestGlyphBottom(), 0.0f);
    EXPECT_EQ(text.GetShadowColor(), KRT_Vector3D::ZERO);
    EXPECT_FALSE(text.GetRightToLeft());
    EXPECT_FALSE(text.GetShadowUseMaterial());
}

// --- Strings ----------------------------------------------------------------------------

TEST(KRTTextObjects, TextDropsOneLineFeedAndRebuildsOnlyOnChange) {
    // shown is set first, value second, and stored is what must remain. One line feed is dropped
    // at the end only: "AB\n\n" becomes "AB\n" and "\nAB" stays whole. The comparison comes after
    // the drop, so "AB\n" over "AB" is no change and asks for no rebuild.
    const struct {
        const wchar_t* shown;
        const wchar_t* value;
        const wchar_t* stored;
        bool rebuild;
    } cases[] = {
        {L"", L"AB\n", L"AB", true},     {L"", L"AB\n\n", L"AB\n", true},
        {L"AB", L"AB", L"AB", false},    {L"AB", L"AB\n", L"AB", false},
        {L"AB", L"\n", L"", true},       {L"", L"", L"", false},
        {L"AB", L"\nAB", L"\nAB", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "value " << testing::PrintToString(std::wstring(c.value)));
        KRT_Text text;
        text.SetWText(c.shown);
        // A new text has both flags raised, so they are lowered after the first string. Otherwise
        // the checks would read old state instead of the effect of the second SetWText.
        text.SetNeedToRebuildGlyphs(false);
        text.SetNeedToRebuildTextProp(false);
        text.SetWText(c.value);
        EXPECT_EQ(text.GetWText(), c.stored);
        EXPECT_EQ(text.GetOwnWText(), c.stored) << "the font pool's copy follows";
        EXPECT_EQ(text.GetNeedToRebuildGlyphs(), c.rebuild);
        EXPECT_FALSE(text.GetNeedToRebuildTextProp()) << "a new string is a glyph rebuild";
    }
}

TEST(KRTTextObjects, ContainerStringsTouchNoRebuildFlag) {
    auto text = std::make_shared<KRT_Text>();
    text->SetNeedToRebuildGlyphs(false);
    // The type of the reference picks the setter. The container's setter stores the string as it
    // is, while KRT_Text's own would drop the line feed, fill the copy read by GetOwnWText and
    // raise the glyph flag. A string set this way therefore asks for no new glyphs.
    KRT_TextContainer& asContainer = *text;
    asContainer.SetWText(L"B\n");
    asContainer.SetText("B");
    EXPECT_EQ(text->GetWText(), L"B\n") << "the container keeps its string as given";
    EXPECT_EQ(text->GetText(), "B");
    EXPECT_EQ(text->GetOwnWText(), L"");
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
}

// --- Character lists ----------------------------------------------------------------------

TEST(KRTTextObjects, BlanksOfATextContainerHaveNoCharacterContainer) {
    KRT_TextContainer text;
    text.SetWText(L"A B\nCD");
    // The string has six characters, but the list holds four containers, for A, B, C and D. With
    // skipBlanks the index counts in the string and is reduced by the blanks before it: C is at 4
    // with two blanks before it, which gives container 2. Without it the index goes straight to
    // the list, so 4 is already past the end.
    const auto containers = Fill(text, KRT_TextContainer::TEXT_LIST, 4);
    // The largest size_t is also what -1 becomes when converted, so a negative position arrives as
    // this value. Arithmetic on it must not wrap round to a valid index.
    const size_t kHuge = std::numeric_limits<size_t>::max();
    const struct {
        size_t index;
        bool skipBlanks;
        std::shared_ptr<KRT_Container> expected;
    } cases[] = {
        {0, true, containers[0]},
        {1, true, nullptr}, // the space
        {2, true, containers[1]},
        {3, true, nullptr}, // the line feed
        {4, true, containers[2]},
        {5, true, containers[3]},
        {6, true, nullptr}, // past the text: two blanks skipped, position 4 is past the list
        {kHuge, true, nullptr},
        {static_cast<size_t>(-1), true, nullptr}, // a negative position from a caller
        {0, false, containers[0]},
        {1, false, containers[1]},
        {3, false, containers[3]},
        {4, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " skip " << c.skipBlanks);
        EXPECT_EQ(text.GetCharacterContainer(c.index, c.skipBlanks, false), c.expected);
    }
}

// In a KRT_Text blanks have containers of their own, so asking to skip them changes nothing. Index
// 1, the space, gives container 1, where a plain KRT_TextContainer answers null.
TEST(KRTTextObjects, EveryCharacterOfATextHasItsContainer) {
    KRT_Text text;
    text.SetWText(L"A B");
    const auto containers = Fill(text, KRT_TextContainer::TEXT_LIST, 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(text.GetCharacterContainer(i, true, false), containers[i]) << i;
    EXPECT_FALSE(text.GetCharacterContainer(3, true, false));
}

TEST(KRTTextObjects, ShorterShadowListEndsEarlier) {
    // Both classes have their own way from a character to its container, as the two tests above
    // show, so the shadow lookup is run on each.
    for (const bool isText : {false, true}) {
        SCOPED_TRACE(isText ? "text" : "text container");
        std::shared_ptr<KRT_TextContainer> text =
            isText ? std::make_shared<KRT_Text>() : std::make_shared<KRT_TextContainer>();
        text->SetWText(L"ABC");
        text->SetHasShadow(true);
        const auto letters = Fill(*text, KRT_TextContainer::TEXT_LIST, 3);
        const auto shadows = Fill(*text, KRT_TextContainer::SHADOW_LIST, 2);
        // The last argument chooses the shadow list. It has two entries for three letters, so
        // index 2 finds a letter but no shadow, and the lookup must check the size of the list it
        // reads from.
        EXPECT_EQ(text->GetCharacterContainer(1, true, true), shadows[1]);
        EXPECT_EQ(text->GetCharacterContainer(2, true, true), nullptr);
        EXPECT_EQ(text->GetCharacterContainer(2, true, false), letters[2]);
        EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::SHADOW_LIST), 2u);
        EXPECT_EQ(text->GetContainerAt(KRT_TextContainer::SHADOW_LIST, 0), shadows[0]);
        EXPECT_FALSE(text->GetContainerAt(KRT_TextContainer::SHADOW_LIST, 2));
        // With the largest index a bound check written as index + 1 would wrap to 0 and let it
        // through.
        EXPECT_FALSE(
            text->GetContainerAt(KRT_TextContainer::TEXT_LIST, std::numeric_limits<size_t>::max()));
    }
}

TEST(KRTTextObjects, ContainersOfBothKindsAreAccepted) {
    // The override is private, yet the call still reaches it: access is checked against the class
    // the caller names, which is the base. The list has to accept this token as well as that of a
    // plain container.
    class CharacterRecordContainer : public KRT_Container {
        KRT_TOKEN GetObjectToken() const override { return CHARACTER_CONTAINER; }
    };
    KRT_TextContainer text;
    auto plain = std::make_shared<KRT_Container>();
    auto record = std::make_shared<CharacterRecordContainer>();
    EXPECT_EQ(text.AddContainerTo(KRT_TextContainer::TEXT_LIST, plain), 1);
    EXPECT_EQ(text.AddContainerTo(KRT_TextContainer::TEXT_LIST, record), 1);
    EXPECT_EQ(text.GetContainerAt(KRT_TextContainer::TEXT_LIST, 1), record);
}

TEST(KRTTextObjects, OnlyContainersJoinACharacterListOfTheTwo) {
    // Refusals show in three ways: the result 0, the logged error 112 and, at the end, two lists
    // that are still empty. The first two calls fail by kind, the third by its list number, since
    // only two lists exist.
    KRTError log;
    KRT_TextContainer text;
    EXPECT_EQ(text.AddContainerTo(KRT_TextContainer::TEXT_LIST,
                                  std::make_shared<OtherKindContainer>(GEOMETRY_FGL)),
              0);
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(text.AddContainerTo(KRT_TextContainer::SHADOW_LIST,
                                  std::make_shared<OtherKindContainer>(DVE_CONTAINER)),
              0);
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(text.AddContainerTo(2, std::make_shared<KRT_Container>()), 0);
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::SHADOW_LIST), 0u);
}

TEST(KRTTextObjectsDeathTest, OurOwnMisuseStops) {
    KRT_TextContainer text;
    // AddContainerTo refuses a wrong list number and returns 0, but here the process ends.
    // GoogleTest runs the statement in a child process and looks for "list" in its error output,
    // so the text of that message is part of the check.
    EXPECT_DEATH(text.GetContainerAt(2, 0), "list");
}

TEST(KRTTextObjects, NoCharacterContainerIsRefusedNotAppended) {
    KRTError log;
    KRT_TextContainer text;
    // Null has to be refused on entry, because a stored null would count as a character in the
    // list.
    EXPECT_EQ(text.AddContainerTo(KRT_TextContainer::TEXT_LIST, nullptr), 0);
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_EQ(log.GetLastErrorID(), 112u);
}

TEST(KRTTextObjects, ListsAreDroppedOnlyWhileARenderDeviceIsUp) {
    KRT_TextContainer text;
    // The vector returned by Fill dies at the end of the statement, which leaves the list as the
    // only owner. A weak pointer that has expired later therefore proves that the container was
    // destroyed and not merely taken out of the list.
    std::weak_ptr<KRT_Container> letter = Fill(text, KRT_TextContainer::TEXT_LIST, 1)[0];
    std::weak_ptr<KRT_Container> shadow = Fill(text, KRT_TextContainer::SHADOW_LIST, 1)[0];

    // The first half needs a closed queue, so each test that opens it has to close it again, as
    // OpenReleaseQueue does.
    ASSERT_FALSE(KRT_GLReleaseQueue::Instance().IsOpen());
    // With the queue closed the call changes nothing, and both lists keep their container.
    text.ClearAllContainerList();
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::TEXT_LIST), 1u);
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::SHADOW_LIST), 1u);

    OpenReleaseQueue device;
    text.ClearAllContainerList();
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_EQ(text.GetContainerCount(KRT_TextContainer::SHADOW_LIST), 0u);
    EXPECT_TRUE(letter.expired());
    EXPECT_TRUE(shadow.expired());
}

// --- Effect slots -------------------------------------------------------------------------

struct EffectSlot {
    const char* name;
    KRT_TOKEN kind;
    // Pointers to member functions let one loop run through all slots. They are called as
    // (text.*slot.set)(effect), and they require the setters and getters to share these exact
    // signatures.
    bool (KRT_TextContainer::*set)(std::shared_ptr<KRT_ITextEffect>);
    std::shared_ptr<KRT_ITextEffect> (KRT_TextContainer::*get)() const;
};

// A new slot needs just one more row to be covered by both tests below. The order matters a
// little: the refusal test takes the kind of the next row as the wrong one, so neighbouring rows
// must differ in kind.
const std::vector<EffectSlot>& EffectSlots() {
    static const std::vector<EffectSlot> slots = {
        {"Alpha", TEXT_EFFECT_ALPHA, &KRT_TextContainer::SetTextFxAlpha,
         &KRT_TextContainer::GetTextFxAlpha},
        {"Scale", TEXT_EFFECT_SCALE, &KRT_TextContainer::SetTextFxScale,
         &KRT_TextContainer::GetTextFxScale},
        {"Rotate", TEXT_EFFECT_ROTATE, &KRT_TextContainer::SetTextFxRotate,
         &KRT_TextContainer::GetTextFxRotate},
        {"JitterPos", TEXT_EFFECT_JITTERPOS, &KRT_TextContainer::SetTextFxJitterPos,
         &KRT_TextContainer::GetTextFxJitterPos},
        {"JitterAlpha", TEXT_EFFECT_JITTERALPHA, &KRT_TextContainer::SetTextFxJitterAlpha,
         &KRT_TextContainer::GetTextFxJitterAlpha},
        {"JitterScale", TEXT_EFFECT_JITTERSCALE, &KRT_TextContainer::SetTextFxJitterScale,
         &KRT_TextContainer::GetTextFxJitterScale},
        {"Color", TEXT_EFFECT_COLOR, &KRT_TextContainer::SetTextFxColor,
         &KRT_TextContainer::GetTextFxColor},
        {"Arrange", TEXT_EFFECT_ARRANGE, &KRT_TextContainer::SetTextFxArrange,
         &KRT_TextContainer::GetTextFxArrange},
        {"Explode", TEXT_EFFECT_EXPLODE, &KRT_TextContainer::SetTextFxExplode,
         &KRT_TextContainer::GetTextFxExplode},
        {"Slide", TEXT_EFFECT_SLIDE, &KRT_TextContainer::SetTextFxSlide,
         &KRT_TextContainer::GetTextFxSlide},
        {"Size", TEXT_EFFECT_SIZE, &KRT_TextContainer::SetTextFxSize,
         &KRT_TextContainer::GetTextFxSize},
    };
    return slots;
}

TEST(KRTTextObjects, EachEffectSlotHoldsItsOwnKind) {
    KRT_TextContainer text;
    for (const EffectSlot& slot : EffectSlots())
        EXPECT_FALSE((text.*slot.get)()) << slot.name;
    std::vector<std::shared_ptr<KRT_ITextEffect>> effects;
    for (const EffectSlot& slot : EffectSlots()) {
        effects.push_back(std::make_shared<KindEffect>(slot.kind));
        EXPECT_TRUE((text.*slot.set)(effects.back())) << slot.name;
    }
    // Read back only after all the slots are filled, so a setter that writes into another slot is
    // found out by the effect it overwrote.
    for (size_t i = 0; i < effects.size(); ++i)
        EXPECT_EQ((text.*EffectSlots()[i].get)(), effects[i]) << EffectSlots()[i].name;
}

// A file can hand any object, or none, to a slot: refused, and the slot keeps its effect.
TEST(KRTTextObjects, EffectSetterRefusesEveryOtherKind) {
    KRTError log;
    const std::vector<EffectSlot>& slots = EffectSlots();
    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(slots[i].name);
        // The neighbouring slot's kind: JitterPos and JitterAlpha are stored in the reverse
        // of their kind numbers, so swapping them is the likely mistake.
        const KRT_TOKEN wrong = slots[(i + 1) % slots.size()].kind;
        // A new text for each slot keeps the rounds apart. The wrong kind comes from the next row,
        // and the modulo lets the last row, Size, take that of the first, Alpha.
        KRT_TextContainer text;
        const auto held = std::make_shared<KindEffect>(slots[i].kind);
        ASSERT_TRUE((text.*slots[i].set)(held));
        EXPECT_FALSE((text.*slots[i].set)(std::make_shared<KindEffect>(wrong)));
        EXPECT_FALSE((text.*slots[i].set)(nullptr));
        // Neither the wrong kind nor the null may empty the slot: the effect set before must still
        // be there.
        EXPECT_EQ((text.*slots[i].get)(), held);
        EXPECT_EQ(log.GetLastErrorID(), 112u);
    }
}

// --- Animatable fields --------------------------------------------------------------------

TEST(KRTTextObjects, AnimatableFieldsAgreeWithThePropertyTable) {
    KRT_Text text;
    // Ties each code to its getter by hand, independently of the property table, so that the table
    // and GetDataPointer cannot agree on the wrong field unnoticed.
    const std::map<uint32_t, std::function<float()>> fields = {
        {141, [&] { return text.GetShadowAngle(); }},
        {142, [&] { return text.GetShadowDistance(); }},
        {143, [&] { return text.GetShadowDepth(); }},
        {144, [&] { return text.GetCharSpacing(); }},
    };
    for (uint32_t code = 0; code <= 200; ++code) {
        SCOPED_TRACE(code);
        // Both pointers start as a non-null dummy that is never dereferenced. For a code without a
        // field GetDataPointer has to write null over it; leaving the arguments untouched would
        // fail here.
        void* value = reinterpret_cast<void*>(1);
        bool* changed = reinterpret_cast<bool*>(1);
        text.GetDataPointer(code, value, changed);
        const std::optional<KRT_PropertyField> field = GetPropertyField(KRTTOKEN_TEXT2, code);
        // The two sides must agree in both directions: an address exactly when the table knows the
        // code.
        ASSERT_EQ(value != nullptr, field.has_value());
        if (!field) {
            EXPECT_EQ(changed, nullptr);
            continue;
        }
        ASSERT_EQ(field->kind, KRT_ValueKind::Float);
        ASSERT_EQ(field->count, 1);
        // A code that is bound but has no row above stops here, before at() would throw. A new
        // animatable field needs its row in the map.
        ASSERT_EQ(fields.count(code), 1u);
        *static_cast<float*>(value) = 12.5f + static_cast<float>(code);
        // Adding the code gives each field its own value, 153.5 for 141 and 154.5 for 142, so an
        // address of the wrong field shows up. These values are exact in a float, which allows a
        // plain comparison.
        EXPECT_EQ(fields.at(code)(), 12.5f + static_cast<float>(code));
        text.SetNeedToRebuildTextProp(false);
        // The second address leads to the text's layout flag: writing true through it has to be
        // seen by the getter. The flag was lowered just before, so it cannot still be raised from
        // an earlier code.
        ASSERT_NE(changed, nullptr);
        *changed = true;
        EXPECT_TRUE(text.GetNeedToRebuildTextProp()) << "an animated value is laid out again";
    }

    // The other text objects bind nothing.
    const std::shared_ptr<KRT_Base> others[] = {
        std::make_shared<KRT_TextContainer>(), std::make_shared<KRT_CharNode>(),
        std::make_shared<KRT_TextStyle>(), std::make_shared<KRT_BaseFont>()};
    for (const auto& object : others)
        for (uint32_t code = 0; code <= 200; ++code) {
            // Here the pointers start as null, so these checks show that nothing gets bound,
            // whether or not the call writes to its arguments.
            void* value = nullptr;
            bool* changed = nullptr;
            object->GetDataPointer(code, value, changed);
            EXPECT_EQ(value, nullptr) << code;
            EXPECT_EQ(changed, nullptr) << code;
            EXPECT_FALSE(GetPropertyField(object->GetObjectToken(), code)) << code;
        }
}

// --- Styles, clocks, character nodes ----------------------------------------------------

TEST(KRTTextObjects, StylesClocksAndCharacterNodesKeepWhatTheyAreGiven) {
    auto font = std::make_shared<KRT_BaseFont>();
    auto style = std::make_shared<KRT_TextStyle>();
    EXPECT_EQ(style->GetRenderKind(), KRT_TextStyle::RENDER_POLYGON);
    EXPECT_FALSE(style->GetBaseFont());
    style->SetBaseFont(font);
    style->SetRenderKind(KRT_TextStyle::RENDER_TEXTURE);
    EXPECT_EQ(style->GetBaseFont(), font);

    KRT_Text text;
    // The two style slots are separate: filling the shadow's must leave the text's empty.
    text.SetTextStyle(KRT_Text::SHADOW_STYLE, style);
    EXPECT_EQ(text.GetTextStyle(KRT_Text::SHADOW_STYLE), style);
    EXPECT_FALSE(text.GetTextStyle(KRT_Text::TEXT_STYLE));

    // Clocks are borrowed: emptying the list leaves them to their owner.
    KRT_Clock first;
    KRT_Clock second;
    text.AddClockFormat(&first);
    text.AddClockFormat(&second);
    EXPECT_EQ(text.GetClockFormatAt(1), &second);
    EXPECT_EQ(text.GetClockFormatAt(2), nullptr);
    EXPECT_EQ(text.GetClockFormatAt(std::numeric_limits<size_t>::max()), nullptr);
    // The text holds plain pointers, and the clocks, declared after it, are destroyed before it.
    // Emptying the list here means that no pointer to a dead clock remains.
    text.ClearAllClockFormat();
    EXPECT_EQ(text.GetClockFormatCount(), 0u);
    EXPECT_EQ(text.GetClockFormatAt(0), nullptr);

    // This code lies above 0xFFFF and does not fit in 16 bits, the size of wchar_t on Windows. The
    // node has to keep it whole.
    KRT_CharNode node(10.0f, 0.0f, 0x1F600u);
    EXPECT_EQ(node.GetAdvance(), 10.0f);
    EXPECT_EQ(node.GetCharCode(), 0x1F600u);
    EXPECT_FALSE(node.IsEndOfLine());
    EXPECT_FALSE(node.GetGeometry());
    auto glyph = std::make_shared<KRT_GeometryFGL>();
    node.SetGeometry(glyph);
    EXPECT_EQ(node.GetGeometry(), glyph);
}

TEST(KRTTextObjects, StyleTakesOnlyABaseFont) {
    // A font by its C++ class, so it fits the parameter, but its token says otherwise. SetBaseFont
    // has to go by the token.
    class NotAFont : public KRT_BaseFont {
        KRT_TOKEN GetObjectToken() const override { return TEXTURE_F; }
    };
    KRTError log;
    KRT_TextStyle style;
    auto font = std::make_shared<KRT_BaseFont>();
    ASSERT_TRUE(style.SetBaseFont(font));
    EXPECT_FALSE(style.SetBaseFont(std::make_shared<NotAFont>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(style.SetBaseFont(nullptr));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    // Both refusals must leave the font that was set first in place.
    EXPECT_EQ(style.GetBaseFont(), font);
}

TEST(KRTTextObjectsDeathTest, TextStyleSlotsAreOursToName) {
    KRT_Text text;
    // The slot number comes from the program's own code, not from a file, so a bad one ends the
    // process, whereas SetBaseFont only answers false. "which" must appear in the error output.
    EXPECT_DEATH(text.SetTextStyle(2, nullptr), "which");
}

// --- Base font ----------------------------------------------------------------------------

TEST(KRTTextObjects, CharacterMapKeepsTheFirstIndexAndAnswersZeroForUnmapped) {
    KRT_BaseFont font;
    // The first entry for a code wins, so the later 7 does not replace 3. Unmapped codes answer 0,
    // the index FreeType uses for the missing glyph, so a caller needs no separate error value.
    font.AddCharIndex(65, 3);
    font.AddCharIndex(65, 7);
    font.AddCharIndex(0xFFFF, 9);
    EXPECT_EQ(font.GetCharIndex(65), 3u);
    EXPECT_EQ(font.GetCharIndex(0xFFFF), 9u);
    EXPECT_EQ(font.GetCharIndex(66), 0u);
    EXPECT_EQ(font.GetCharIndex(0), 0u);
}

// FreeType's own outline check is the oracle for which outlines a glyph may hold.
TEST(KRTTextObjects, GlyphOutlinesFollowFreeTypesRules) {
    // Each end is the index of its contour's last point. Seven points with ends 2 and 6 make the
    // contours 0 to 2 and 3 to 6. Ends have to rise, and the last must be the final point: with
    // four points an end of 2 leaves point 3 outside.
    const struct {
        const char* name;
        size_t points;
        size_t tags;
        std::vector<short> ends;
    } cases[] = {
        {"empty", 0, 0, {}},
        {"one contour", 4, 4, {3}},
        {"two contours", 7, 7, {2, 6}},
        {"last end short of the last point", 4, 4, {2}},
        {"end past the points", 4, 4, {4}},
        {"ends not rising", 6, 6, {3, 3, 5}},
        {"ends falling", 6, 6, {4, 2, 5}},
        {"negative end", 3, 3, {-1, 2}},
        {"points without contours", 3, 3, {}},
        {"contours without points", 0, 0, {0}},
        {"single point", 1, 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FT_Vector> points(c.points);
        // Each point gets its own coordinates, so the comparison further down notices points that
        // were swapped or lost.
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {static_cast<FT_Pos>(i * 64), static_cast<FT_Pos>(i * 32)};
        std::vector<char> tags(c.tags, FT_CURVE_TAG_ON);
        std::vector<short> ends = c.ends;
        // The probe only points into the three vectors, so they must stay alive and unchanged in
        // size until the check is done.
        FT_Outline probe{};
        probe.n_points = static_cast<short>(points.size());
        probe.n_contours = static_cast<short>(ends.size());
        probe.points = points.data();
        probe.tags = tags.data();
        probe.contours = ends.data();
        // FreeType returns 0 for an outline it accepts. The table does not say which rows pass;
        // that answer comes from the library, and SetGlyph has to match it.
        const bool freeTypeAccepts = FT_Outline_Check(&probe) == 0;

        KRT_BaseFont font;
        font.SetGlyphCount(2);
        EXPECT_EQ(font.SetGlyph(1, 5.0f, 0.0f, FT_OUTLINE_EVEN_ODD_FILL, points, tags, ends),
                  freeTypeAccepts);
        const BASE_GLYPH* glyph = font.GetGlyph(1);
        ASSERT_NE(glyph, nullptr);
        // A refused glyph is still a valid entry in the table, with no points and no advance, so a
        // caller gets an empty glyph and not a null.
        if (!freeTypeAccepts) {
            EXPECT_EQ(glyph->m_outline.n_points, 0) << "a refused glyph keeps nothing";
            EXPECT_EQ(glyph->m_fAdvanceX, 0.0f);
            continue;
        }
        // FreeType's function takes a non-const pointer although it only reads the outline, hence
        // the cast.
        EXPECT_EQ(FT_Outline_Check(const_cast<FT_Outline*>(&glyph->m_outline)), 0);
        EXPECT_EQ(glyph->m_fAdvanceX, 5.0f);
        EXPECT_EQ(glyph->m_outline.flags, FT_OUTLINE_EVEN_ODD_FILL);
        ASSERT_EQ(glyph->m_outline.n_points, static_cast<short>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(glyph->m_outline.points[i].x, points[i].x);
            EXPECT_EQ(glyph->m_outline.points[i].y, points[i].y);
        }
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_EQ(glyph->m_outline.contours[i], ends[i]);
    }

    KRT_BaseFont font;
    font.SetGlyphCount(1);
    // The end 2 suits three points, so the missing tag is the only reason to refuse. FT_Outline
    // carries no tag count, which means that FreeType could not have judged this case in the loop
    // above.
    EXPECT_FALSE(font.SetGlyph(0, 0, 0, 0, std::vector<FT_Vector>(3), std::vector<char>(2), {2}))
        << "one tag a point";
    EXPECT_FALSE(font.SetGlyph(1, 0, 0, 0, {}, {}, {})) << "index past the glyphs";
    EXPECT_EQ(font.GetGlyph(1), nullptr);
    EXPECT_EQ(font.GetGlyph(std::numeric_limits<uint32_t>::max()), nullptr);
    // The refused index must not have made the table grow.
    EXPECT_EQ(font.GetGlyphCount(), 1u);
}

} // namespace

} // namespace KRT_TextObjects_test
