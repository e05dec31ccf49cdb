#pragma once
// A font whose glyphs are drawn into atlas pages: one-byte alpha images held by scene
// textures, filled row by row in cells, a new page when one is full.
#include "FTFont.h"
#include "FTRasterWorkArea.h"
#include "scene/KRT_SceneBudget.h"

#include <cstdint>
#include <memory>
#include <vector>

class KRT_Texture;

class FTGLTextureFont : public FTFont {
public:
    // Sides of a page never exceed this many pixels.
    static constexpr int kLargestTextureSize = 1024;
    // The cell size the base font's texture cell size gives when it is not above 1 or not
    // a number at all, and the largest one it may give.
    static constexpr int kDefaultCellSize = 64;
    static constexpr int kLargestCellSize = 128;

    // The work area is shared by every texture font; it must outlive the font.
    FTGLTextureFont(std::shared_ptr<KRT_BaseFont> baseFont, FTRasterWorkArea& workArea);
    ~FTGLTextureFont() override;

    // Base fonts come sized; nothing to do.
    bool FaceSize(unsigned int size, unsigned int resolution = 72) override;

    std::unique_ptr<FTGlyph> MakeGlyph(unsigned int glyphIndex) override;

    // Sizes the next page for the glyphs still to come.
    void CalculateTextureSize();
    // A new zeroed page of the calculated size; the caller keeps it in the pages. Empty,
    // the sizes of the last page kept, when the engine's pixel account or the budget of the
    // scene the font grows for grants no page (KRT_SceneBudget).
    std::shared_ptr<KRT_Texture> CreateKRTTexture();
    // The page, or empty past the last one.
    std::shared_ptr<KRT_Texture> GetFontTextureAt(size_t page) const;
    size_t PageCount() const { return m_textureIdList.size(); }
    // The font is pooled: every scene whose texts use it holds its pages in its own budget,
    // the engine once (the font's own charge). False (logged once) when the budget of the
    // scene the thread works for cannot hold them; true outside any scene.
    bool ChargeCurrentScene() const;
    // The pages' bytes in the pixel account (with the driver's copies).
    uint64_t PageBytes() const { return m_pageCharge.Amount(); }

    int TextureWidth() const { return m_iTextureWidth; }
    int TextureHeight() const { return m_iTextureHeight; }
    int CellSize() const { return m_iCellSize; }
    int GlyphCellWidth() const { return m_iGlyphWidth; }
    int GlyphCellHeight() const { return m_iGlyphHeight; }
    int XOffset() const { return m_iXOffset; }
    int YOffset() const { return m_iYOffset; }
    int Padding() const { return m_iPadding; }

    // The cell size of a base font's texture cell size (its text's line height).
    static int CellSizeOf(float textureCellSize);

private:
    FTRasterWorkArea& m_workArea;
    int m_iMaxTextureSize = 0;
    int m_iTextureWidth = 0;
    int m_iTextureHeight = 0;
    std::vector<std::shared_ptr<KRT_Texture>> m_textureIdList;
    int m_iGlyphHeight = 0;
    int m_iGlyphWidth = 0;
    int m_iPadding = 3;
    int m_iCellSize = kDefaultCellSize;
    int64_t m_iNumGlyphs = 0;
    int64_t m_iRemGlyphs = 0;
    int m_iXOffset = 0;
    int m_iYOffset = 0;
    // The pages' bytes, charged to the engine alone; each scene's part is in its budget
    // under m_uiAccountOwner.
    KRT_BudgetCharge m_pageCharge{KRT_BudgetItem::PICTURE_BYTES};
    const uint64_t m_uiAccountOwner = KRT_SceneBudget::NewOwner();
};
