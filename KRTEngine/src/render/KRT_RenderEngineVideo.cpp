// The render engine's video pass: copies the frame each media record has due into the
// record's image, making the image's video texture first when the stream needs one.
#include "render/KRT_RenderEngine.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "anim/KRT_Clip.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_ReleaseFGLVisitor.h"
#include "render/KRT_YUVConversion.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace video_frame {

// The largest power of two an image's 16-bit size fields hold.
constexpr uint64_t kLargest16BitSide = 32768;
constexpr uint64_t kSmallestSide = 16;

// Why a frame was refused; a record logs each reason once until a frame is taken again.
enum Refusal : int {
    // The state after a frame has been taken, which lets the next refusal be logged again.
    REFUSAL_NONE = 0,
    REFUSAL_BAD_SIZE,
    REFUSAL_TOO_LARGE,
    REFUSAL_SHORT_FRAME,
    REFUSAL_NO_MEMORY,
    REFUSAL_NO_TEXTURE,
    REFUSAL_UPLOAD,
};

// The texture side that holds a video side: the next power of two, at least 16.
uint64_t TextureSide(uint64_t side) {
    // For 720 the side doubles from 16 to 1024; 16 stays 16, and 0 also gives 16.
    uint64_t texture = kSmallestSide;
    while (texture < side)
        texture <<= 1;
    return texture;
}

// The largest texture side the image and the device can take.
uint64_t MaxTextureSide() {
    // 32768 is the limit unless the configuration reports a smaller positive size. The next power,
    // 65536, would become 0 in a 16-bit field.
    uint64_t largest = kLargest16BitSide;
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    if (config && config->m_pDeviceCapData) {
        const int device = config->m_pDeviceCapData->m_iTextureSize;
        if (device > 0)
            largest = std::min(largest, static_cast<uint64_t>(device));
    }
    return largest;
}

// Bytes the device reads for one frame of the format.
uint64_t FrameBytes(int format, uint64_t width, uint64_t height) {
    switch (format) {
    case KRT_VIDEO_FORMAT_BGRA:
        // The product needs 64 bits: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
        return width * height * 4;
    case KRT_VIDEO_FORMAT_YUV420:
        // The narrowing loses nothing, since the caller has already held both sides to at most
        // 32768.
        return KRT_YUVConversion::FrameSize(static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(height));
    default:
        return width * height * 3;
    }
}

// Bytes of the image's pixel buffer for a texture of the format.
uint64_t PixelBufferBytes(int format, uint64_t width, uint64_t height, int formatBufferSize) {
    // The listed formats get three bytes for each texture pixel, so 1024 x 512 gives 1,572,864.
    // The others use the buffer size the stream reports, and zero or less gives an empty buffer.
    switch (format) {
    case 1:
    case 3:
    case 5:
    case 6:
        return width * height * 3;
    default:
        return formatBufferSize > 0 ? static_cast<uint64_t>(formatBufferSize) : 0;
    }
}

void Refuse(KRT_MediaStruct& media, Refusal reason, const std::wstring& detail) {
    // Only a repeat of the last reason is silent; a different one replaces it and is logged.
    if (media.m_iFrameRefusal == reason)
        return;
    media.m_iFrameRefusal = reason;
    KRTError* const error = KRTError::getSingletonPtr();
    if (!error)
        return;
    const std::wstring name = media.m_spClip ? media.m_spClip->GetClipName() : std::wstring();
    error->SubmitLog(607, L"RenderEngine", L"Video frame of \"%s\" refused: %s.", name.c_str(),
                     detail.c_str());
}

// Holds the pool's lock for the copy.
class PoolLock {
public:
    // Tying the lock to the object's lifetime releases it on every early return of the frame
    // update.
    explicit PoolLock(KRT_IMediaBuffer& pool) : m_pool(pool) { m_pool.Lock(); }
    ~PoolLock() { m_pool.Unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    KRT_IMediaBuffer& m_pool;
};

// Marks the frame taken while it lives; then frees it and resumes the decoder, which may
// have paused for want of a free buffer.
class TakenFrame {
public:
    TakenFrame(KRT_IBuffer& frame, KRT_IDecoderPlugin* decoder)
        : m_frame(frame), m_pDecoder(decoder) {
        SetState(KRT_BUFFER_HANDED_OVER);
    }
    ~TakenFrame() {
        // The frame is freed before the decoder resumes, so the decoder finds a free buffer when
        // it wakes.
        SetState(KRT_BUFFER_FREE);
        if (m_pDecoder != nullptr)
            m_pDecoder->SetDecodePause(false, 0);
    }
    TakenFrame(const TakenFrame&) = delete;
    TakenFrame& operator=(const TakenFrame&) = delete;

private:
    void SetState(KRT_EBufferState state) {
        // The frame's own lock covers only the change of state. During the copy it is the
        // handed-over state that marks the frame as in use.
        m_frame.Lock();
        m_frame.SetBufferState(state);
        m_frame.Unlock();
    }

