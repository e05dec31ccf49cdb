#pragma once
// A text object of a scene: its wide text and the lock under which the text is replaced
// and its glyphs are rebuilt. Layout, styles and glyph building belong to the text engine.
#include "KRT_Lock.h"
#include "scene/KRT_Drawable.h"

#include <string>

class KRT_Text : public KRT_Drawable {
public:
    KRT_Text();

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRTTOKEN_TEXT2; }
    bool IsLeaf() const override { return true; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return false; }

    // Drops one trailing line feed; stores the rest and flags the glyphs for rebuilding
    // only when it differs from the current text. Callers that may race with the glyph
    // rebuild hold the rebuild lock.
    void SetWText(const std::wstring& text);
    const std::wstring& GetWText() const { return m_wsText; }

    void LockTextForRebuild() { m_rebuildLock.Lock(); }
    void UnlockTextForRebuild() { m_rebuildLock.Unlock(); }

    bool GetNeedToRebuildGlyphs() const { return m_bNeedToRebuildGlyphs; }
    void SetNeedToRebuildGlyphs(bool rebuild) { m_bNeedToRebuildGlyphs = rebuild; }

private:
    std::wstring m_wsText;
    KRT_Lock m_rebuildLock;
    bool m_bNeedToRebuildGlyphs = false;
};
