#include "FTTextureGlyph.h"

#include "FTGlyphBounds.h"
#include "FTLibrary.h"
#include "KRTAssert.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace texture_glyph {

// Where the rasteriser puts a glyph in the 256 x 256 bitmap: its first line on row
// kBottomRow, and x 0 of the outline on column kPenColumn. Lines below kLowestLine or from
// kTopLine up have no row; columns outside the bitmap are dropped the same way.
constexpr int32_t kBottomRow = 191;
constexpr int32_t kPenColumn = 64;
constexpr int32_t kLowestLine = -54;
constexpr int32_t kTopLine = kBottomRow + 1;

void RenderSpans(int y, int count, const FT_Span* spans, void* user) {
    FTRasterWorkArea& area = *static_cast<FTRasterWorkArea*>(user);
    if (y < area.minY) {
        if (y < kLowestLine)
            return;
        area.minY = y;
    }
    if (y + 1 > area.maxY) {
        if (y + 1 > kTopLine)
            return;
        area.maxY = y + 1;
    }
    // The first line seen fixes the bottom row; rows run top-down from there.
    const int64_t row = int64_t{kBottomRow} + area.minY - y;
    const bool rowInBitmap = row >= 0 && row < FTRasterWorkArea::kSide;
    for (int i = 0; i < count; ++i) {
        const FT_Span& span = spans[i];
        area.minX = std::min<int32_t>(area.minX, span.x);
        area.maxX = std::max<int32_t>(area.maxX, span.x + span.len);
        if (!rowInBitmap)
            continue;
        // Each span is clipped to its own row, so it never runs into the next one.
        const int64_t first = std::max<int64_t>(int64_t{span.x} + kPenColumn, 0);
        const int64_t end =
            std::min<int64_t>(int64_t{span.x} + span.len + kPenColumn, FTRasterWorkArea::kSide);
        if (first < end)
            std::memset(area.bitmap.data() + row * FTRasterWorkArea::kSide + first, span.coverage,
                        static_cast<size_t>(end - first));
    }
}

} // namespace texture_glyph

FTTextureGlyph::FTTextureGlyph(const FT_Outline& outline, float u, FTRasterWorkArea& workArea,
                               const std::shared_ptr<KRT_Image>& page, unsigned int pageIndex,
                               int x, int y, int pageWidth, int pageHeight)
    : FTGlyph(outline, u), m_glTextureID(pageIndex) {
    KRT_ASSERT(pageWidth > 0 && pageHeight > 0 && x >= 0 && y >= 0);
    // Refused before FreeType walks it: no raster, no place in the page, no quad.
    if (const wchar_t* refusal = glyph_bounds::RasterRefusal(outline, texture_glyph::kLowestLine,
                                                             texture_glyph::kTopLine)) {
        Drop(refusal);
        return;
    }
    CreateGlyphBuffer(outline, workArea);
    m_destWidth = workArea.width;
    m_destHeight = workArea.height;
    if (page)
        CopyIntoPage(workArea, *page, x, y);

    const double w = pageWidth;
    const double h = pageHeight;
    m_uv[0] = FTPoint(static_cast<float>(x / w), static_cast<float>(y / h));
    m_uv[1] = FTPoint(static_cast<float>((x + int64_t{m_destWidth}) / w),
                      static_cast<float>((y + int64_t{m_destHeight} + 1) / h));
    BuildQuad();
    // The page changed: let the device take it up at the next draw, again when it already
    // holds an older state of the page.
    if (page) {
        page->SetUploadHeld(false);
        page->SetPixelsChanged(true);
    }
}

FTTextureGlyph::~FTTextureGlyph() = default;

void FTTextureGlyph::CreateGlyphBuffer(const FT_Outline& outline, FTRasterWorkArea& area) {
    ClearLastGlyph(area);
    area.minX = area.minY = FTRasterWorkArea::kSide;
    area.maxX = area.maxY = -FTRasterWorkArea::kSide;
    area.width = area.height = 0;

    // Only what can land in the bitmap is rasterised, however large the outline; keeping
    // to the outline's own box as well saves FreeType sweeping empty lines.
    FT_BBox box{};
    FT_Outline_Get_CBox(&outline, &box);
    FT_BBox clip{};
    clip.xMin = std::max<FT_Pos>(box.xMin >> 6, -texture_glyph::kPenColumn);
    clip.xMax =
        std::min<FT_Pos>((box.xMax >> 6) + 1, FTRasterWorkArea::kSide - texture_glyph::kPenColumn);
    clip.yMin = std::max<FT_Pos>(box.yMin >> 6, texture_glyph::kLowestLine);
    clip.yMax = std::min<FT_Pos>((box.yMax >> 6) + 1, texture_glyph::kTopLine);
    FT_Library library = FTLibrary::Instance().GetLibrary();
    if (library && outline.n_points > 0 && clip.xMin < clip.xMax && clip.yMin < clip.yMax) {
        FT_Raster_Params params{};
        params.source = &outline;
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = texture_glyph::RenderSpans;
        params.user = &area;
        params.clip_box = clip;
        // An outline FreeType refuses (too large to rasterise) leaves an empty raster.
        FT_Outline_Render(library, const_cast<FT_Outline*>(&outline), &params);
    }

    if (area.maxX - area.minX > 0)
        area.width = area.maxX - area.minX;
    if (area.maxY - area.minY > 0)
        area.height = area.maxY - area.minY;
    area.firstRow = texture_glyph::kTopLine - area.height;
    area.firstColumn = area.minX + texture_glyph::kPenColumn;
}

