#pragma once
// The video stream format that sizes the video buffers of a media pool and the texture
// the renderer copies frames into. The values come from the decoder.

// The decoder's pixel layouts. The graphics device knows two of them by number; any
// other layout is handed over as 3 bytes a pixel.
enum KRT_EVideoFormat : int {
    KRT_VIDEO_FORMAT_BGRA = 4,   // 4 bytes a pixel: blue, green, red, alpha
    KRT_VIDEO_FORMAT_YUV420 = 5, // planar Y, then V, then U at a quarter of the size each
};

class KRT_IVideoBufferInfo {
public:
    virtual ~KRT_IVideoBufferInfo() = default;

    virtual KRT_EVideoFormat GetVideoFormat() const = 0;
    virtual void SetVideoFormat(KRT_EVideoFormat format) = 0;
    // Pixels.
    virtual int GetVideoWidth() const = 0;
    virtual void SetVideoWidth(int width) = 0;
    virtual int GetVideoHeight() const = 0;
    virtual void SetVideoHeight(int height) = 0;
    // Bytes per frame buffer.
    virtual int GetBufferSize() const = 0;
    virtual void SetBufferSize(int size) = 0;
    virtual int GetPrefferredBufferCount() const = 0;
    virtual void SetPrefferredBufferCount(int count) = 0;
};
