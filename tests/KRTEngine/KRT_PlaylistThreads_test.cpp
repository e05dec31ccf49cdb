/*
 * Runs one KRT_Playlist from four threads at once and checks that what each thread can observe
 * stays plausible. The frame thread sets the pace: when its loop ends it raises a flag that stops
 * the command and read threads, while the report thread delivers its three results and finishes.
 * Violations are collected in a second flag, which is examined after all threads have joined. A
 * last Show on the main thread then proves that the playlist still works.
 */
#include "PlaylistTestSupport.h"
#include "TempDir.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_Playlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KRT_PlaylistThreads_test {

using quelm::test::FakeController;
using quelm::test::FakeVideoInputs;
using quelm::test::PlaylistXmlText;
using quelm::test::RecordingItem;
using quelm::test::TempDir;
using quelm::test::WriteUtf8Playlist;

namespace {

// Uses window 0 because this test never calls SetHwnd; the ids must match those computed during
// the load.
uint32_t ItemId(const std::wstring& scene) {
    const uint32_t location = KRT_IdGenerator::GenerateLocationID(L"http://127.0.0.1/" + scene + L".krt", 0);
    return KRT_IdGenerator::GeneratePlayableObjectID(0, location, L"s_" + scene);
}

// Frames on one thread, playback commands on another, fetch reports on a third and the
// engine's scene-list reads on a fourth: the playlist's state stays whole.
TEST(PlaylistThreads, FramesCommandsReportsAndReadsKeepThePlaylistConsistent) {
    TempDir dir;
    FakeController controller;
    FakeVideoInputs video;
    WriteUtf8Playlist(dir.path() / "list.xml",
                      PlaylistXmlText("Duration=\"30\"",
                                      "<Declaration><Scenes>"
                                      "<Scene id=\"a\" url=\"http://127.0.0.1/a.krt\"/>"
                                      "<Scene id=\"b\" url=\"http://127.0.0.1/b.krt\"/>"
                                      "</Scenes><Videos><Video id=\"v\" url=\"http://127.0.0.1/v.mp4\"/>"
                                      "</Videos></Declaration><Tracks><Track id=\"1\">"
                                      "<TrackInfo start=\"0\" end=\"10\" sceneid=\"a\"/>"
                                      "<TrackInfo start=\"12\" end=\"20\" sceneid=\"b\"/>"
                                      "</Track></Tracks><VideoInputs><VideoInput input=\"1\">"
                                      "<VideoInfo start=\"5\" end=\"25\" videoid=\"v\"/>"
                                      "</VideoInput></VideoInputs>"));
    auto playlist = std::make_shared<KRT_Playlist>(1, 0);
    ASSERT_EQ(1, playlist->LoadXMLData((dir.path() / "list.xml").wstring(), false, 0.0f));
    auto a = std::make_shared<RecordingItem>(ItemId(L"a"));
    auto b = std::make_shared<RecordingItem>(ItemId(L"b"));

    // Both flags are atomic because several threads read or write them without a lock.
    std::atomic<bool> bad{false};
    std::atomic<bool> done{false};
    std::thread frames([&] {
        // 4000 frames of 0.01 add up to about 40 seconds, more than the duration of 30, though the
        // commands keep moving the clock meanwhile.
        for (int i = 0; i < 4000; ++i) {
            const int result = playlist->Update(0.01f);
            // Playing on, an item change and waiting for the first item are the results a frame
            // may give here.
            if (result != 1 && result != 501 && result != -7)
                bad = true;
            const float time = playlist->GetTime();
            // Written as a negated range so that NaN, which fails every comparison, counts as bad
            // too.
            if (!(time >= 0.0f && time <= 30.0f))
                bad = true;
            // Emptying the records keeps them from growing throughout the run.
            a->Take();
            b->Take();
        }
        done = true;
    });
    std::thread commands([&] {
        for (int i = 0; !done; ++i) {
            switch (i % 5) {
            case 0: playlist->Start(); break;
            // This case sees i = 1, 6, 11, 16, 21, 26 and so on, so it jumps into a, into the gap
            // after 10, into b, and past the last item.
            case 1: playlist->Show(static_cast<float>(i % 30)); break;
            case 2: playlist->Continue(); break;
            case 3: playlist->Next(1); break;
            default: playlist->Previous(1); break;
            }
        }
    });
    std::thread reports([&] {
        playlist->ReportFinishLoadScene(a);
        playlist->ReportFailLoadVideo(L"http://127.0.0.1/v.mp4");
        playlist->ReportFinishLoadScene(b);
    });
    std::thread reads([&] {
        while (!done) {
            std::vector<std::shared_ptr<KRT_Scene>> scenes;
            playlist->GetSceneList(scenes);
            playlist->ResetTextureAutoScaleForVideoImages();
            const std::shared_ptr<KRT_IPlayableObject> current = playlist->GetCurrentPlayableObject(1);
            // Null is allowed, since the clock may stand in a gap or the item may not have been
            // delivered yet.
            if (current && current != a && current != b)
                bad = true;
            std::vector<PlaylistObjectUsageData*> list;
            playlist->GetDownloadFileList(&list, 0.0f);
        }
    });
    // The threads use locals of this function by reference, so all must be joined before those go
    // out of scope.
    frames.join();
    commands.join();
    reports.join();
    reads.join();

    EXPECT_FALSE(bad);
    // Every record was asked for at most once.
    EXPECT_LE(controller.Calls().size(), 3u);
    // Nothing here removes the playlist, so an item may only be on air or off it.
    for (const auto& item : {a, b})
        EXPECT_TRUE(item->Status() == KRT_PLAYABLE_INACTIVE || item->Status() == KRT_PLAYABLE_ACTIVE);
    // Afterwards the playlist plays on from a consistent state.
    const int shown = playlist->Show(1.0f);
    // Time 1 lies inside a (0 to 10), which has been delivered, so a must be on air wherever the
    // threads left the clock.
    EXPECT_TRUE(shown == 1 || shown == 501);
    EXPECT_EQ(a, playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(KRT_PLAYABLE_ACTIVE, a->Status());
}

} // namespace

} // namespace KRT_PlaylistThreads_test
