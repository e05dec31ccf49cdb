#pragma once
// The base of the glyph-engine fonts. A font is made from a base font of a scene file and
// is a scene object, so that the object pool can share it between texts. The two kinds of
// font differ only in the glyphs they make (MakeGlyph).
#include "FTFace.h"
#include "FTGlyph.h"
#include "FTGlyphContainer.h"
#include "FTPoint.h"
#include "FTSize.h"

#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>
#include <string>

class KRT_BaseFont;
struct BASE_GLYPH;

class FTFont : public KRT_Base {
public:
    // The error the font takes when a glyph cannot be made.
    static constexpr FT_Error kGlyphNotMade = 19;

    explicit FTFont(std::shared_ptr<KRT_BaseFont> baseFont);
    ~FTFont() override;

    KRT_TOKEN GetObjectToken() const override { return NONE; }
    bool IsLeaf() const override { return false; }

    // Sizing applies to faces opened from font files; a base font has its size already,
    // so there is nothing to size and the answer is false.
    virtual bool FaceSize(unsigned int size, unsigned int resolution = 72);
    virtual void Depth(float depth);
    // CheckGlyph for every character; false when a glyph could not be made.
    virtual bool PrepareGlyphs(const std::wstring& text);

    // Makes sure the glyph of the code is made. True when it exists or the base font does
    // not map the code (logged, nothing stored); false when it could not be made, which
    // also gives the font the error kGlyphNotMade.
    bool CheckGlyph(uint32_t characterCode);
    // The base font's advance of the glyph mapped to the code's low 16 bits; 0 without one.
    float CharAdvanceX(uint32_t characterCode) const;
    float CharAdvanceY(uint32_t characterCode) const;

    // Null while the font has an error from its making.
    FTGlyphContainer* GetGlyphContainer() const { return m_glyphList.get(); }
    const std::shared_ptr<KRT_BaseFont>& GetBaseFont() const { return m_face.GetBaseFont(); }
    // 0 while good.
    FT_Error Error() const { return m_error; }

    // A new glyph of the base font's glyph index, or none (then the font's error is set).
    virtual std::unique_ptr<FTGlyph> MakeGlyph(unsigned int glyphIndex) = 0;

protected:
    FTFace m_face;
    FTSize m_charSize;
    bool m_bUseDisplayList = false;
    FT_Error m_error = 0;
    std::unique_ptr<FTGlyphContainer> m_glyphList;
    FTPoint m_pen;

private:
    const BASE_GLYPH* GlyphOfCode(uint32_t characterCode) const;
};
