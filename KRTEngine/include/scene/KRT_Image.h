#pragma once
// The pixel resource of a scene: a still picture decoded at import, or a placeholder
// that a live video input feeds.
#include "scene/KRT_Base.h"
#include "scene/KRT_SceneBudget.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class KRT_Image : public KRT_Base {
public:
    // Pixel formats the graphics device uploads.
    enum PIXEL_FORMAT : int {
        PIXEL_NONE = 0,
        PIXEL_ALPHA8 = 1,
        PIXEL_RGBA8 = 2,
        PIXEL_RGB8 = 3,
        PIXEL_LUMINANCE8 = 4,
        PIXEL_RGB565 = 5,
        PIXEL_RGBA4444 = 6,
        PIXEL_RGBA5551 = 7,
        PIXEL_DXT1 = 20,
        PIXEL_DXT1_ALPHA = 21,
        PIXEL_DXT3 = 22,
        PIXEL_DXT5 = 23,
    };

    // Uploads read rows padded to this many bytes.
    static constexpr uint32_t UPLOAD_ROW_ALIGNMENT = 4;

    KRT_Image() = default;
    // Hands the image's OpenGL names to the release queue of the render thread.
    ~KRT_Image() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return m_bVideo ? VDOIMAGE : IMAGE; }
    bool IsLeaf() const override { return true; }

    // Bytes per pixel of an uncompressed format; nothing for compressed and unknown ones.
    static std::optional<uint32_t> GetBytesPerPixel(int format);

    int GetPixelFormat() const { return m_iPixelFormat; }
    void SetPixelFormat(int format) { m_iPixelFormat = format; }
    int GetEncoded() const { return m_iEncoded; }
    void SetEncoded(int encoded) { m_iEncoded = encoded; }

    uint16_t GetWidth() const { return m_uiWidth; }
    void SetWidth(uint16_t width) { m_uiWidth = width; }
    uint16_t GetHeight() const { return m_uiHeight; }
    void SetHeight(uint16_t height) { m_uiHeight = height; }
    uint16_t GetContentWidth() const { return m_uiContentWidth; }
    void SetContentWidth(uint16_t width) { m_uiContentWidth = width; }
    uint16_t GetContentHeight() const { return m_uiContentHeight; }
    void SetContentHeight(uint16_t height) { m_uiContentHeight = height; }

    // Stores the pixels for the current format, width and height. Uncompressed pixels of
    // a still image must cover width x height pixels, otherwise nothing changes and the
    // answer is false; an accepted buffer is padded with zeros so that a row-aligned
    // upload never reads past it. Compressed data and video buffers are stored as given;
    // an empty buffer removes the pixels.
    bool SetPixelData(std::vector<uint8_t> data);
    const uint8_t* GetPixelData() const {
        return m_pPixelData.empty() ? nullptr : m_pPixelData.data();
    }
    // For the glyph engine, which draws glyphs into the pixels of its atlas pages.
    uint8_t* GetPixelData() { return m_pPixelData.empty() ? nullptr : m_pPixelData.data(); }
    uint32_t GetPixelDataSize() const { return static_cast<uint32_t>(m_pPixelData.size()); }
    // The pixel bytes that every image of the process holds at this moment.
    static uint64_t GetLivePixelBytes() { return s_uiLivePixelBytes.load(); }
    // The word stored after the data size; the glyph engine sets it to 1 on its pages.
    uint32_t GetPixelDataWord() const { return m_uiPixelDataWord; }
    void SetPixelDataWord(uint32_t word) { m_uiPixelDataWord = word; }
    // While set, the device does not create the image's texture yet.
    bool IsUploadHeld() const { return m_bUploadHeld; }
    void SetUploadHeld(bool held) { m_bUploadHeld = held; }
    // Set when the pixels changed after the texture was created: the device uploads them
    // again at the next draw. Glyph pages gain glyphs while texts that use them are shown.
    bool ArePixelsChanged() const { return m_bPixelsChanged; }
    void SetPixelsChanged(bool changed) { m_bPixelsChanged = changed; }

    // What the picture holds of its scene's account (KRT_SceneBudget), charged before its
    // pixels are allocated or decoded: its pixel bytes with the driver's copy. (Its decoding
    // work is held by the decoder while it runs, not by the picture.)
    KRT_BudgetCharge& PixelCharge() { return m_pixelCharge; }

    // The buffer of width x height x 4 bytes in which the device converts video frames.
    bool InitCacheColor();
    uint8_t* GetCacheColor() { return m_pCacheColor.empty() ? nullptr : m_pCacheColor.data(); }

    uint32_t GetTextureName() const { return m_uiTextureName; }
    void SetTextureName(uint32_t name) { m_uiTextureName = name; }
    uint32_t GetSourceTextureName() const { return m_uiSourceTextureName; }
    void SetSourceTextureName(uint32_t name) { m_uiSourceTextureName = name; }
    uint32_t GetPixelBufferName() const { return m_uiPixelBufferName; }
    void SetPixelBufferName(uint32_t name) { m_uiPixelBufferName = name; }
    uint32_t GetFrameBufferName() const { return m_uiFrameBufferName; }
    void SetFrameBufferName(uint32_t name) { m_uiFrameBufferName = name; }
    uint32_t GetRenderBufferName() const { return m_uiRenderBufferName; }
    void SetRenderBufferName(uint32_t name) { m_uiRenderBufferName = name; }

    int GetVideoSourceNumber() const { return m_iVideoSourceNumber; }
    void SetVideoSourceNumber(int number) { m_iVideoSourceNumber = number; }
    bool IsTextureCreated() const { return m_bTextureCreated; }
    void SetTextureCreated(bool created) { m_bTextureCreated = created; }
    bool IsVideo() const { return m_bVideo; }
    void SetVideo(bool video) { m_bVideo = video; }

private:
    static inline std::atomic<uint64_t> s_uiLivePixelBytes{0};

    std::vector<uint8_t> m_pCacheColor;
    int m_iPixelFormat = PIXEL_NONE;
    int m_iEncoded = 0;
    std::vector<uint8_t> m_pPixelData;
    uint32_t m_uiPixelDataWord = 0;
    uint32_t m_uiTextureName = 0;
    uint32_t m_uiSourceTextureName = 0;
    uint32_t m_uiPixelBufferName = 0;
    uint32_t m_uiFrameBufferName = 0;
    uint32_t m_uiRenderBufferName = 0;
    uint16_t m_uiWidth = 0;
    uint16_t m_uiHeight = 0;
    uint16_t m_uiContentWidth = 0;
    uint16_t m_uiContentHeight = 0;
    int m_iVideoSourceNumber = -1;
    bool m_bTextureCreated = false;
    bool m_bUploadHeld = false;
    bool m_bPixelsChanged = false;
    bool m_bVideo = false;
    KRT_BudgetCharge m_pixelCharge{KRT_BudgetItem::PICTURE_BYTES};
};
