#pragma once
// A text laid out at run time: its string, the styles of the text and of its shadow, the
// layout settings and the shadow description. The font pool builds the character
// containers from the string, the text manager places them.
#include "KRT_Lock.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_SceneBudget.h"
#include "text/KRT_TextContainer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRT_Clock;
class KRT_TextStyle;

class KRT_Text : public KRT_TextContainer {
public:
    static constexpr unsigned int TEXT_STYLE = 0;
    static constexpr unsigned int SHADOW_STYLE = 1;

    KRT_Text();
    // Drops the character lists first (see ClearAllContainerList).
    ~KRT_Text() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRTTOKEN_TEXT2; }
    // 141 shadow angle, 142 shadow distance, 143 shadow depth, 144 character spacing; the
    // flag is the layout-rebuild flag, so an animated value is laid out again.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    // Drops one trailing line feed and keeps at most the characters a text builds
    // (KRT_FontPool::MAX_TEXT_CHARACTERS; a longer text is logged, 600); stores the rest and
    // flags the glyphs for rebuilding only when it differs from the current text. Callers
    // that may race with the glyph rebuild hold the rebuild lock.
    void SetWText(const std::wstring& text);
    // The string as set (and cut): the font pool builds the characters from it, and the
    // page reads it back.
    const std::wstring& GetOwnWText() const { return m_wsOwnText; }
    // The font pool names the characters it built, the first count of the string: the text
    // effects, which read GetWText, walk and keep state for those alone.
    void SetBuiltCharacters(size_t count);

    void LockTextForRebuild() { m_rebuildLock.Lock(); }
    void UnlockTextForRebuild() { m_rebuildLock.Unlock(); }

    bool GetNeedToRebuildGlyphs() const { return m_bNeedToRebuildGlyphs.load(); }
    void SetNeedToRebuildGlyphs(bool rebuild) { m_bNeedToRebuildGlyphs.store(rebuild); }
    // What the built characters hold of their scene's budget; the font pool charges it as it
    // builds them, under the rebuild lock.
    KRT_BudgetCharge& CharacterCharge() { return m_characterCharge; }
    bool GetNeedToRebuildTextProp() const { return m_bNeedToRebuildTextProp; }
    void SetNeedToRebuildTextProp(bool rebuild) { m_bNeedToRebuildTextProp = rebuild; }

    // Style 0 draws the text, style 1 its shadow; empty when absent.
    void SetTextStyle(unsigned int which, std::shared_ptr<KRT_TextStyle> style);
    std::shared_ptr<KRT_TextStyle> GetTextStyle(unsigned int which) const;

    // Clock formats are borrowed: the text never frees them.
    void AddClockFormat(KRT_Clock* clock) { m_clockFormats.push_back(clock); }
    size_t GetClockFormatCount() const { return m_clockFormats.size(); }
    // Null when i is not below the count.
    KRT_Clock* GetClockFormatAt(size_t i) const;
    void ClearAllClockFormat() { m_clockFormats.clear(); }

    float GetHighestGlyphTop() const { return m_fHighestGlyphTop; }
    void SetHighestGlyphTop(float top) { m_fHighestGlyphTop = top; }
    float GetLowestGlyphBottom() const { return m_fLowestGlyphBottom; }
    void SetLowestGlyphBottom(float bottom) { m_fLowestGlyphBottom = bottom; }
    const KRT_Vector3D& GetShadowOffset() const { return m_vShadowOffset; }
    void SetShadowOffset(const KRT_Vector3D& offset) { m_vShadowOffset = offset; }

    float GetCharSpacing() const { return m_fCharSpacing; }
    void SetCharSpacing(float spacing) { m_fCharSpacing = spacing; }
    float GetLineHeight() const { return m_fLineHeight; }
    void SetLineHeight(float height) { m_fLineHeight = height; }
    float GetWordSpacing() const { return m_fWordSpacing; }
    void SetWordSpacing(float spacing) { m_fWordSpacing = spacing; }
    bool GetRightToLeft() const { return m_bRightToLeft; }
    void SetRightToLeft(bool rightToLeft) { m_bRightToLeft = rightToLeft; }
    uint32_t GetFurtherSetting() const { return m_uiFurtherSetting; }
    void SetFurtherSetting(uint32_t setting) { m_uiFurtherSetting = setting; }
    // 3 centre, 4 top, 5 bottom, anything else none.
    uint32_t GetVerticalAlignment() const { return m_uiVerticalAlignment; }
    void SetVerticalAlignment(uint32_t alignment) { m_uiVerticalAlignment = alignment; }
    // 1 left, 2 right, 3 centre.
    uint32_t GetHorizontalAlignment() const { return m_uiHorizontalAlignment; }
    void SetHorizontalAlignment(uint32_t alignment) { m_uiHorizontalAlignment = alignment; }

    // The shadow angle is in degrees.
    float GetShadowAngle() const { return m_fShadowAngle; }
    void SetShadowAngle(float angle) { m_fShadowAngle = angle; }
    float GetShadowDistance() const { return m_fShadowDistance; }
    void SetShadowDistance(float distance) { m_fShadowDistance = distance; }
    float GetShadowDepth() const { return m_fShadowDepth; }
    void SetShadowDepth(float depth) { m_fShadowDepth = depth; }
    float GetShadowAlpha() const { return m_fShadowAlpha; }
    void SetShadowAlpha(float alpha) { m_fShadowAlpha = alpha; }
    bool GetShadowUseMaterial() const { return m_bShadowUseMaterial; }
    void SetShadowUseMaterial(bool useMaterial) { m_bShadowUseMaterial = useMaterial; }
    const KRT_Vector3D& GetShadowColor() const { return m_vShadowColor; }
    void SetShadowColor(const KRT_Vector3D& colour) { m_vShadowColor = colour; }

    bool GetWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool wrap) { m_bWordWrap = wrap; }
    float GetWrapWidth() const { return m_fWrapWidth; }
    void SetWrapWidth(float width) { m_fWrapWidth = width; }
    float GetWrapHeight() const { return m_fWrapHeight; }
    void SetWrapHeight(float height) { m_fWrapHeight = height; }

