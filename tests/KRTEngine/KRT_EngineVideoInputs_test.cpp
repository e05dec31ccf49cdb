// Viewport video inputs, their commit, audio levels, the video queries by URL and the
// playlist's video operations, against the system's media engine (which registers nothing)
// and against a double that registers every clip it is given.
#include "EngineWithMediaTest.h"
#include "PatternDecoder.h"
#include "PythonOracle.h"

#include "anim/KRT_Clip.h"
#include "runtime/KRT_IViewportVideoInputs.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KRT_EngineVideoInputs_test {

using quelm::test::EngineTest;
using quelm::test::EngineWithMediaTest;
using quelm::test::RegisteringMediaEngine;
using quelm::test::RunPython;

namespace {

// The client id of a URL as Python's zlib computes it: the CRC-32 of the URL as 32-bit
// little-endian characters, without the final inversion.
int PythonClientId(const std::string& url) {
    // The URL travels through standard input as UTF-8, so it needs no quoting. Python turns it
    // into four bytes per character, and the XOR undoes the inversion that zlib applies at the
    // end.
    const std::string out =
        RunPython("import sys, zlib\n"
                  "data = sys.stdin.buffer.read().decode('utf-8').encode('utf-32-le')\n"
                  "print((zlib.crc32(data) ^ 0xFFFFFFFF) & 0xFFFFFFFF)\n",
                  url);
    // The printed value is unsigned and may not fit an int, so it is read as unsigned and then
    // reinterpreted. For "abc" it is 2357257948, which becomes -1937709348.
    return static_cast<int>(static_cast<uint32_t>(std::stoul(out)));
}

class KRT_EngineVideoInputs : public EngineWithMediaTest<RegisteringMediaEngine> {};

TEST_F(KRT_EngineVideoInputs, ACommitBuildsOneClipAndOneVideoImagePerNewURL) {
    AddWindow(1, 64, 64, 2);
    // Setting an input only stores the URL in the viewport; the clip and its record are made by
    // the commit below.
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 0, 0, L"abc"), 1);
    ASSERT_EQ(m_engine->SetViewportAudioLevel(1, 0, 0, -300), 0) << "no record yet: stored only";
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 1, 3, L"abc"), 1);
    // The accented letter tells a checksum over 32-bit characters from one over UTF-8 bytes or
    // over characters cut to 8 bits.
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 1, 4, L"http://v/\u00e9"), 1);
    EXPECT_EQ(m_engine->SetViewportVideoInput(1, 1, 32, L"past"), 0) << "32 inputs";
    EXPECT_EQ(m_engine->SetViewportVideoInput(1, 9, 0, L"nowhere"), 0);
    EXPECT_EQ(m_engine->SetViewportVideoInput(2, 0, 0, L"nowhere"), 0);

    EXPECT_EQ(m_engine->CommitViewportVideoChanges(1), 1);
    // TakeAdded hands over what was added since its last call, so after the second commit an empty
    // result means that no clip was built again.
    const auto added = m_media.TakeAdded();
    ASSERT_EQ(added.size(), 2u) << "one clip per URL, however many inputs show it";
    const auto& clip = *added[0].clip;
    EXPECT_EQ(clip.GetClipName(), L"abc");
    EXPECT_EQ(clip.GetClientID(), -1937709348);
    EXPECT_EQ(clip.GetClientID(), PythonClientId("abc"));
    EXPECT_EQ(added[1].clip->GetClientID(), PythonClientId("http://v/\u00e9"));
    EXPECT_TRUE(clip.GetIsVideo());
    EXPECT_TRUE(clip.GetStatusHasAudio());
    EXPECT_FALSE(clip.GetLoop());
    EXPECT_FALSE(clip.GetAutoPlay());
    EXPECT_TRUE(clip.GetMediaRequest());
    EXPECT_EQ(clip.GetVolume(), -300) << "the input's level";
    EXPECT_EQ(clip.GetVideoSourceNumber(), 0);
    EXPECT_TRUE(added[0].image->IsVideo());
    EXPECT_EQ(added[0].image->GetVideoSourceNumber(), 0);
    EXPECT_EQ(m_media.m_iLoads.load(), 2);
    EXPECT_EQ(m_media.GetMediaList().size(), 2u) << "both are shown by an input: kept";

    // A second commit finds the records and raises a volume to the input's level only.
    ASSERT_EQ(m_engine->SetViewportAudioLevel(1, 1, 3, -100), 1) << "a record now exists";
    // Once a record exists, a new level reaches the clip at once, without a commit.
    EXPECT_EQ(clip.GetVolume(), -100);
    // The inputs that show "abc" have the levels -300 and -100. With the clip forced down to
    // -5000, the commit takes the largest of the three, which is -100.
    added[0].clip->SetVolume(-5000);
    EXPECT_EQ(m_engine->CommitViewportVideoChanges(1), 1);
    EXPECT_TRUE(m_media.TakeAdded().empty());
    EXPECT_EQ(clip.GetVolume(), -100) << "the larger of its own and the inputs' levels";

    // An input that loses its source releases the media nothing else shows.
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 1, 4, L""), 1);
    EXPECT_EQ(m_engine->CommitViewportVideoChanges(1), 1);
    ASSERT_EQ(m_media.GetMediaList().size(), 1u);
    EXPECT_EQ(m_media.GetMediaList().begin()->first, added[0].clip);
    EXPECT_EQ(m_engine->CommitViewportVideoChanges(77), 1) << "no such window";

    EXPECT_EQ(m_engine->SetViewportAudioLevel(1, 9, 0, 0), 0) << "no such viewport";
    EXPECT_EQ(m_engine->SetViewportAudioLevel(1, 0, 32, 0), 0) << "no such input";
    EXPECT_EQ(m_engine->SetViewportAudioLevel(1, 0, 1, 0), 0) << "an input without a source";
}

