#include "text/KRT_TextManager.h"

#include "math/KRT_Angles.h"
#include "math/KRT_Clock.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Transformation.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextFxArrange.h"
#include "text/KRT_TextStyle.h"

#include <cmath>
#include <optional>

namespace text_layout {

constexpr uint32_t kLineFeed = 10;
constexpr uint32_t kSpace = 32;

// Settings, advances and glyph bounds come from scene files and animation channels. A value
// that is not a number becomes 0 and the rest is held within this bound, so that every
// position the layout computes stays finite however many characters add up.
constexpr float kSettingLimit = 1.0e7f;

float Setting(float value) {
    if (!std::isfinite(value))
        return 0.0f;
    return std::fmax(-kSettingLimit, std::fmin(value, kSettingLimit));
}

// |v| truncated toward zero.
float TruncAbs(float value) {
    return std::trunc(std::fabs(value));
}

// One character of a list; any pointer may be null. The list holds the objects while the
// layout runs under the text's rebuild lock.
struct Character {
    KRT_Container* container = nullptr;
    KRT_CharNode* node = nullptr;
    KRT_Transformation* transformation = nullptr;

    bool Complete() const { return node != nullptr && transformation != nullptr; }
};

Character CharacterAt(const KRT_Text& text, unsigned int list, std::ptrdiff_t index) {
    Character c;
    if (index < 0)
        return c;
    const std::shared_ptr<KRT_Container> container =
        text.GetContainerAt(list, static_cast<size_t>(index));
    if (!container)
        return c;
    c.container = container.get();
    c.node = dynamic_cast<KRT_CharNode*>(container->GetDrawableObject().get());
    c.transformation = container->GetTransformation().get();
    return c;
}

std::ptrdiff_t ListSize(const KRT_Text& text, unsigned int list) {
    return static_cast<std::ptrdiff_t>(text.GetContainerCount(list));
}

void Place(KRT_Transformation& transformation, float x, float y) {
    const float z = transformation.GetPosition().z;
    transformation.SetPosition({x, y, z});
    transformation.SetRecomputeTransformationMatrixFlag(true);
}

// Shift of one line of width L in a wrap width W; no value: this alignment moves no line
// of the text at all.
using LineShift = std::optional<float> (*)(float L, float W);

struct AlignmentRule {
    uint32_t alignment;
    LineShift leftToRight;
    LineShift rightToLeft;
};

std::optional<float> Unmoved(float, float) {
    return std::nullopt;
}

constexpr AlignmentRule kAlignmentRules[] = {
    {1, Unmoved, [](float L, float W) -> std::optional<float> { return W - L; }},
    {2, [](float L, float) -> std::optional<float> { return -L; }, Unmoved},
    {3, [](float L, float) -> std::optional<float> { return -L / 2.0f; },
     [](float L, float W) -> std::optional<float> { return (W - L) / 2.0f; }},
};

std::optional<float> OtherAlignment(float L, float) {
    return L;
}

LineShift ShiftFor(uint32_t alignment, bool rightToLeft) {
    for (const AlignmentRule& rule : kAlignmentRules)
        if (rule.alignment == alignment)
            return rightToLeft ? rule.rightToLeft : rule.leftToRight;
    return OtherAlignment;
}

// Vertical shift of a block of height D.
float VerticalShift(uint32_t alignment, float D, float top, float bottom) {
    switch (alignment) {
    case 3:
        return (D - top - bottom) / 2.0f;
    case 4:
        return -TruncAbs(top);
    case 5:
        return D;
    default:
        return 0.0f;
    }
}

} // namespace text_layout

using namespace text_layout;

void KRT_TextManager::RebuildTextPropForRendering(std::shared_ptr<KRT_Text> text) {
    if (!text)
        return;
    SetWordWrap(*text, KRT_TextContainer::TEXT_LIST);
    RebuildClock(*text);
    SetTextHorizontal(*text, KRT_TextContainer::TEXT_LIST);
    SetTextVertical(*text, KRT_TextContainer::TEXT_LIST);
    RebuildTextPropBG(*text);
    // A new layout moves the characters the arrangement had placed: arrange them again.
    if (auto arrange = std::dynamic_pointer_cast<KRT_TextFxArrange>(text->GetTextFxArrange()))
        arrange->SetReApply();
    text->SetNeedToRebuildTextProp(false);
}

