// Decoded video frames copied by the render engine into the textures of their media
// records, read back from Mesa: as texels, and as pixels of a video layer drawn by the
// engine. The media engine, the decoder and the engine host are test doubles; the pools
// and frames are the real ones.
#include <epoxy/gl.h>

#include "NullMediaEngine.h"
#include "OrthographicScene.h"
#include "PythonOracle.h"
#include "RenderEngineTest.h"

#include "KRTConfig.h"
#include "anim/KRT_Clip.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_YUVConversion.h"
#include "runtime/KRT_Buffer.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KRT_VideoFrame_gl_test {

namespace {

using Texel = std::array<int, 4>; // blue, green, red, alpha as the frames carry them

// The values stand in byte order, so red is the third element. Bytes() can write a texel straight
// into a frame and TexelAt() can compare one read back as GL_BGRA without swapping channels.
constexpr Texel kRed{0, 0, 255, 255};
constexpr Texel kGreen{0, 255, 0, 255};
constexpr Texel kBlue{255, 0, 0, 255};
constexpr Texel kWhite{255, 255, 255, 255};

// Stands in for the plugin behind a record and counts the calls that matter here. Its return
// values are fixed, so nothing a test sees depends on real decoding.
class FakeDecoder : public KRT_IDecoderPlugin {
public:
    int OpenStream(const std::wstring&, int, int, int, int, int, int) override { return 1; }
    void CloseStream() override { ++m_iCloses; }
    int GetVideoStreamInfo(KRT_IVideoBufferInfo*) override { return 1; }
    int GetAudioStreamInfo(KRT_IAudioBufferInfo*) override { return 0; }
    void SetMediaBuffer(KRT_IMediaBuffer*) override {}
    int StartDecoding(int) override { return 1; }
    // A call that pauses is not counted. The tests expect m_iResumes to grow by one for each frame
    // the engine hands back, and to stay put when a frame is skipped.
    void SetDecodePause(bool pause, int) override {
        if (!pause)
            ++m_iResumes;
    }
    int Query(int, void*) override { return 0; }
    std::wstring Command(const std::wstring&) override { return {}; }

    int m_iResumes = 0;
    int m_iCloses = 0;
};

// A pool that counts how deep its lock is held.
class CountingPool : public KRT_MediaBuffer {
public:
    // The counter follows the calls, whatever the base class returns. A value of 0 after an update
    // therefore means that Lock and Unlock were called equally often, on the early exits too.
    bool Lock() override {
        ++m_iHeld;
        return KRT_MediaBuffer::Lock();
    }
    bool Unlock() override {
        --m_iHeld;
        return KRT_MediaBuffer::Unlock();
    }
    int m_iHeld = 0;
};

// Hands out the frame the test set for each record, and lists the records it is asked for.
class FakeMediaEngine : public quelm::test::NullMediaEngine {
public:
    // Construction makes this object the global media engine and destruction clears the global. A
    // test that sets the global to null for a while has to put &m_media back before it expects
    // frames again.
    FakeMediaEngine() { KRT_IMediaEngine::Set(this); }
    ~FakeMediaEngine() override { KRT_IMediaEngine::Set(nullptr); }

    // The request is noted before the lookup, so a record without a frame is listed too. That lets
    // a test tell a record turned away before this call from one given up after it. The method is
    // const, which is why m_asked is mutable.
    KRT_IBuffer* GetCurrentVideoFrameBuffer(KRT_MediaStruct* media) const override {
        m_asked.push_back(media);
        const auto found = m_frames.find(media);
        return found == m_frames.end() ? nullptr : found->second;
    }

    std::map<const KRT_MediaStruct*, KRT_IBuffer*> m_frames;
    mutable std::vector<const KRT_MediaStruct*> m_asked;
};

// Registers itself as the global render host for its lifetime. Lookup by clip name serves the
// video layer, and the in-use set serves the scene form of the update.
class FakeHost : public KRT_IRenderHost {
public:
    FakeHost() { KRT_IRenderHost::Set(this); }
    ~FakeHost() override { KRT_IRenderHost::Set(nullptr); }

    std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring&) override { return nullptr; }
    KRT_MediaStruct* GetMediaByClipName(const std::wstring& name) const override {
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : found->second;
    }
    // The scene argument is ignored: a record counts as used by any scene once the test has put it
    // in m_inUse.
    bool IsMediaInUse(const KRT_MediaStruct& media, std::shared_ptr<KRT_Scene>) const override {
        return m_inUse.count(&media) != 0;
    }
    // The tests read this count as the number of textures made so far. An unchanged count after an
    // update shows that the existing texture was used again.
    void ResetTextureAutoScaleForVideoImages() override { ++m_iResets; }

    std::map<std::wstring, KRT_MediaStruct*> m_byName;
    std::set<const KRT_MediaStruct*> m_inUse;
    int m_iResets = 0;
};

