/*
 * Checks how a control passes a string on to the object it targets: a text control rewrites a
 * text, an image control sets a texture's external image name. The usual path is SetControlTarget,
 * then ExecuteControlChannel, then a look at the target, its change flag and
 * GetControlTargetValue. A target of an unsuitable kind leaves both sides untouched and logs error
 * 112, while a missing target stays silent. The log is read through a local KRTError that is never
 * handed to the controls, so it has to be alive before they run.
 */
#include "scene/KRT_ControlImage.h"
#include "scene/KRT_ControlText.h"

#include "KRTError.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_VisitorBase.h"
#include "text/KRT_Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace KRT_ControlChannel_test {

namespace {

// Any object of a chosen kind.
class KindOnly : public KRT_Base {
public:
    explicit KindOnly(KRT_TOKEN token) : m_token(token) {}
    // The reported kind can disagree with the real class, which lets a test tell a check of the
    // token from a check of the type.
    KRT_TOKEN GetObjectToken() const override { return m_token; }
    bool IsLeaf() const override { return true; }

private:
    KRT_TOKEN m_token;
};

// Links the target directly, so the id 42 is never looked up. The loaded value differs from every
// string the tests send, which makes an overwrite by ExecuteControlChannel visible.
std::shared_ptr<KRT_ControlText> TextControl(const std::shared_ptr<KRT_Base>& target) {
    auto control = std::make_shared<KRT_ControlText>();
    control->SetControlName(L"Title");
    control->SetControlValue(L"from the file");
    control->SetControlTargetId(42);
    control->SetControlTarget(target);
    return control;
}

TEST(KRTControlChannel, KindsNamesAndVisits) {
    KRT_ControlText text;
    KRT_ControlImage image;
    EXPECT_EQ(text.GetControlTypeId(), 89);
    EXPECT_EQ(text.GetControlTypeName(), L"CONTROLTEXT");
    EXPECT_EQ(image.GetControlTypeId(), 93);
    EXPECT_EQ(image.GetControlTypeName(), L"CONTROLIMAGE");
    EXPECT_FALSE(text.IsLeaf());
    EXPECT_EQ(text.GetControlTargetId(), 0u);
    EXPECT_EQ(text.GetControlTarget(), nullptr);
    EXPECT_EQ(text.GetControlName(), L"");

    struct Recording : KRT_VisitorBase {
        std::string m_sSeen;
        void VisitControlText(std::shared_ptr<KRT_ControlText>) override { m_sSeen += "T"; }
        void VisitControlImage(std::shared_ptr<KRT_ControlImage>) override { m_sSeen += "I"; }
    } visitor;
    // The visitor methods take a shared_ptr, so the visited controls are created as shared objects
    // instead of reusing the two on the stack.
    std::make_shared<KRT_ControlText>()->Accept(visitor);
    std::make_shared<KRT_ControlImage>()->Accept(visitor);
    EXPECT_EQ(visitor.m_sSeen, "TI");
}

// At most one trailing newline is dropped before the comparison with the shown text. With "Hello"
// shown, "Hello\n" becomes "Hello", nothing differs and the flag stays false; "Hello\n\n" keeps
// one newline, and "\r\n" keeps its "\r".
TEST(KRTControlChannel, TextControlReplacesTheTextAndFlagsChangesOnly) {
    const struct {
        const wchar_t* shown;
        const wchar_t* value;
        const wchar_t* expected;
        bool rebuild;
    } cases[] = {
        {L"", L"Hello\n", L"Hello", true},     {L"", L"Hello\n\n", L"Hello\n", true},
        {L"Hello", L"Hello", L"Hello", false}, {L"Hello", L"Hello\n", L"Hello", false},
        {L"Hello", L"\n", L"", true},          {L"", L"", L"", false},
        {L"a", L"\r\n", L"\r", true},
    };
    for (const auto& c : cases) {
        auto text = std::make_shared<KRT_Text>();
        text->SetWText(c.shown);
        // A new text starts with this flag set, so it is cleared after SetWText; a true seen later
        // can then come only from the control.
        text->SetNeedToRebuildGlyphs(false);
        auto control = TextControl(text);
        control->ExecuteControlChannel(c.value);
        EXPECT_EQ(text->GetWText(), c.expected) << c.value;
        EXPECT_EQ(text->GetNeedToRebuildGlyphs(), c.rebuild) << c.value;
        EXPECT_EQ(control->GetControlTargetValue(), c.expected) << c.value;
        EXPECT_EQ(control->GetControlValue(), L"from the file") << "the loaded value stays";
    }
}

TEST(KRTControlChannel, ImageControlNamesTheExternalImage) {
    auto texture = std::make_shared<KRT_TextureF>();
    KRT_ControlImage control;
    control.SetControlTarget(texture);
    control.ExecuteControlChannel(L"logo.png");
    EXPECT_EQ(texture->GetExternalImageName(), L"logo.png");
    EXPECT_TRUE(texture->GetChangeExternalImage());
    // Unlike the text control, the image control reports no target value even after a successful
    // change.
    EXPECT_EQ(control.GetControlTargetValue(), L"");
}

TEST(KRTControlChannel, WithoutTargetEveryValueIsIgnored) {
    KRTError log;
    KRT_ControlText text;
    KRT_ControlImage image;
    text.ExecuteControlChannel(L"x");
    image.ExecuteControlChannel(L"x");
    EXPECT_EQ(text.GetControlTargetValue(), L"");
    EXPECT_EQ(image.GetControlTargetValue(), L"");
    EXPECT_EQ(log.GetLastErrorID(), 0u) << "a missing target is not worth a log line";
}

// A target id may name an object of the wrong kind: the value is dropped with one log line.
TEST(KRTControlChannel, TargetsOfAnotherKindAreIgnoredWithOneLogLine) {
    KRTError log;
    auto text = std::make_shared<KRT_Text>();
    text->SetNeedToRebuildGlyphs(false);
    auto texture = std::make_shared<KRT_TextureF>();
    // KindOnly(TEXTCONTAINER) passes IsTextKind yet is no KRT_Text, so the token alone must not
    // decide whether the control writes to the target.
    const struct {
        const char* name;
        std::shared_ptr<KRT_ControlBase> control;
        std::shared_ptr<KRT_Base> target;
    } cases[] = {
        {"text control on a texture", std::make_shared<KRT_ControlText>(), texture},
        {"text control on a colour", std::make_shared<KRT_ControlText>(),
         std::make_shared<KRT_ColorF>()},
        {"text control on a text kind of another class", std::make_shared<KRT_ControlText>(),
         std::make_shared<KindOnly>(TEXTCONTAINER)},
        {"image control on a text", std::make_shared<KRT_ControlImage>(), text},
        {"image control on an image", std::make_shared<KRT_ControlImage>(),
         std::make_shared<KindOnly>(IMAGE)},
    };
    for (const auto& c : cases) {
        c.control->SetControlTarget(c.target);
        // Reading the id also resets it, as the 0 expected below shows, so the 112 that follows
        // belongs to this case's call.
        log.GetLastErrorID();
        c.control->ExecuteControlChannel(L"new\n");
        EXPECT_EQ(log.GetLastErrorID(), 112u) << c.name;
        c.control->ExecuteControlChannel(L"again");
        EXPECT_EQ(c.control->GetControlTargetValue(), L"") << c.name;
        EXPECT_EQ(log.GetLastErrorID(), 0u) << c.name << ": logged once";
        // Setting the target re-arms the report even when it is the same object as before.
        c.control->SetControlTarget(c.target);
        c.control->ExecuteControlChannel(L"new");
        EXPECT_EQ(log.GetLastErrorID(), 112u) << c.name << ": a new target is reported anew";
    }
    // The same text and texture serve several cases, so one look after the loop proves that no
    // refused call changed them.
    EXPECT_EQ(text->GetWText(), L"");
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
    EXPECT_EQ(texture->GetExternalImageName(), L"");
    EXPECT_FALSE(texture->GetChangeExternalImage());
}

TEST(KRTControlChannel, EveryTextKindIsDrivenByTheTextControl) {
    // IsTextKind judges the token only; whether the object can really take the text is decided
    // when the control executes.
    for (KRT_TOKEN token :
         {TEXTCONTAINER, TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3, TEXT, KRTTOKEN_TEXT2})
        EXPECT_TRUE(KRT_ControlText::IsTextKind(token)) << token;
    for (KRT_TOKEN token : {TEXTURE_F, KRTTOKEN_CHARNODE, CHARACTER_CONTAINER, CONTROLTEXT})
        EXPECT_FALSE(KRT_ControlText::IsTextKind(token)) << token;
}

TEST(KRTText, PlaceholderIsATextDrawable) {
    auto text = std::make_shared<KRT_Text>();
    EXPECT_EQ(text->GetObjectToken(), KRTTOKEN_TEXT2);
    EXPECT_EQ(text->GetDrawableType(), KRT_Drawable::DRAWABLE_TEXT);
    EXPECT_TRUE(text->GetNeedToRebuildGlyphs()) << "a new text is built once";
    struct Recording : KRT_VisitorBase {
        std::shared_ptr<KRT_Text> m_spSeen;
        void VisitText(std::shared_ptr<KRT_Text> seen) override { m_spSeen = seen; }
    } visitor;
    // The visitor must receive the very object that was asked to accept it, hence the pointer
    // comparison.
    text->Accept(visitor);
    EXPECT_EQ(visitor.m_spSeen, text);
}

} // namespace

} // namespace KRT_ControlChannel_test