void KRT_TextManager::SetWordWrap(KRT_Text& text, unsigned int list) {
    SetWordWrapHorizontal(text, list);
}

float KRT_TextManager::LineStep(const KRT_Text& text, unsigned int list) {
    const float lineHeight = Setting(text.GetLineHeight());
    if (lineHeight > 0.1f)
        return lineHeight;
    const std::shared_ptr<KRT_TextStyle> style = text.GetTextStyle(list);
    const std::shared_ptr<KRT_BaseFont> font = style ? style->GetBaseFont() : nullptr;
    if (!font)
        return lineHeight;
    return Setting(Setting(font->GetAscender()) - Setting(font->GetDescender()) + lineHeight);
}

void KRT_TextManager::SetWordWrapHorizontal(KRT_Text& text, unsigned int list) {
    const std::ptrdiff_t n = ListSize(text, list);
    const float S = LineStep(text, list);
    const float charSpacing = Setting(text.GetCharSpacing());
    const float wordSpacing = Setting(text.GetWordSpacing());
    const float wrapWidth = Setting(text.GetWrapWidth());
    const bool wrap = text.GetWordWrap();
    const bool rightToLeft = text.GetRightToLeft();

    float penX = 0.0f;
    float penY = 0.0f;
    // 0 stands for "no space seen", so a space at index 0 never breaks a line.
    std::ptrdiff_t lastSpace = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (!c.Complete())
            continue;
        c.node->SetEndOfLine(false);
        const uint32_t code = c.node->GetCharCode();
        float extra = 0.0f;
        if (code == kSpace) {
            extra = wordSpacing;
            lastSpace = i;
        }
        const float K = Setting(c.node->GetAdvance()) + Setting(c.node->GetExtraAdvance()) +
                        charSpacing + extra;
        if (i == n - 1) {
            // The last character never causes a wrap. Right to left, the pen moves past it
            // first, as for every other character, so it does not cover the one before.
            if (rightToLeft && code != kLineFeed)
                penX -= K;
            SetEndOfLine(text, list, i);
            Place(*c.transformation, penX, penY);
            break;
        }
        if (wrap && lastSpace != 0) {
            const float e = TruncAbs(penX) + K;
            if (TruncAbs(e) > wrapWidth) {
                // The characters after the last space go again, on the next line. Each
                // break needs a space after the previous one, so the loop ends.
                const std::ptrdiff_t lineEnd = FindNextChar(text, lastSpace, list) - 1;
                // The blanks that end the line go to its end: left where an earlier pass
                // put them, they would move the line's alignment on every new layout.
                for (std::ptrdiff_t j = i; j <= lineEnd; ++j) {
                    const Character blank = CharacterAt(text, list, j);
                    if (blank.Complete())
                        Place(*blank.transformation, penX, penY);
                }
                i = lineEnd;
                SetEndOfLine(text, list, i);
                lastSpace = 0;
                penY -= S;
                penX = 0.0f;
                continue;
            }
        }
        if (code == kLineFeed) {
            SetEndOfLine(text, list, i);
            Place(*c.transformation, penX, penY);
            penY -= S;
            penX = 0.0f;
            lastSpace = 0;
        } else if (rightToLeft) {
            penX -= K;
            Place(*c.transformation, penX, penY);
        } else {
            Place(*c.transformation, penX, penY);
            penX += K;
        }
    }
}

void KRT_TextManager::SetTextHorizontal(KRT_Text& text, unsigned int list) {
    const bool rightToLeft = text.GetRightToLeft();
    const LineShift shift = ShiftFor(text.GetHorizontalAlignment(), rightToLeft);
    const float W = Setting(text.GetWrapWidth());
    const std::ptrdiff_t n = ListSize(text, list);
    std::ptrdiff_t lineStart = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (!c.Complete() || !c.node->IsEndOfLine())
            continue;
        const float w = rightToLeft ? 0.0f : Setting(c.node->GetAdvance());
        const float x = c.transformation->GetPosition().x;
        // A trailing space does not count towards the width of its line.
        const float L = c.node->GetCharCode() == kSpace ? TruncAbs(x) : std::trunc(w + TruncAbs(x));
        const std::optional<float> dx = shift(L, W);
        if (!dx)
            return;
        MovePosition(text, list, lineStart, i + 1, *dx);
        lineStart = i + 1;
    }
}