// One media record with its decoder, its pool of two frames and a picture of the stream
// format given.
struct Stream {
    Stream(int format, int width, int height, int frameBytes, const std::wstring& name,
           bool sceneVideo = false) {
        // The record takes ownership of the pool below, so the raw pointer is kept first. Tests
        // need it afterwards to fetch frames, change the format and read the lock count.
        auto pool = std::make_unique<CountingPool>();
        m_pPool = pool.get();
        // The video and audio infos are both set before AllocateBuffer is called, as they describe
        // the buffers it is to create. The audio side gets one small buffer, since no test here
        // plays sound.
        SetFormat(format, width, height, frameBytes);
        KRT_AudioBufferInfo audio;
        audio.SetBufferSize(16);
        audio.SetPrefferredBufferCount(1);
        m_pPool->SetAudioBufferInfo(&audio);
        EXPECT_EQ(m_pPool->AllocateBuffer(), 0);
        auto clip = std::make_shared<KRT_Clip>();
        clip->SetClipName(name);
        clip->SetIsUsedByScenes(true);
        auto image = std::make_shared<KRT_Image>();
        image->SetVideo(true);
        m_pMedia = std::make_unique<KRT_MediaStruct>(std::move(pool), &m_decoder, clip, image,
                                                     false, sceneVideo);
        m_pMedia->m_iTextureParameter = 2; // a texture the device allocates for 4-byte frames
        m_pMedia->m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
    }

    // Also called in the middle of a test to change what the stream reports. No AllocateBuffer
    // follows then, so such tests pass the constructor a frameBytes big enough for their largest
    // picture.
    void SetFormat(int format, int width, int height, int frameBytes) {
        KRT_VideoBufferInfo video;
        video.SetVideoFormat(static_cast<KRT_EVideoFormat>(format));
        video.SetVideoWidth(width);
        video.SetVideoHeight(height);
        video.SetBufferSize(frameBytes);
        video.SetPrefferredBufferCount(2);
        m_pPool->SetVideoBufferInfo(&video);
    }

    // Takes a free frame of the pool, fills it with bytes and marks it filled.
    KRT_IBuffer* Deliver(int64_t pts, const std::vector<uint8_t>& bytes) {
        // The pool has two frames, so a third one without a free in between fails the expectation
        // and yields null. Show() accepts that null and treats it as no frame due.
        KRT_IBuffer* frame = nullptr;
        EXPECT_EQ(m_pPool->GetFreeVideoBuffer(frame, false), 1);
        if (frame == nullptr)
            return nullptr;
        EXPECT_LE(bytes.size(), static_cast<size_t>(frame->GetMaxBufferSize()));
        std::memcpy(frame->GetBuffer(), bytes.data(), bytes.size());
        // The size is that of the picture and not the capacity of the block: a 2 x 1 BGRA picture
        // sets 8 even in a block of 16384 bytes. The state changes last, when bytes, size and time
        // are in place.
        frame->SetBufferSize(static_cast<int>(bytes.size()));
        frame->SetPts(pts);
        frame->SetBufferState(KRT_BUFFER_FILLED);
        return frame;
    }

    // Dereferences the record's image, so it must not be called once a test has reset m_spImage.
    KRT_Image& Image() const { return *m_pMedia->m_spImage; }

    FakeDecoder m_decoder; // outlives the record, which closes it
    // Not owning. The pool belongs to the record, or to m_pDetached after the "no pool" case has
    // moved it there, and the pointer stays valid in both.
    CountingPool* m_pPool = nullptr;
    std::unique_ptr<KRT_MediaBuffer> m_pDetached; // a pool taken from the record
    std::unique_ptr<KRT_MediaStruct> m_pMedia;
};

// BGRA bytes of a picture given row by row from row 0.
std::vector<uint8_t> Bytes(const std::vector<std::vector<Texel>>& rows) {
    // Texels hold ints so that -1 can mark a missing one. Here the values must lie in 0 to 255, as
    // each becomes a single byte.
    std::vector<uint8_t> bytes;
    for (const auto& row : rows)
        for (const Texel& t : row)
            bytes.insert(bytes.end(), t.begin(), t.end());
    return bytes;
}

