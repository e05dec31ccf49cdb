#include "FTGLTextureFont.h"

#include "FTTextureGlyph.h"
#include "KRTError.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_TextureF.h"
#include "text/KRT_BaseFont.h"

#include <algorithm>
#include <cmath>

namespace texture_font {

constexpr int kGlyphCellWidth = 128;
// Page images: one byte of alpha a pixel, sampled linearly with mipmaps, clamped to the
// edge so that neighbouring cells do not bleed into a glyph's border.
constexpr int kAlphaFormat = KRT_Image::PIXEL_ALPHA8;
constexpr int kFilterMipmapped = 3;
constexpr int kWrapClampToEdge = 1;

// The smallest power of two not below n, at most the largest page side.
int PageSide(int64_t n) {
    int side = 1;
    while (side < n && side < FTGLTextureFont::kLargestTextureSize)
        side *= 2;
    return side;
}

} // namespace texture_font

FTGLTextureFont::FTGLTextureFont(std::shared_ptr<KRT_BaseFont> baseFont, FTRasterWorkArea& workArea)
    : FTFont(std::move(baseFont)), m_workArea(workArea) {
    if (const std::shared_ptr<KRT_BaseFont>& font = GetBaseFont()) {
        m_iCellSize = CellSizeOf(font->GetTextureCellSize());
        m_iNumGlyphs = m_iRemGlyphs = font->GetGlyphCount();
    }
}

FTGLTextureFont::~FTGLTextureFont() = default;

int FTGLTextureFont::CellSizeOf(float textureCellSize) {
    // The size comes from the scene file: a value that is no number or far too large
    // must not reach ceil's conversion or the page arithmetic.
    if (!std::isfinite(textureCellSize))
        return kDefaultCellSize;
    const float cell = std::ceil(std::min(textureCellSize, float{kLargestCellSize}));
    return cell > 1.0f ? static_cast<int>(cell) : kDefaultCellSize;
}

bool FTGLTextureFont::FaceSize(unsigned int, unsigned int) {
    return true;
}

void FTGLTextureFont::CalculateTextureSize() {
    m_iMaxTextureSize = kLargestTextureSize;
    const int64_t cellWidth = std::max(m_iGlyphWidth, 1);
    // Sized for at least one more glyph: a font whose codes share glyphs makes more glyphs
    // than it has, and a page must always hold at least one glyph a row.
    const int64_t comingGlyphs = std::max<int64_t>(m_iRemGlyphs, 1);
    m_iTextureWidth = texture_font::PageSide(comingGlyphs * cellWidth + 2 * m_iPadding);
    const int64_t glyphsPerRow =
        std::max<int64_t>((m_iTextureWidth - 2 * m_iPadding) / cellWidth, 1);
    m_iTextureHeight =
        texture_font::PageSide((m_iNumGlyphs / glyphsPerRow + 1) * int64_t{m_iGlyphHeight});
}