private:
    std::wstring m_wsOwnText;
    std::array<std::shared_ptr<KRT_TextStyle>, 2> m_styles;
    KRT_Lock m_rebuildLock;
    // Raised by writers on other threads, read by the rendering thread.
    std::atomic<bool> m_bNeedToRebuildGlyphs{true};
    // Handed to animation channels, which write it on the rendering thread.
    bool m_bNeedToRebuildTextProp = true;
    std::vector<KRT_Clock*> m_clockFormats;
    float m_fHighestGlyphTop = 0.0f;
    float m_fLowestGlyphBottom = 0.0f;
    KRT_Vector3D m_vShadowOffset = KRT_Vector3D::ZERO;
    float m_fCharSpacing = 0.0f;
    float m_fLineHeight = 0.0f;
    float m_fWordSpacing = 0.0f;
    bool m_bRightToLeft = false;
    uint32_t m_uiFurtherSetting = 0;
    uint32_t m_uiVerticalAlignment = 0;
    uint32_t m_uiHorizontalAlignment = 0;
    float m_fShadowAngle = 0.0f;
    float m_fShadowDistance = 0.0f;
    float m_fShadowDepth = 0.0f;
    float m_fShadowAlpha = 0.0f;
    bool m_bShadowUseMaterial = false;
    KRT_Vector3D m_vShadowColor = KRT_Vector3D::ZERO;
    bool m_bWordWrap = false;
    float m_fWrapWidth = 0.0f;
    float m_fWrapHeight = 0.0f;
    KRT_BudgetCharge m_characterCharge{KRT_BudgetItem::CHARACTERS};
};