// Level 0 of the image's texture, as BGRA rows of the texture's width.
std::vector<uint8_t> Texels(const KRT_Image& image) {
    // The binding and the pack alignment are saved here and put back at the end, so that reading a
    // texture between two updates does not change the GL state the engine goes on with.
    GLint bound = 0;
    GLint alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glBindTexture(GL_TEXTURE_2D, image.GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glGetTexImage writes the whole level, so the vector is sized by the texture's sides and not
    // by the picture in it. A 2 x 2 picture in a 16 x 16 texture gives 1024 bytes.
    std::vector<uint8_t> texels(size_t{image.GetWidth()} * image.GetHeight() * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return texels;
}

// The texel at (x, y) of rows textureWidth wide; -1s outside the texture.
Texel TexelAt(const std::vector<uint8_t>& texels, int textureWidth, int x, int y) {
    const size_t at = (size_t(y) * textureWidth + x) * 4;
    // The test on x is needed on its own, because an x past the row would land in the next one: in
    // a 16 wide texture (16, 0) has offset 64, which is texel (0, 1). A y that is too large runs
    // past the end of the vector.
    if (x >= textureWidth || at + 4 > texels.size())
        return {-1, -1, -1, -1};
    return {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
}

// Fixture that joins the doubles to the engine of the base class. The doubles are members, so they
// are registered as globals before SetUp runs. A test builds a Stream, passes it to List(), hands
// a delivered frame to Show() and then calls the engine's update.
class VideoFrameGL : public quelm::test::RenderEngineTest {
protected:
    // Both tables keep raw pointers to the record. A test that makes a Stream inside a loop clears
    // the media list before the Stream ends, or the next update would walk into a destroyed
    // record.
    void List(Stream& stream) {
        m_media.GetMediaList()[stream.m_pMedia->m_spClip] = stream.m_pMedia.get();
        m_host.m_byName[stream.m_pMedia->m_spClip->GetClipName()] = stream.m_pMedia.get();
    }
    // The frame stays the record's current one until another Show() replaces it, so a second
    // update meets the same frame again. Null means that no frame is due.
    void Show(Stream& stream, KRT_IBuffer* frame) {
        m_media.m_frames[stream.m_pMedia.get()] = frame;
    }

    // Draws a scene whose only content is a full-frame video layer of video input 0.
    void DrawVideoLayer(const std::wstring& input) {
        // The layer's image carries no picture, just the number of a video input. SetVideoInput
        // below ties input 0 to a clip name, and the record is found by that name through the
        // host.
        auto placeholder = std::make_shared<KRT_Image>();
        placeholder->SetVideoSourceNumber(0);
        auto texture = std::make_shared<KRT_TextureF>();
        ASSERT_TRUE(texture->SetImage(placeholder));
        auto dve = std::make_shared<KRT_DVEContainer>();
        ASSERT_TRUE(dve->SetTexture(texture));
        dve->SetPositionX(0.0f);
        dve->SetPositionY(0.0f);
        dve->SetSizeX(1.0f);
        dve->SetSizeY(1.0f);
        dve->SetAlpha(1.0f);
        auto scene = quelm::test::BlackScene();
        ASSERT_TRUE(scene->AddDVEContainer(dve));
        ASSERT_TRUE(m_viewport.SetVideoInput(0, input));
        EXPECT_EQ(Render(scene), 1);
    }
    // The read-back pixel comes as red, green, blue and is turned into the texel order. Alpha is
    // filled in as 255, so it says nothing about the alpha that was drawn.
    static Texel PixelAt(int x, int y) {
        const quelm::test::Pixel rgb = At(x, y);
        return {rgb[2], rgb[1], rgb[0], 255};
    }

    // Holds the device limits the engine checks against. The test of refused frames lowers
    // m_iTextureSize in it to make a 65 wide frame too large.
    KRTConfig m_config;
    FakeMediaEngine m_media;
    FakeHost m_host;
};

// The same with the built bundle's YUV conversion shader, which the device loads when the
// window is first made current.
class VideoFrameShaderGL : public VideoFrameGL {
protected:
    // The variable has to be set while the base SetUp runs, since the shader is loaded there. It
    // is removed right after, so that later tests in the same process do not pick up the bundle.
    void SetUp() override {
        setenv("QUELM_BUNDLE_DIR", QUELM_BUNDLE_BUILD_DIR, 1);
        VideoFrameGL::SetUp();
        unsetenv("QUELM_BUNDLE_DIR");
    }
};

// Allows a difference of 3 per channel, for colours that went through drawing or YUV conversion.
// Texels copied from BGRA frames are compared exactly instead.
void ExpectNear(Texel got, Texel want, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], 3) << what << " channel " << c;
}

TEST_F(VideoFrameGL, FrameIsCopiedIntoItsTextureAndShownByAVideoLayer) {
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 2, 2, 16, L"camera");
    List(stream);
    // The time is in milliseconds: 40 here becomes 0.04 seconds in m_fLastFrameTime below.
    KRT_IBuffer* frame = stream.Deliver(40, Bytes({{kRed, kGreen}, {kBlue, kWhite}}));
    Show(stream, frame);

    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    const KRT_Image& image = stream.Image();
    ASSERT_NE(image.GetTextureName(), 0u);
    // The texture is 16 x 16 although the picture is 2 x 2, because 16 is the smallest side used.
    // The content size keeps the real 2 x 2, which the layer needs to crop the padding away.
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 16);
    EXPECT_EQ(image.GetContentWidth(), 2);
    EXPECT_EQ(image.GetContentHeight(), 2);
    EXPECT_EQ(image.GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(stream.m_pMedia->m_fLastFrameTime, 0.04f);
    EXPECT_FALSE(stream.m_pMedia->m_bTexturePending);
    EXPECT_EQ(m_host.m_iResets, 1);
    // The frame went back: free again, the decoder resumed, the pool unlocked.
    EXPECT_EQ(frame->GetBufferState(), KRT_BUFFER_FREE);
    EXPECT_EQ(stream.m_decoder.m_iResumes, 1);
    EXPECT_EQ(stream.m_pPool->m_iHeld, 0);

    const std::vector<uint8_t> texels = Texels(image);
    EXPECT_EQ(TexelAt(texels, 16, 0, 0), kRed);
    EXPECT_EQ(TexelAt(texels, 16, 1, 0), kGreen);
    EXPECT_EQ(TexelAt(texels, 16, 0, 1), kBlue);
    EXPECT_EQ(TexelAt(texels, 16, 1, 1), kWhite);

    // The layer crops the picture out of its texture; frame row 0 is the bottom row.
    DrawVideoLayer(L"camera");
    // One point is taken in each quarter of the output, where one of the four texels is shown.
    // Here y counts from the bottom, so 22 lies in the lower half and shows frame row 0.
    ExpectNear(PixelAt(40, 22), kRed, "bottom left");
    ExpectNear(PixelAt(120, 22), kGreen, "bottom right");
    ExpectNear(PixelAt(40, 67), kBlue, "top left");
    ExpectNear(PixelAt(120, 67), kWhite, "top right");

    // An input without a record shows no layer.
    DrawVideoLayer(L"elsewhere");
    ExpectNear(PixelAt(40, 22), {0, 0, 0, 255}, "no record");
}