std::shared_ptr<KRT_Texture> FTGLTextureFont::CreateKRTTexture() {
    const int lastWidth = m_iTextureWidth;
    const int lastHeight = m_iTextureHeight;
    CalculateTextureSize();
    const auto width32 = static_cast<uint32_t>(m_iTextureWidth);
    const auto height32 = static_cast<uint32_t>(m_iTextureHeight);
    // One byte a pixel, kept by the engine and by the driver.
    const uint64_t bytes =
        KRT_SceneBudget::PictureBytes(width32, height32, uint64_t{width32} * height32, 1);
    const std::shared_ptr<KRT_SceneBudget>& scene = KRT_SceneBudget::Current();
    const bool engineGrants = m_pageCharge.GrowWholeForEngine(bytes);
    if (!engineGrants ||
        (scene && !scene->ChargeShared(KRT_BudgetItem::PICTURE_BYTES, m_uiAccountOwner,
                                       m_pageCharge.Amount()))) {
        if (engineGrants)
            m_pageCharge.Shrink(bytes);
        else
            KrtLog(600, L"SceneBudget",
                   L"A glyph atlas page of %llu bytes is not made: pictures hold %llu of the "
                   L"engine's %llu",
                   static_cast<unsigned long long>(bytes),
                   static_cast<unsigned long long>(
                       KRT_SceneBudget::EngineUsed(KRT_BudgetItem::PICTURE_BYTES)),
                   static_cast<unsigned long long>(
                       KRT_SceneBudget::EngineLimit(KRT_BudgetItem::PICTURE_BYTES)));
        // Glyphs still go to the last page while it has room: its sizes stay.
        m_iTextureWidth = lastWidth;
        m_iTextureHeight = lastHeight;
        return nullptr;
    }
    KRT_IFactory* factory = KRT_Factory::GetFactory();
    std::shared_ptr<KRT_Image> image = factory->CreateImage();
    std::shared_ptr<KRT_TextureF> texture = factory->CreateTexture();
    if (!image || !texture)
        return nullptr;
    const auto width = static_cast<uint16_t>(m_iTextureWidth);
    const auto height = static_cast<uint16_t>(m_iTextureHeight);
    image->SetPixelFormat(texture_font::kAlphaFormat);
    image->SetWidth(width);
    image->SetHeight(height);
    image->SetContentWidth(width);
    image->SetContentHeight(height);
    image->SetPixelData(std::vector<uint8_t>(size_t{width} * height, 0));
    image->SetPixelDataWord(1);
    texture->SetImage(image);
    texture->SetFilterMode(texture_font::kFilterMipmapped);
    texture->SetWrapMode(texture_font::kWrapClampToEdge);
    return texture;
}

bool FTGLTextureFont::ChargeCurrentScene() const {
    const std::shared_ptr<KRT_SceneBudget>& scene = KRT_SceneBudget::Current();
    return !scene || scene->ChargeShared(KRT_BudgetItem::PICTURE_BYTES, m_uiAccountOwner,
                                         m_pageCharge.Amount());
}

std::shared_ptr<KRT_Texture> FTGLTextureFont::GetFontTextureAt(size_t page) const {
    return page < m_textureIdList.size() ? m_textureIdList[page] : nullptr;
}

std::unique_ptr<FTGlyph> FTGLTextureFont::MakeGlyph(unsigned int glyphIndex) {
    const FT_Outline* outline = m_face.GetOutline(glyphIndex);
    if (!outline || !GetBaseFont()) {
        m_error = m_face.Error();
        return nullptr;
    }
    m_iGlyphWidth = texture_font::kGlyphCellWidth;
    m_iGlyphHeight = 2 * m_iCellSize;

    const auto newPage = [this] {
        std::shared_ptr<KRT_Texture> page = CreateKRTTexture();
        if (!page)
            return false;
        m_textureIdList.push_back(std::move(page));
        return true;
    };
    if (m_textureIdList.empty()) {
        if (!newPage())
            return nullptr;
        m_iXOffset = m_iYOffset = m_iPadding;
    }
    if (m_iXOffset > m_iTextureWidth - m_iGlyphWidth) {
        // The place moves only once the glyph has one: a page the budget refuses leaves it
        // where it was, so the next glyph never lands outside the last page.
        int nextY = m_iYOffset + m_iGlyphHeight;
        if (nextY > m_iTextureHeight - m_iGlyphHeight) {
            if (!newPage())
                return nullptr;
            nextY = m_iPadding;
        }
        m_iXOffset = m_iPadding;
        m_iYOffset = nextY;
    }

    const unsigned int pageIndex = static_cast<unsigned int>(m_textureIdList.size() - 1);
    auto glyph =
        std::make_unique<FTTextureGlyph>(*outline, GetBaseFont()->GetUnitDivisor(), m_workArea,
                                         m_textureIdList.back()->GetOwnImage(), pageIndex,
                                         m_iXOffset, m_iYOffset, m_iTextureWidth, m_iTextureHeight);
    --m_iRemGlyphs;
    m_iXOffset += glyph->Width() + m_iPadding;
    return glyph;
}
