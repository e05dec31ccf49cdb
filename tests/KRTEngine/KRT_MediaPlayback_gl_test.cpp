// A media record played by its own load, play and audio threads and a pattern decoder on a
// thread of its own, while the render engine copies the due frames into the record's video
// texture on the test's thread, as the frame loop does; the texture is read back from Mesa.
#include <epoxy/gl.h>

#include "PatternDecoder.h"
#include "RenderEngineTest.h"

#include "anim/KRT_Clip.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace KRT_MediaPlayback_gl_test {

namespace {

using quelm::test::PatternByte;
using quelm::test::PatternDecoder;
using quelm::test::PatternStream;
using quelm::test::TestMediaEngine;

// The first texel of the image's texture, as BGRA. The device caches its bindings: the
// binding and the pack alignment are put back as they were.
std::vector<int> FirstTexel(const KRT_Image& image) {
    GLint bound = 0;
    GLint alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    std::vector<uint8_t> texels(size_t{image.GetWidth()} * image.GetHeight() * 4);
    glBindTexture(GL_TEXTURE_2D, image.GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return {texels[0], texels[1], texels[2], texels[3]};
}

class MediaPlaybackGL : public quelm::test::RenderEngineTest {
protected:
    void SetUp() override {
        RenderEngineTest::SetUp();
        KRT_IMediaEngine::Set(&m_media);
        m_media.Init(nullptr);
        m_image->SetVideo(true);
        m_clip->SetIsUsedByScenes(true);
    }
    void TearDown() override {
        // Joins the records' threads while their decoders live.
        m_media.Release();
        KRT_IMediaEngine::Set(nullptr);
        m_image.reset();
        RenderEngineTest::TearDown();
    }

    // Runs the renderer's frame copy every 2 ms until done answers true or 30 s pass; the
    // times of the frames it took, in order.
    template <typename Done> std::vector<float> Render(KRT_MediaStruct& record, Done done) {
        std::vector<float> shown;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done(shown) && std::chrono::steady_clock::now() < until) {
            if (m_engine->UpdateVideoFrameBuffer(record)) {
                shown.push_back(record.m_fLastFrameTime);
                EXPECT_EQ(FirstTexel(*m_image)[0], PatternByte(std::lround(shown.back() * 1000)))
                    << "the texture holds the frame of time " << shown.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return shown;
    }

    // Made by each test; outlives the media engine's records.
    std::unique_ptr<PatternDecoder> m_decoder;
    TestMediaEngine m_media;
    std::shared_ptr<KRT_Clip> m_clip = std::make_shared<KRT_Clip>();
    std::shared_ptr<KRT_Image> m_image = std::make_shared<KRT_Image>();
};

TEST_F(MediaPlaybackGL, VideoAndAudioPlayInOrderToTheEndAndAReloadStartsAfresh) {
    PatternStream stream;
    stream.audio = true;
    stream.durationMs = 600;
    m_decoder = std::make_unique<PatternDecoder>(stream, true);
    PatternDecoder& decoder = *m_decoder;
    m_clip->SetClipName(L"first.mov");
    KRT_MediaStruct& record = m_media.Insert(m_clip, &decoder, m_image);

    m_media.Cmd_Play(m_clip); // before the load: played when the load ends
    m_media.Cmd_Load(m_clip, -1.0f, -1.0f);
    const std::vector<float> shown = Render(
        record, [&](const std::vector<float>& s) { return !s.empty() && s.back() >= 0.56f; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(record.m_iTextureParameter.load(), 2) << "BGRA frames";
    EXPECT_EQ(record.m_alNames.Count(), 5);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1], shown[i]) << "frames are shown in presentation order";
    EXPECT_GE(shown.back(), 0.56f) << "the stream played to its last frame";
    EXPECT_TRUE(m_media.Query_IsPlaying(m_clip));

    // Reloaded under another name while the renderer keeps copying: the old threads end
    // before the pool is made anew, and the new load plays from its in point.
    m_clip->SetClipName(L"second.mov");
    m_media.Cmd_Load(m_clip, 0.2f, -1.0f);
    m_media.Cmd_Play(m_clip);
    const std::vector<float> again = Render(record, [&](const std::vector<float>& s) {
        return record.GetLoadedName() == L"second.mov" && s.size() >= 3;
    });
    ASSERT_GE(again.size(), 3u);
    EXPECT_GE(again.back(), 0.2f);
    const auto opened = decoder.Opened();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].path, L"second.mov");
    EXPECT_EQ(opened[1].in, 200);
    m_media.ReleaseClip(m_clip);
    EXPECT_TRUE(m_media.GetMediaList().empty());
}

TEST_F(MediaPlaybackGL, ALoopingVideoPlaysAgainFromItsStartEachTimeItEnds) {
    PatternStream stream;
    stream.durationMs = 200;
    m_decoder = std::make_unique<PatternDecoder>(stream, true);
    PatternDecoder& decoder = *m_decoder;
    m_clip->SetClipName(L"loop.mov");
    m_clip->SetLoop(true);
    m_clip->SetAutoPlay(true);
    KRT_MediaStruct& record = m_media.Insert(m_clip, &decoder, m_image);
    m_media.Cmd_Load(m_clip, -1.0f, -1.0f);

    int wraps = 0;
    const std::vector<float> shown = Render(record, [&](const std::vector<float>& s) {
        wraps = 0;
        for (size_t i = 1; i < s.size(); ++i)
            wraps += s[i] < s[i - 1] ? 1 : 0;
        return wraps >= 2;
    });
    EXPECT_GE(wraps, 2) << "restarted at each end, without a deadlock on the pool lock";
    for (float t : shown)
        EXPECT_LT(t, 0.2f);
    EXPECT_TRUE(std::set<float>(shown.begin(), shown.end()).count(0.0f) != 0);
}

} // namespace

} // namespace KRT_MediaPlayback_gl_test