TEST_F(VideoFrameGL, RepeatedTimeIsSkippedAndANewTimeUpdatesTheSameTexture) {
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 2, 1, 8, L"camera");
    List(stream);
    KRT_IBuffer* first = stream.Deliver(40, Bytes({{kRed, kGreen}}));
    Show(stream, first);
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer());
    const uint32_t texture = stream.Image().GetTextureName();

    // The same time again: nothing is copied and the frame is not handed back.
    first->SetBufferState(KRT_BUFFER_FILLED);
    // The frame is filled and current, but its time of 40 equals the one last shown. That alone
    // makes the update return false.
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(first->GetBufferState(), KRT_BUFFER_FILLED);
    EXPECT_EQ(stream.m_decoder.m_iResumes, 1);
    EXPECT_EQ(stream.m_pPool->m_iHeld, 0);
    // The skipped update left the frame filled, so the test frees it by hand to give the pool its
    // frame back.
    first->SetBufferState(KRT_BUFFER_FREE);

    KRT_IBuffer* second = stream.Deliver(80, Bytes({{kBlue, kWhite}}));
    Show(stream, second);
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    // The new picture has the same size and format, so the texture name must survive and just the
    // texels change.
    EXPECT_EQ(stream.Image().GetTextureName(), texture);
    EXPECT_EQ(m_host.m_iResets, 1) << "no new texture";
    EXPECT_EQ(stream.m_decoder.m_iResumes, 2);
    const std::vector<uint8_t> texels = Texels(stream.Image());
    EXPECT_EQ(TexelAt(texels, 16, 0, 0), kBlue);
    EXPECT_EQ(TexelAt(texels, 16, 1, 0), kWhite);
}

TEST_F(VideoFrameGL, RecordsWithoutSomethingToCopyAreLeftAlone) {
    // Each case spoils one thing in an otherwise good record. The field asked tells whether the
    // media engine is still expected to be asked for a frame.
    struct Case {
        const char* what;
        void (*prepare)(Stream&);
        bool asked;
    };
    // A record that is loading or has no pool is dropped before a frame is requested. A missing
    // image is noticed after the request, hence true in the last row.
    const Case cases[] = {
        {"loading", [](Stream& s) { s.m_pMedia->m_iLoadState = KRT_MediaStruct::LOAD_LOADING; },
         false},
        {"no pool", [](Stream& s) { s.m_pDetached = std::move(s.m_pMedia->m_pMediaBuffer); },
         false},
        {"no image", [](Stream& s) { s.m_pMedia->m_spImage.reset(); }, true},
    };
    for (const Case& c : cases) {
        Stream stream(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"camera");
        KRT_IBuffer* frame = stream.Deliver(40, Bytes({{kRed}}));
        // Runs after the frame was delivered. In the "no pool" case the pool lives on in
        // m_pDetached, so the frame's state and the lock count can still be read below.
        c.prepare(stream);
        List(stream);
        Show(stream, frame);
        m_media.m_asked.clear();
        EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer()) << c.what;
        EXPECT_EQ(!m_media.m_asked.empty(), c.asked) << c.what;
        EXPECT_EQ(frame->GetBufferState(), KRT_BUFFER_FILLED) << c.what;
        EXPECT_EQ(stream.m_decoder.m_iResumes, 0) << c.what;
        EXPECT_EQ(stream.m_pPool->m_iHeld, 0) << c.what;
        // The Stream ends with this iteration, so the pointers to its record and frame have to
        // leave the tables now.
        m_media.GetMediaList().clear();
        m_media.m_frames.clear();
    }

    // No frame due: nothing to do.
    Stream idle(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"idle");
    // Show() is not called for this record, so the lookup gives null. Without a frame not even an
    // empty texture is made.
    List(idle);
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(idle.m_pPool->m_iHeld, 0);
    EXPECT_EQ(idle.Image().GetTextureName(), 0u);
}