void KRT_TextManager::SetTextVertical(KRT_Text& text, unsigned int list) {
    const std::ptrdiff_t n = ListSize(text, list);
    float largest = -1e38f;
    float smallest = 1e38f;
    bool any = false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (!c.Complete() || c.node->GetCharCode() == kLineFeed)
            continue;
        const float y = c.transformation->GetPosition().y;
        largest = std::fmax(largest, y);
        smallest = std::fmin(smallest, y);
        any = true;
    }
    // Without a measured character the block has no height (not the span of the start
    // values, which would throw line feeds far away).
    const float D = any ? TruncAbs(largest - smallest) : 0.0f;
    const float dy = VerticalShift(text.GetVerticalAlignment(), D,
                                   Setting(text.GetHighestGlyphTop()),
                                   Setting(text.GetLowestGlyphBottom()));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (c.transformation == nullptr)
            continue;
        const KRT_Vector3D& p = c.transformation->GetPosition();
        Place(*c.transformation, p.x, p.y + dy);
    }
}

std::ptrdiff_t KRT_TextManager::FindNextChar(const KRT_Text& text, std::ptrdiff_t start,
                                             unsigned int list) const {
    const std::ptrdiff_t n = ListSize(text, list);
    for (std::ptrdiff_t i = start < 0 ? 0 : start; i < n; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (c.node == nullptr)
            continue;
        const uint32_t code = c.node->GetCharCode();
        if (code != kLineFeed && code != kSpace)
            return i;
    }
    return n - 1;
}

void KRT_TextManager::SetEndOfLine(KRT_Text& text, unsigned int list, std::ptrdiff_t index) {
    if (KRT_CharNode* node = CharacterAt(text, list, index).node)
        node->SetEndOfLine(true);
}

void KRT_TextManager::MovePosition(KRT_Text& text, unsigned int list, std::ptrdiff_t from,
                                   std::ptrdiff_t to, float dx) {
    for (std::ptrdiff_t i = from < 0 ? 0 : from; i < to; ++i) {
        const Character c = CharacterAt(text, list, i);
        if (c.transformation == nullptr)
            continue;
        const KRT_Vector3D& p = c.transformation->GetPosition();
        Place(*c.transformation, p.x + dx, p.y);
    }
}

void KRT_TextManager::RebuildClock(KRT_Text& text) {
    bool changed = false;
    for (size_t i = 0; i < text.GetClockFormatCount(); ++i) {
        KRT_Clock* clock = text.GetClockFormatAt(i);
        if (clock == nullptr || !clock->IsTimeUpdate())
            continue;
        wchar_t shown[KRT_Clock::TEXT_BUFFER_SIZE] = {};
        clock->UpdateClock(shown);
        changed = true;
    }
    if (changed)
        text.SetNeedToRebuildGlyphs(true);
}

void KRT_TextManager::RebuildTextPropBG(KRT_Text& text) {
    const float a = KRT_Angles::DegreesToRadians(Setting(text.GetShadowAngle()));
    const float d = Setting(text.GetShadowDistance());
    const KRT_Vector3D offset{std::cos(a) * d, std::sin(a) * d, Setting(text.GetShadowDepth())};
    text.SetShadowOffset(offset);

    const std::ptrdiff_t n = ListSize(text, KRT_TextContainer::TEXT_LIST);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Character character = CharacterAt(text, KRT_TextContainer::TEXT_LIST, i);
        const Character shadow = CharacterAt(text, KRT_TextContainer::SHADOW_LIST, i);
        if (character.transformation == nullptr || shadow.transformation == nullptr)
            continue;
        shadow.transformation->SetPosition(character.transformation->GetPosition() + offset);
        shadow.transformation->SetRecomputeTransformationMatrixFlag(true);
    }
}