    KRT_IBuffer& m_frame;
    KRT_IDecoderPlugin* m_pDecoder;
};

} // namespace video_frame

bool KRT_RenderEngine::UpdateVideoFrameBuffer() {
    const KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    if (engine == nullptr)
        return false;
    bool updated = false;
    // The loop does not stop at the first success, so every loaded record gets its turn; true
    // means at least one image changed.
    for (const auto& [clip, media] : engine->GetMediaList())
        if (media != nullptr && UpdateVideoFrameBuffer(*media))
            updated = true;
    return updated;
}

bool KRT_RenderEngine::UpdateVideoFrameBuffer(std::shared_ptr<KRT_Scene> scene) {
    const KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    const KRT_IRenderHost* host = KRT_IRenderHost::Get();
    if (engine == nullptr || host == nullptr || !scene)
        return false;
    bool updated = false;
    // Serves only records marked as scene video that the host reports in use by this scene.
    for (const auto& [clip, media] : engine->GetMediaList())
        if (media != nullptr && media->m_bSceneVideo && host->IsMediaInUse(*media, scene) &&
            UpdateVideoFrameBuffer(*media))
            updated = true;
    return updated;
}

bool KRT_RenderEngine::UpdateVideoFrameBuffer(KRT_MediaStruct& media) {
    using namespace video_frame;
    const KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    if (!media.IsLoaded() || !media.m_pMediaBuffer || engine == nullptr)
        return false;
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
    // Declared before the TakenFrame below and so destroyed after it: the frame is freed and the
    // decoder resumed while the pool is still locked.
    PoolLock poolLock(pool);

    KRT_IBuffer* frame = engine->GetCurrentVideoFrameBuffer(&media);
    if (frame == nullptr)
        return false;
    const float time = static_cast<float>(static_cast<double>(frame->GetPts()) / 1000.0);
    // Exact comparison is enough, because the same timestamp converts to the same float. A frame
    // already handled is thus passed over.
    if (time == media.m_fLastFrameTime)
        return false;
    // Stored before the checks below, so a refused frame is not tried again on the next pass; the
    // next attempt comes with a frame of another time.
    media.m_fLastFrameTime = time;

    const KRT_VideoBufferInfo& info = pool.GetVideoBufferInfo();
    const uint8_t* pixels = frame->GetBuffer();
    const std::shared_ptr<KRT_Image> image = media.m_spImage;
    if (!image || pixels == nullptr)
        return false;

    // From here on every return frees the frame and resumes the decoder, refusals included.
    TakenFrame taken(*frame, media.m_pDecoder);
    const int format = info.GetVideoFormat();
    const int videoWidth = info.GetVideoWidth();
    const int videoHeight = info.GetVideoHeight();
    // Must come before the casts: -1 would turn into a huge unsigned value, and TextureSide would
    // shift its side out to 0 and loop for ever.
    if (videoWidth < 0 || videoHeight < 0) {
        Refuse(media, REFUSAL_BAD_SIZE,
               L"the stream reports a size of " + std::to_wstring(videoWidth) + L" x " +
                   std::to_wstring(videoHeight));
        return false;
    }
    const uint64_t width = static_cast<uint64_t>(videoWidth);
    const uint64_t height = static_cast<uint64_t>(videoHeight);
    const uint64_t textureWidth = TextureSide(width);
    const uint64_t textureHeight = TextureSide(height);
    const uint64_t largest = MaxTextureSide();
    // Passing this check is what lets the sizes below fit the image's 16-bit fields. The texture
    // side is tested, not the video side: a width of 5000 needs 8192.
    if (textureWidth > largest || textureHeight > largest) {
        Refuse(media, REFUSAL_TOO_LARGE,
               L"a " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                   L" frame needs a texture larger than " + std::to_wstring(largest) +
                   L" pixels a side");
        return false;
    }
    const uint64_t needed = FrameBytes(format, width, height);
    // The decoder sets the size; the block holds no more than its capacity.
    const int held = std::min(frame->GetBufferSize(), frame->GetMaxBufferSize());
    // The sign is tested first, since a negative count cast to unsigned would pass as plenty. A
    // 640 x 480 BGRA frame needs 1,228,800 bytes.
    if (held < 0 || static_cast<uint64_t>(held) < needed) {
        Refuse(media, REFUSAL_SHORT_FRAME,
               L"the frame holds " + std::to_wstring(held) + L" bytes, a " +
                   std::to_wstring(width) + L" x " + std::to_wstring(height) +
                   L" frame of format " + std::to_wstring(format) + L" needs " +
                   std::to_wstring(needed));
        return false;
    }

    // The content size is the video's own, while the image's width and height are the texture's:
    // 1280 x 720 lies in a texture of 2048 x 1024. It is set for each accepted frame, even when
    // the texture is kept.
    image->SetContentWidth(static_cast<uint16_t>(width));
    image->SetContentHeight(static_cast<uint16_t>(height));
    // An empty frame still records its content size, but has nothing to make a texture from or to
    // upload.
    if (width == 0 || height == 0)
        return false;

    bool updated = false;
    // The device copies no frame larger than the image, and the texture it made for another
    // stream size or format does not fit this stream.
    const KRT_MediaStruct::VideoTextureSource source{videoWidth, videoHeight, format};
    // Size alone does not decide: going from 1280 x 720 to 640 x 480 still fits the old texture,
    // but the recorded source differs, so the texture is made anew.
    if (media.m_bTexturePending || image->GetTextureName() == 0 ||
        (image->GetWidth() == 0 && image->GetHeight() == 0 && image->IsVideo()) ||
        width > image->GetWidth() || height > image->GetHeight() ||
        media.m_textureMadeFor != source) {
        KRT_ReleaseFGLVisitor release(m_pGraphics.get());
        // The old texture is released while the image still describes it, before the new size and
        // pixels are set.
        release.VisitImage(image);
        image->SetPixelData({});
        std::vector<uint8_t> buffer;
        const uint64_t bytes =
            PixelBufferBytes(format, textureWidth, textureHeight, info.GetBufferSize());
        // Catching the failure here costs one frame instead of ending the whole video pass with an
        // exception.
        try {
            buffer.resize(bytes);
        } catch (const std::bad_alloc&) {
            Refuse(media, REFUSAL_NO_MEMORY,
                   L"no memory for the " + std::to_wstring(bytes) + L" bytes of its texture");
            return false;
        }
        // Size, pixel format and pixels go into the image first, because CreateVideoTexture is not
        // given the texture size separately.
        image->SetWidth(static_cast<uint16_t>(textureWidth));
        image->SetHeight(static_cast<uint16_t>(textureHeight));
        image->SetPixelFormat(KRT_Image::PIXEL_RGB8);
        image->SetPixelData(std::move(buffer));
        image->SetTextureCreated(false);
        const int made = m_pGraphics->CreateVideoTexture(image, media.m_bTextureFlag,
                                                         media.m_iTextureParameter, format);
        // Done before the result is looked at, since the image's size has changed even if the
        // texture could not be made.
        if (KRT_IRenderHost* host = KRT_IRenderHost::Get())
            host->ResetTextureAutoScaleForVideoImages();
        if (made == 0) {
            // Still pending: the next frame tries again.
            Refuse(media, REFUSAL_NO_TEXTURE,
                   L"the device could not make its " + std::to_wstring(textureWidth) + L" x " +
                       std::to_wstring(textureHeight) + L" texture for format " +
                       std::to_wstring(format));
            return false;
        }
        // Set only once the texture exists, so that later frames of the same size and format skip
        // this block and go straight to the upload.
        media.m_bTexturePending = false;
        media.m_textureMadeFor = source;
        // A new texture counts as a change even if the upload below is skipped or refused.
        updated = true;
    }
    // A clip no scene uses skips the upload, but its frame is still consumed and freed, so the
    // decoder can go on.
    if (media.m_spClip && media.m_spClip->GetIsUsedByScenes()) {
        // The device is also told how many bytes may be read, a count already checked against what
        // the format needs.
        if (m_pGraphics->UpdateVideoTexture(image, media.m_bTextureFlag, pixels, 0, 0, videoWidth,
                                            videoHeight, static_cast<size_t>(held)) == 0) {
            Refuse(media, REFUSAL_UPLOAD,
                   L"the device did not take a " + std::to_wstring(width) + L" x " +
                       std::to_wstring(height) + L" frame of format " + std::to_wstring(format));
            return updated;
        }
        updated = true;
    }
    // Reached without a refusal, so the same reason is logged afresh if it comes back later.
    media.m_iFrameRefusal = REFUSAL_NONE;
    return updated;
}

std::shared_ptr<KRT_Image> KRT_RenderEngine::GetMediaImage(const std::wstring& clipName) {
    const KRT_IRenderHost* host = KRT_IRenderHost::Get();
    // The lookup the constructor gives the device. No host, or no record for the clip name, yields
    // null, and so does a record without an image.
    const KRT_MediaStruct* media = host != nullptr ? host->GetMediaByClipName(clipName) : nullptr;
    return media != nullptr ? media->m_spImage : nullptr;
}