TEST_F(VideoFrameGL, TextureIsMadeAnewWhenAskedOrWhenTheStreamOutgrowsIt) {
    // Blocks of 16384 bytes are far more than the first 2 x 1 picture needs, but the 40 x 20
    // picture later takes 3200 bytes from the same pool.
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 2, 1, 64 * 64 * 4, L"camera");
    List(stream);
    Show(stream, stream.Deliver(40, Bytes({{kRed, kGreen}})));
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer());
    ASSERT_EQ(m_host.m_iResets, 1);

    // The picture still fits its texture, so the raised flag is the one reason to make a new
    // texture here. The update must also clear it, or a texture would be made for every frame.
    stream.m_pMedia->m_bTexturePending = true;
    Show(stream, stream.Deliver(80, Bytes({{kGreen, kBlue}})));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_host.m_iResets, 2);
    EXPECT_FALSE(stream.m_pMedia->m_bTexturePending);
    EXPECT_EQ(TexelAt(Texels(stream.Image()), 16, 1, 0), kBlue);

    // A new stream size that the texture cannot hold.
    stream.SetFormat(KRT_VIDEO_FORMAT_BGRA, 40, 20, 64 * 64 * 4);
    std::vector<std::vector<Texel>> rows(20, std::vector<Texel>(40, kWhite));
    // The odd texel sits in the last row and column, so finding it at (39, 19) shows that the
    // picture arrived whole and with the right row length.
    rows[19][39] = kRed;
    Show(stream, stream.Deliver(120, Bytes(rows)));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_host.m_iResets, 3);
    // The sides are rounded separately: 40 goes up to 64 and 20 to 32, so the texture need not be
    // square.
    EXPECT_EQ(stream.Image().GetWidth(), 64);
    EXPECT_EQ(stream.Image().GetHeight(), 32);
    EXPECT_EQ(TexelAt(Texels(stream.Image()), 64, 39, 19), kRed);

    // A clip no scene uses gets its texture but no frame.
    auto unused = std::make_unique<Stream>(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"unused");
    // Undoes the true set by the Stream constructor. The content width of 1 checked at the end
    // comes from setting up the texture, not from copying a frame.
    unused->m_pMedia->m_spClip->SetIsUsedByScenes(false);
    List(*unused);
    Show(*unused, unused->Deliver(40, Bytes({{kRed}})));
    // With no frame due for the first stream, the true result below can come from the unused clip
    // alone.
    Show(stream, nullptr);
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_NE(unused->Image().GetTextureName(), 0u);
    EXPECT_EQ(unused->Image().GetContentWidth(), 1);
}

TEST_F(VideoFrameGL, TextureSidesAreThePowersOfTwoThatHoldTheFrame) {
    // The sides lie at and next to powers of two, where rounding goes wrong first. 1 is raised to
    // the minimum of 16, 32 stays 32, 33 becomes 64 and 1000 becomes 1024.
    const std::vector<int> sides = {1, 16, 17, 31, 32, 33, 64, 65, 1000};
    std::ostringstream list;
    for (int side : sides)
        list << side << ' ';
    // Python works out the expected sides on its own. For 17, (17 - 1).bit_length() is 5 and 1 <<
    // 5 is 32; for 1 the shift gives 1 and max() lifts it to 16.
    const std::string expected =
        quelm::test::RunPython("import sys\n"
                               "print(' '.join(str(max(16, 1 << (int(s) - 1).bit_length())) "
                               "for s in sys.stdin.read().split()))\n",
                               list.str());
    std::istringstream want(expected);
    for (int side : sides) {
        int textureSide = 0;
        ASSERT_TRUE(want >> textureSide) << expected;
        // A square frame whose texels tell their position.
        std::vector<std::vector<Texel>> rows(side, std::vector<Texel>(side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                rows[y][x] = {x % 256, y % 256, 0x5A, 255};
        // Blue holds x and green holds y, both modulo 256. In the 1000 wide frame the last texel
        // has 999 % 256 = 231 in both, so a shifted row or column shows up as another colour.
        Stream stream(KRT_VIDEO_FORMAT_BGRA, side, side, side * side * 4, L"camera");
        List(stream);
        Show(stream, stream.Deliver(40, Bytes(rows)));
        EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer()) << side;
        EXPECT_EQ(stream.Image().GetWidth(), textureSide) << side;
        EXPECT_EQ(stream.Image().GetHeight(), textureSide) << side;
        const std::vector<uint8_t> texels = Texels(stream.Image());
        EXPECT_EQ(TexelAt(texels, stream.Image().GetWidth(), side - 1, side - 1),
                  rows[side - 1][side - 1])
            << side;
        m_media.GetMediaList().clear();
    }
}

TEST_F(VideoFrameGL, FramesTheTextureOrTheirBufferCannotHoldAreRefusedAndGivenBack) {
    // The size a frame claims and the size of its block are separate fields, since a frame can be
    // wrong in either one. Both have to cover the picture before it may be read.
    struct Case {
        const char* what;
        int format, width, height;
        int held;     // bytes the frame says it holds
        int capacity; // bytes allocated for the frame: any read beyond them is caught
        int maxSide;  // the device's largest texture
    };
    // A 4 x 4 picture needs 64 bytes as BGRA, 48 with 3 bytes a pixel and 16 + 4 + 4 = 24 as YUV,
    // so 63, 47 and 23 are one short. A height of 40000 would round up to 65536, which no longer
    // fits 16 bits. 30000 x 30000 x 4 is 3600000000, above the largest signed 32-bit value.
    const Case cases[] = {
        {"wider than the device allows", KRT_VIDEO_FORMAT_BGRA, 65, 1, 65 * 4, 65 * 4, 64},
        {"taller than 16 bits", KRT_VIDEO_FORMAT_BGRA, 1, 40000, 40000 * 4, 40000 * 4, 1 << 20},
        {"4-byte frame one byte short", KRT_VIDEO_FORMAT_BGRA, 4, 4, 63, 63, 1 << 20},
        {"YUV frame one byte short", KRT_VIDEO_FORMAT_YUV420, 4, 4, 23, 23, 1 << 20},
        {"3-byte frame one byte short", 3, 4, 4, 47, 47, 1 << 20},
        {"size beyond 32 bits", KRT_VIDEO_FORMAT_BGRA, 30000, 30000, 100, 100, 1 << 20},
        {"negative size", KRT_VIDEO_FORMAT_BGRA, -2, 2, 100, 100, 1 << 20},
        {"negative buffer size", KRT_VIDEO_FORMAT_BGRA, 2, 2, -1, 0, 1 << 20},
        {"claims more than its block", KRT_VIDEO_FORMAT_BGRA, 4, 4, 64, 16, 1 << 20},
        {"YUV claims more than its block", KRT_VIDEO_FORMAT_YUV420, 4, 4, 24, 23, 1 << 20},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so the limit of 64 from the first row does not carry over to the
        // others, which must fail for their own reason.
        m_config.m_pDeviceCapData->m_iTextureSize = c.maxSide;
        Stream stream(c.format, c.width, c.height, 16, L"camera");
        List(stream);
        // These frames are made outside the pool, to give them exactly the capacity of the case.
        // The pool's own 16-byte frames are not used here.
        KRT_Buffer first(c.capacity);
        KRT_Buffer second(c.capacity);
        for (KRT_Buffer* frame : {&first, &second}) {
            std::memset(frame->GetBuffer(), 0x7F, static_cast<size_t>(c.capacity));
            frame->SetBufferSize(c.held);
            frame->SetBufferState(KRT_BUFFER_FILLED);
        }
        // Two different times are needed: with the same time the second frame could be passed over
        // as a repeat and would prove nothing about logging.
        first.SetPts(40);
        second.SetPts(80);
        // Called for its side effect. Reading the id also clears it, which is why the second check
        // below can expect 0 after 607 has been read once.
        m_log.GetLastErrorID();

        Show(stream, &first);
        EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer()) << c.what;
        EXPECT_EQ(m_log.GetLastErrorID(), 607u) << c.what;
        // A refused frame still goes back and the decoder is resumed. If it stayed filled, a pool
        // of two would soon have no free frame left.
        EXPECT_EQ(first.GetBufferState(), KRT_BUFFER_FREE) << c.what;
        EXPECT_EQ(stream.m_decoder.m_iResumes, 1) << c.what;
        EXPECT_EQ(stream.m_pPool->m_iHeld, 0) << c.what;
        EXPECT_EQ(stream.Image().GetTextureName(), 0u) << c.what;
        EXPECT_EQ(stream.Image().GetContentWidth(), 0) << c.what;

        // The same fault again is not logged again.
        Show(stream, &second);
        EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer()) << c.what;
        EXPECT_EQ(m_log.GetLastErrorID(), 0u) << c.what;
        EXPECT_EQ(second.GetBufferState(), KRT_BUFFER_FREE) << c.what;
        EXPECT_EQ(stream.m_decoder.m_iResumes, 2) << c.what;
        m_media.GetMediaList().clear();
        m_media.m_frames.clear();
    }
}

