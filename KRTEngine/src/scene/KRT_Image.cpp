/*
 * Manages an image's pixel bytes and colour cache, and passes its GL names to the release sink on
 * destruction. A shared counter tracks the pixel bytes held by living images, so replacing or
 * dropping a buffer has to adjust it.
 */
#include "scene/KRT_Image.h"

#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_IVisitor.h"

KRT_Image::~KRT_Image() {
    s_uiLivePixelBytes -= m_pPixelData.size();
    KRT_IGLNameRelease::Release({
        {KRT_GLObjectKind::RenderBuffer, m_uiRenderBufferName},
        {KRT_GLObjectKind::FrameBuffer, m_uiFrameBufferName},
        {KRT_GLObjectKind::Texture, m_uiSourceTextureName},
        {KRT_GLObjectKind::Texture, m_uiTextureName},
        {KRT_GLObjectKind::Buffer, m_uiPixelBufferName},
    });
}

void KRT_Image::Accept(KRT_IVisitor& visitor) {
    visitor.VisitImage(SharedAs<KRT_Image>());
}

// An unknown format gives no size, and SetPixelData then takes the data without a length check.
std::optional<uint32_t> KRT_Image::GetBytesPerPixel(int format) {
    switch (format) {
    case PIXEL_ALPHA8:
    case PIXEL_LUMINANCE8:
        return 1;
    case PIXEL_RGB565:
    case PIXEL_RGBA4444:
    case PIXEL_RGBA5551:
        return 2;
    case PIXEL_RGB8:
        return 3;
    case PIXEL_RGBA8:
        return 4;
    default:
        return std::nullopt;
    }
}

bool KRT_Image::SetPixelData(std::vector<uint8_t> data) {
    const std::optional<uint32_t> bytesPerPixel = GetBytesPerPixel(m_iPixelFormat);
    if (!data.empty() && bytesPerPixel && !m_bVideo) {
        const uint64_t row = uint64_t{m_uiWidth} * *bytesPerPixel;
        if (data.size() < row * m_uiHeight)
            return false;
        if (m_uiHeight > 0) {
            const uint64_t stride =
                (row + UPLOAD_ROW_ALIGNMENT - 1) / UPLOAD_ROW_ALIGNMENT * UPLOAD_ROW_ALIGNMENT;
            // The last row needs no padding. With an alignment of 4, a 3x2 RGB8 image has rows of
            // 9 bytes and a stride of 12, so 12 + 9 = 21 bytes are read and an 18-byte buffer
            // grows by 3 zeros.
            const uint64_t read = stride * (m_uiHeight - 1u) + row;
            if (data.size() < read)
                data.resize(read, 0);
        }
    }
    s_uiLivePixelBytes += data.size();
    // The old size must be taken off before the move replaces the buffer.
    s_uiLivePixelBytes -= m_pPixelData.size();
    m_pPixelData = std::move(data);
    return true;
}

bool KRT_Image::InitCacheColor() {
    if (m_uiWidth == 0 || m_uiHeight == 0)
        return false;
    // Widening to size_t first keeps the product from wrapping in 32 bits.
    m_pCacheColor.assign(size_t{m_uiWidth} * m_uiHeight * 4, 0);
    return true;
}