TEST_F(KRT_EngineVideoInputs, QueriesAndCommandsAnswerForTheRecordOfTheURL) {
    AddWindow(1, 64, 64, 1);
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 0, 2, L"clip://one"), 1);
    ASSERT_EQ(m_engine->CommitViewportVideoChanges(1), 1);

    EXPECT_EQ(m_engine->GetVideoDuration(L"clip://one"), 10000) << "the decoder's duration";
    EXPECT_EQ(m_engine->GetVideoCurrentPosition(L"clip://one"), 0);
    // The double echoes the command and the URL, which proves that window, viewport and input were
    // resolved to the right record.
    EXPECT_EQ(m_engine->VideoDecoderCommand(1, 0, 2, L"stats"), L"stats@clip://one");
    m_media.m_seeks.clear();
    // 4294967296 + 5 is cut to its low 32 bits, which leaves 5. The -1 in the next call survives
    // the same cut, because its low 32 bits still read as -1.
    m_engine->SeekVideo(L"clip://one", (int64_t(1) << 32) + 5);
    m_engine->PlaylistSeekVideo(L"clip://one", -1);
    EXPECT_EQ(m_media.m_seeks, (std::vector<int>{5, -1})) << "only the low 32 bits travel";
    EXPECT_TRUE(m_media.GetMediaList().begin()->first->GetIsUsedByScenes());

    // Without a record: -1, false, "novideo", and the commands do nothing.
    m_media.m_seeks.clear();
    // The empty URL stands for an input without a source and must not match any record.
    for (const std::wstring url : {L"clip://two", L""}) {
        EXPECT_EQ(m_engine->GetVideoDuration(url), -1);
        EXPECT_EQ(m_engine->GetVideoCurrentPosition(url), -1);
        EXPECT_FALSE(m_engine->IsVideoPlaying(url));
        m_engine->PlayVideo(url);
        m_engine->PauseVideo(url);
        m_engine->SeekVideo(url, 5);
    }
    EXPECT_TRUE(m_media.m_seeks.empty());
    // The first three cases fail on the input: one without a source, one just past the last index
    // 31, and one that would be -1 if it were read as signed. The last two use input 2, which does
    // have a record, so that only the viewport or the window is wrong.
    const struct {
        int window;
        uint32_t viewport;
        uint32_t input;
    } noVideo[] = {{1, 0, 0}, {1, 0, 32}, {1, 0, 0xFFFFFFFFu}, {1, 5, 2}, {9, 0, 2}};
    for (const auto& c : noVideo)
        EXPECT_EQ(m_engine->VideoDecoderCommand(c.window, c.viewport, c.input, L"x"), L"novideo")
            << c.window << " " << c.viewport << " " << c.input;
}