TEST_F(VideoFrameGL, SceneFormCopiesOnlySceneVideoRecordsTheSceneUses) {
    Stream used(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"used", true);
    Stream unused(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"unused", true);
    Stream other(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"other", false);
    std::vector<KRT_IBuffer*> frames;
    for (Stream* s : {&used, &unused, &other}) {
        List(*s);
        frames.push_back(s->Deliver(40, Bytes({{kGreen}})));
        Show(*s, frames.back());
    }
    // The two other records each miss one condition: "unused" is a scene video that is not in use,
    // and "other" is in use but not a scene video.
    m_host.m_inUse = {used.m_pMedia.get(), other.m_pMedia.get()};
    auto scene = std::make_shared<KRT_Scene>();

    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer(scene));
    // The list of requests holds one record, so the others were sorted out before a frame was
    // asked for, not after.
    EXPECT_EQ(m_media.m_asked, std::vector<const KRT_MediaStruct*>{used.m_pMedia.get()});
    EXPECT_EQ(frames[0]->GetBufferState(), KRT_BUFFER_FREE);
    EXPECT_EQ(frames[1]->GetBufferState(), KRT_BUFFER_FILLED);
    EXPECT_EQ(frames[2]->GetBufferState(), KRT_BUFFER_FILLED);
    EXPECT_EQ(TexelAt(Texels(used.Image()), 16, 0, 0), kGreen);

    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer(nullptr));
    // The whole list takes the other two; the first has nothing new.
    frames[0]->SetBufferState(KRT_BUFFER_FILLED);
    // The first frame was marked filled again but still has time 40, so it is skipped. Its decoder
    // therefore stays at one resume while the other two reach theirs.
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(frames[1]->GetBufferState(), KRT_BUFFER_FREE);
    EXPECT_EQ(frames[2]->GetBufferState(), KRT_BUFFER_FREE);
    EXPECT_EQ(used.m_decoder.m_iResumes, 1);
    EXPECT_EQ(unused.m_decoder.m_iResumes, 1);
    EXPECT_EQ(other.m_decoder.m_iResumes, 1);
}