void FTTextureGlyph::ClearLastGlyph(FTRasterWorkArea& area) {
    // Spans are only ever written inside the last glyph's rows and columns, so clearing
    // that rectangle clears the whole bitmap.
    const int64_t side = FTRasterWorkArea::kSide;
    const int64_t rowBegin = std::clamp<int64_t>(area.firstRow, 0, side);
    const int64_t rowEnd = std::clamp<int64_t>(int64_t{area.firstRow} + area.height, 0, side);
    const int64_t columnBegin = std::clamp<int64_t>(area.firstColumn, 0, side);
    const int64_t columnEnd = std::clamp<int64_t>(int64_t{area.firstColumn} + area.width, 0, side);
    if (columnBegin >= columnEnd)
        return;
    for (int64_t row = rowBegin; row < rowEnd; ++row)
        std::memset(area.bitmap.data() + row * side + columnBegin, 0,
                    static_cast<size_t>(columnEnd - columnBegin));
}

void FTTextureGlyph::CopyIntoPage(const FTRasterWorkArea& area, KRT_Image& page, int x, int y) {
    uint8_t* pixels = page.GetPixelData();
    const int64_t pageWidth = page.GetWidth();
    const int64_t pageHeight = page.GetHeight();
    if (area.width <= 0 || area.height <= 0 || !pixels ||
        uint64_t(pageWidth * pageHeight) > page.GetPixelDataSize())
        return;
    // Clipped against the bitmap (a tall glyph starts above row 0) and against the page
    // (a glyph larger than its cell, or placed near the page's edge).
    const int64_t side = FTRasterWorkArea::kSide;
    const int64_t rowBegin = std::max<int64_t>(area.firstRow, 0);
    const int64_t rowEnd = std::min<int64_t>(
        {int64_t{area.firstRow} + area.height, side, area.firstRow + pageHeight - y});
    const int64_t columnBegin = std::max<int64_t>(area.firstColumn, 0);
    const int64_t columnEnd = std::min<int64_t>(
        {int64_t{area.firstColumn} + area.width, side, area.firstColumn + pageWidth - x});
    if (columnBegin >= columnEnd)
        return;
    for (int64_t row = rowBegin; row < rowEnd; ++row) {
        const uint8_t* source = area.bitmap.data() + row * side + columnBegin;
        uint8_t* target =
            pixels + (y + row - area.firstRow) * pageWidth + (x + columnBegin - area.firstColumn);
        std::memcpy(target, source, static_cast<size_t>(columnEnd - columnBegin));
    }
}

void FTTextureGlyph::BuildQuad() {
    std::shared_ptr<KRT_GeometryFGL> geometry = KRT_Factory::GetFactory()->CreateGeometry();
    if (!geometry)
        return;
    const float leftU = static_cast<float>(m_uv[0].X());
    const float topV = static_cast<float>(m_uv[0].Y());
    const float rightU = static_cast<float>(m_uv[1].X());
    const float bottomV = static_cast<float>(m_uv[1].Y());
    const FTBBox& box = BBox();
    geometry->BeginExport();
    geometry->BeginMesh(KRT_Geometry::GEOM_TRIANGLE_FAN, 4);
    geometry->AddVertexTexcoord(box.lowerX, box.upperY, 0.0f, leftU, topV);
    geometry->AddVertexTexcoord(box.lowerX, box.lowerY, 0.0f, leftU, bottomV);
    geometry->AddVertexTexcoord(box.upperX, box.lowerY, 0.0f, rightU, bottomV);
    geometry->AddVertexTexcoord(box.upperX, box.upperY, 0.0f, rightU, topV);
    geometry->EndMesh();
    geometry->EndExport();
    FinishGeometry(*geometry);
    SetGeometry(std::move(geometry));
}
