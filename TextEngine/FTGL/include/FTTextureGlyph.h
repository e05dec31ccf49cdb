#pragma once
// A glyph drawn into a page of a texture font: its outline is rasterised with coverage
// into the shared work area, copied into the page image at the place the font chose, and
// drawn as one quad whose texture coordinates point at that place.
#include "FTGlyph.h"
#include "FTPoint.h"
#include "FTRasterWorkArea.h"

#include <memory>

class KRT_Image;

class FTTextureGlyph : public FTGlyph {
public:
    // The outline is taken as 26.6 fixed-point pixels; u divides it into scene units for
    // the quad. (x, y) is the glyph's top-left pixel in the page of pageWidth x pageHeight.
    FTTextureGlyph(const FT_Outline& outline, float u, FTRasterWorkArea& workArea,
                   const std::shared_ptr<KRT_Image>& page, unsigned int pageIndex, int x, int y,
                   int pageWidth, int pageHeight);
    ~FTTextureGlyph() override;

    // The rasterised size in pixels; 0 for an outline without area.
    int Width() const { return m_destWidth; }
    int Height() const { return m_destHeight; }
    unsigned int GetPageIndex() const { return m_glTextureID; }
    // Only x and y are used: the left and top, then the right and bottom of the glyph's
    // place in its page, as fractions of the page size.
    const FTPoint& LowerLeftTexCoord() const { return m_uv[0]; }
    const FTPoint& UpperRightTexCoord() const { return m_uv[1]; }

    // Rasterises the outline into the work area: the bitmap, the glyph's size and first
    // row and column, and the span extremes. The bottom line lands on row 191 and the pen
    // on column 64; lines and columns outside the bitmap are dropped.
    static void CreateGlyphBuffer(const FT_Outline& outline, FTRasterWorkArea& workArea);

private:
    // Zeroes what the last glyph drew into the bitmap.
    static void ClearLastGlyph(FTRasterWorkArea& workArea);
    // Copies the glyph from the work area into the page at (x, y), clipped to both.
    static void CopyIntoPage(const FTRasterWorkArea& workArea, KRT_Image& page, int x, int y);
    void BuildQuad();

    int m_destWidth = 0;
    int m_destHeight = 0;
    FTPoint m_uv[2];
    unsigned int m_glTextureID = 0;
};