TEST_F(VideoFrameGL, WithoutMediaEngineOrHostNothingIsCopied) {
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 1, 1, 4, L"camera", true);
    List(stream);
    KRT_IBuffer* frame = stream.Deliver(40, Bytes({{kRed}}));
    Show(stream, frame);
    // The record is a scene video and in use, so in the next call nothing but the missing host can
    // stop the copy.
    m_host.m_inUse = {stream.m_pMedia.get()};
    KRT_IRenderHost::Set(nullptr);
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer(std::make_shared<KRT_Scene>()));
    KRT_IRenderHost::Set(&m_host);
    KRT_IMediaEngine::Set(nullptr);
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer());
    // The form that takes a single record depends on the media engine too and has to refuse in the
    // same way.
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer(*stream.m_pMedia));
    KRT_IMediaEngine::Set(&m_media);
    EXPECT_EQ(frame->GetBufferState(), KRT_BUFFER_FILLED);
    // The same frame with the same time is copied once both globals are back. The failed calls
    // therefore did not record its time as shown.
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer(*stream.m_pMedia));
}

TEST_F(VideoFrameGL, AReplacementBlockIsReadUpToItsOwnCapacity) {
    // Pool frames of 16 bytes; the stream is 4 x 4 BGRA, 64 bytes a frame.
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 4, 4, 16, L"camera");
    List(stream);
    std::vector<std::vector<Texel>> rows(4, std::vector<Texel>(4, kGreen));
    rows[3][3] = kRed;
    const std::vector<uint8_t> picture = Bytes(rows);

    // The decoder hands the frame a block that holds the picture.
    KRT_IBuffer* frame = nullptr;
    ASSERT_EQ(stream.m_pPool->GetFreeVideoBuffer(frame, false), 1);
    // The old block is remembered and deleted here, after the frame has been given its new one.
    // SetBuffer also takes the new capacity, 64, which replaces the 16 bytes the pool allocated.
    uint8_t* old = frame->GetBuffer();
    frame->SetBuffer(new uint8_t[64], 64);
    delete[] old;
    std::memcpy(frame->GetBuffer(), picture.data(), picture.size());
    frame->SetBufferSize(64);
    frame->SetPts(40);
    frame->SetBufferState(KRT_BUFFER_FILLED);
    Show(stream, frame);
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(TexelAt(Texels(stream.Image()), 16, 3, 3), kRed);

    // Then a smaller one, while it still claims 64 bytes: refused, nothing read past it.
    old = frame->GetBuffer();
    frame->SetBuffer(new uint8_t[16], 16);
    delete[] old;
    std::memset(frame->GetBuffer(), 0x7F, 16);
    // The time moves on so that the frame is not skipped as a repeat. SetBufferSize is not called
    // again, so the frame still claims 64 bytes over a block of 16.
    frame->SetPts(80);
    frame->SetBufferState(KRT_BUFFER_FILLED);
    m_log.GetLastErrorID();
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_log.GetLastErrorID(), 607u);
    EXPECT_EQ(frame->GetBufferState(), KRT_BUFFER_FREE);
    // The texture keeps the green and red picture of the first block. A refusal must come before
    // any texel is written, or 0x7F bytes would appear.
    EXPECT_EQ(TexelAt(Texels(stream.Image()), 16, 3, 3), kRed) << "the last frame stays";
}

TEST_F(VideoFrameGL, FramesTheDeviceRefusesAreLoggedOnceAndNotCountedAsShown) {
    // A texture of kind 1 gets no YUV set-up, so the device refuses every YUV frame.
    Stream stream(KRT_VIDEO_FORMAT_YUV420, 4, 4, 64, L"camera");
    // Has to be set before the first update, because the texture is made there with this value.
    stream.m_pMedia->m_iTextureParameter = 1;
    List(stream);
    // A 4 x 4 frame takes 24 bytes, and the block of 64 holds it. Its size is valid, so the
    // refusal comes from the device and not from the size checks.
    const std::vector<uint8_t> frame(KRT_YUVConversion::FrameSize(4, 4), 0x80);
    m_log.GetLastErrorID();

    Show(stream, stream.Deliver(40, frame));
    // The result reports that something changed, not that a frame was copied: making the texture
    // is enough for true. On the second frame there is no texture to make, and the result is
    // false.
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer()) << "the texture was made";
    EXPECT_EQ(m_log.GetLastErrorID(), 607u);
    EXPECT_FALSE(stream.m_pMedia->m_bTexturePending);

    Show(stream, stream.Deliver(80, frame));
    EXPECT_FALSE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_log.GetLastErrorID(), 0u) << "logged once";
    EXPECT_EQ(m_host.m_iResets, 1);
    EXPECT_EQ(stream.m_decoder.m_iResumes, 2);
    EXPECT_EQ(stream.m_pPool->m_iHeld, 0);
}