TEST_F(KRT_EngineVideoInputs, PlaylistVideoLoopsWithoutAMediaRequestAndUnloads) {
    // The playlist needs no window, viewport or commit: the load itself registers the clip.
    m_engine->PlaylistLoadVideo(L"list.mov");
    m_engine->PlaylistLoadVideo(L"list.mov");
    const auto added = m_media.TakeAdded();
    ASSERT_EQ(added.size(), 1u) << "the second load finds the record";
    EXPECT_TRUE(added[0].clip->GetLoop());
    EXPECT_FALSE(added[0].clip->GetMediaRequest());
    EXPECT_EQ(added[0].clip->GetClientID(), PythonClientId("list.mov"));
    // Unloading a URL that was never loaded leaves the other records alone.
    m_engine->PlaylistUnloadVideo(L"other.mov");
    EXPECT_EQ(m_media.GetMediaList().size(), 1u);
    // Loads are not counted: one unload releases the record although the URL was loaded twice.
    m_engine->PlaylistUnloadVideo(L"list.mov");
    EXPECT_TRUE(m_media.GetMediaList().empty());
}

TEST_F(KRT_EngineVideoInputs, DecoderMetadataGoesOnceToEachWindowForItsFirstViewport) {
    AddWindow(1, 64, 64, 2);
    AddWindow(2, 64, 64, 1);
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 1, 7, L"live"), 1);
    // Viewport 0 is set after viewport 1, so the 0 and 9 expected below show that the choice
    // follows the viewport list and not the order in which the inputs were set.
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 0, 9, L"live"), 1);
    ASSERT_EQ(m_engine->CommitViewportVideoChanges(1), 1);
    const KRT_MediaStruct* media = m_engine->GetMediaByClipName(L"live");
    ASSERT_NE(media, nullptr);
    // The lookup by clip name and the lookup by decoder must lead to the same record, since the
    // metadata arrives with only the decoder to identify it.
    EXPECT_EQ(m_engine->GetMediaByDecoder(media->m_pDecoder), media);
    EXPECT_EQ(KRT_Engine::GetMediaCurrentTime(nullptr), 0.0f);

    // The byte 0xE9 on its own is not valid UTF-8. It must come out as the character with the same
    // value, so each byte is widened and not decoded.
    m_engine->FireDecoderMetadata(media->m_pDecoder, "title=\x7f\xe9");
    ASSERT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_DECODER_METADATA), 1u);
    // The viewport list runs in creation order, viewport 0 first.
    EXPECT_EQ(m_engine->GetDecoderMetadataHistoryFront(),
              L"{\"ViewportID\":\"0\",\"VideoNumber\":\"9\",\"URL\":\"live\","
              L"\"Data\":\"title=\x7f\xe9\"}");
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"WM_KRT_DECODER_METADATA");
    // Two inputs of window 1 show the clip, but only one message was queued, so the second read
    // finds nothing.
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"");
    EXPECT_EQ(m_engine->GetNextMessageEvent(2), L"") << "window 2 shows no input of it";
    // A null text adds no history record, so the count stays at 1.
    m_engine->FireDecoderMetadata(media->m_pDecoder, nullptr);
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_DECODER_METADATA), 1u);
}

// The system's own media engine registers nothing: every query answers as for no record.
class KRT_EngineVideoDormant : public EngineTest {};

TEST_F(KRT_EngineVideoDormant, TheEmptyRegistryAnswersEveryQueryAsForNoRecord) {
    KRT_Engine& engine = *m_engine;
    ASSERT_NE(engine.GetMediaEngine(), nullptr);
    EXPECT_EQ(KRT_IViewportVideoInputs::Get(), &engine) << "playlists and the page reach it";
    AddWindow(1, 64, 64, 1);
    // The input belongs to the viewport and not to the media registry, so setting and committing
    // it still return 1. The audio level returns 0 below because it finds no record to apply to.
    ASSERT_EQ(engine.SetViewportVideoInput(1, 0, 0, L"abc"), 1);
    EXPECT_EQ(engine.CommitViewportVideoChanges(1), 1);
    EXPECT_TRUE(engine.GetMediaEngine()->GetMediaList().empty());
    EXPECT_EQ(engine.SetViewportAudioLevel(1, 0, 0, -20), 0);
    EXPECT_EQ(engine.GetVideoDuration(L"abc"), -1);
    EXPECT_EQ(engine.GetVideoCurrentPosition(L"abc"), -1);
    EXPECT_FALSE(engine.IsVideoPlaying(L"abc"));
    EXPECT_EQ(engine.VideoDecoderCommand(1, 0, 0, L"x"), L"novideo");
    // With nothing registered by the load, the unload has no record to find and must simply
    // return.
    engine.PlaylistLoadVideo(L"abc");
    engine.PlaylistUnloadVideo(L"abc");
    EXPECT_TRUE(engine.GetMediaEngine()->GetMediaList().empty());
}

} // namespace

} // namespace KRT_EngineVideoInputs_test