TEST_F(VideoFrameShaderGL, AStreamChangingSizeOrFormatInsideItsTextureGetsANewOne) {
    // Checked first, because the rest is about the luminance texture used with the shader. The
    // test would say little about it if the shader had not loaded.
    ASSERT_TRUE(static_cast<KRT_GraphicsOGL*>(m_engine->GetGraphics())->IsShaderReady());
    // Chroma of 128 means no colour, so luma alone sets the grey: 16 gives black and 235 white.
    // The first width * height bytes are the luma plane.
    const auto yuvFrame = [](int width, int height, uint8_t luma) {
        std::vector<uint8_t> bytes(KRT_YUVConversion::FrameSize(width, height), 128);
        std::fill_n(bytes.begin(), width * height, luma);
        return bytes;
    };

    // 500 x 300 and 512 x 400 both fit 512 x 512; the second does not fit the luminance
    // texture made for the first.
    Stream yuv(KRT_VIDEO_FORMAT_YUV420, 500, 300, 512 * 512 * 2, L"grows");
    List(yuv);
    Show(yuv, yuv.Deliver(40, yuvFrame(500, 300, 16)));
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer());
    ASSERT_EQ(yuv.Image().GetWidth(), 512);
    ExpectNear(TexelAt(Texels(yuv.Image()), 512, 499, 299), {0, 0, 0, 255}, "first frame");
    // The blocks of 524288 bytes hold both sizes: 500 x 300 takes 225000 bytes and 512 x 400 takes
    // 307200.
    yuv.SetFormat(KRT_VIDEO_FORMAT_YUV420, 512, 400, 512 * 512 * 2);
    Show(yuv, yuv.Deliver(80, yuvFrame(512, 400, 235)));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(yuv.Image().GetWidth(), 512);
    EXPECT_EQ(yuv.Image().GetHeight(), 512);
    // The visible texture stays 512 x 512, so its size cannot show that it was replaced. The
    // second reset does.
    EXPECT_EQ(m_host.m_iResets, 2);
    ExpectNear(TexelAt(Texels(yuv.Image()), 512, 511, 399), kWhite, "grown frame");
    // Takes the first stream out, so that the resets counted from here on, 3 to 5, belong to the
    // second one.
    m_media.GetMediaList().clear();

    // The same size in another format.
    Stream stream(KRT_VIDEO_FORMAT_BGRA, 2, 2, 64, L"switches");
    List(stream);
    Show(stream, stream.Deliver(40, Bytes({{kRed, kGreen}, {kBlue, kRed}})));
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer());
    stream.SetFormat(KRT_VIDEO_FORMAT_YUV420, 2, 2, 64);
    Show(stream, stream.Deliver(80, yuvFrame(2, 2, 235)));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_host.m_iResets, 4);
    const std::vector<uint8_t> texels = Texels(stream.Image());
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        ExpectNear(TexelAt(texels, 16, x, y), kWhite, "YUV frame");

    // And back to the first format and size: a texture again, nothing left of the YUV one.
    stream.SetFormat(KRT_VIDEO_FORMAT_BGRA, 2, 2, 64);
    Show(stream, stream.Deliver(120, Bytes({{kBlue, kBlue}, {kBlue, kGreen}})));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer());
    EXPECT_EQ(m_host.m_iResets, 5);
    // No source texture may remain after the switch back, as BGRA frames go straight into the
    // image's own texture.
    EXPECT_EQ(stream.Image().GetSourceTextureName(), 0u);
    EXPECT_EQ(TexelAt(Texels(stream.Image()), 16, 1, 1), kGreen);
}

TEST_F(VideoFrameGL, EachStreamKeepsItsOwnVideoFormat) {
    Stream bgra(KRT_VIDEO_FORMAT_BGRA, 2, 1, 64, L"a-bgra");
    Stream yuv(KRT_VIDEO_FORMAT_YUV420, 2, 2, 64, L"b-yuv");
    List(bgra);
    List(yuv);
    // A 2 x 2 frame has 6 bytes: four of luma, set to 235 on the next line, then one V and one U
    // of 128. The result is white.
    std::vector<uint8_t> whiteFrame(KRT_YUVConversion::FrameSize(2, 2), 128);
    std::fill_n(whiteFrame.begin(), 4, 235);

    // The BGRA texture is made first, the YUV one after it.
    Show(bgra, bgra.Deliver(40, Bytes({{kRed, kGreen}})));
    // The form for one record fixes the order in which the textures are made, which an update of
    // the whole list would leave to the order of that list.
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer(*bgra.m_pMedia));
    Show(yuv, yuv.Deliver(40, whiteFrame));
    ASSERT_TRUE(m_engine->UpdateVideoFrameBuffer(*yuv.m_pMedia));

    m_log.GetLastErrorID();
    Show(bgra, bgra.Deliver(80, Bytes({{kBlue, kWhite}})));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer(*bgra.m_pMedia));
    // A BGRA frame handled with the format of the YUV stream made after it would be refused and
    // logged, so the id must still be 0.
    EXPECT_EQ(m_log.GetLastErrorID(), 0u);
    EXPECT_EQ(TexelAt(Texels(bgra.Image()), 16, 0, 0), kBlue);
    EXPECT_EQ(TexelAt(Texels(bgra.Image()), 16, 1, 0), kWhite);
    Show(yuv, yuv.Deliver(80, whiteFrame));
    EXPECT_TRUE(m_engine->UpdateVideoFrameBuffer(*yuv.m_pMedia));
    ExpectNear(TexelAt(Texels(yuv.Image()), 16, 1, 1), kWhite, "YUV frame");
    EXPECT_EQ(m_host.m_iResets, 2) << "no texture made again";
}

} // namespace

} // namespace KRT_VideoFrame_gl_test
