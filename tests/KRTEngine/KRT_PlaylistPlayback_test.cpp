/*
 * Plays a small XML programme through a KRT_Playlist, with each test advancing the clock by hand
 * through Update and then checking the return code, the time and the item on air. The fixture
 * loads the programme, then stands in for the downloader by handing over RecordingItem objects
 * whose ids must equal those the playlist computed. A fake controller records the fetches asked
 * for, and a fake video sink records what each input is told to show. In these tests Update gives
 * -7 while the first item is awaited, 501 when the item changes or nothing is on air, and 1 when
 * the current item plays on.
 */
#include "PlaylistTestSupport.h"
#include "KRTError.h"
#include "TempDir.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_Playlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KRT_PlaylistPlayback_test {

using quelm::test::FakeController;
using quelm::test::FakeVideoInputs;
using quelm::test::PlaylistXmlText;
using quelm::test::RecordingItem;
using quelm::test::TempDir;
using quelm::test::WriteUtf8Playlist;

namespace {

// Window and viewport differ from each other and from 0, so a mix-up would show in the recorded
// calls and in texts such as "set 3/2/0=".
constexpr int kWindow = 3;
constexpr uint32_t kViewport = 2;

// All three scenes are declared whatever the track uses. With kItemsAB no track item names c, so
// the standard programme leads to three fetches: a, b and the video v.
std::string Programme(const std::string& attributes, const std::string& trackItems,
                      const std::string& videoItems) {
    return PlaylistXmlText(
        attributes,
        "<Declaration><Scenes>"
        "<Scene id=\"a\" url=\"http://127.0.0.1/a.krt\"/>"
        "<Scene id=\"b\" url=\"http://127.0.0.1/b.krt\"/>"
        "<Scene id=\"c\" url=\"http://127.0.0.1/c.krt\"/>"
        "</Scenes><Videos><Video id=\"v\" url=\"http://127.0.0.1/v.mp4\"/></Videos></Declaration>"
        "<Tracks><Track id=\"1\">" + trackItems + "</Track></Tracks>"
        "<VideoInputs><VideoInput input=\"1\">" + videoItems + "</VideoInput></VideoInputs>");
}

// The gap from 10 to 15 is deliberate: several tests stop the clock there to see a track with
// nothing on air.
const std::string kItemsAB = "<TrackInfo start=\"0\" end=\"10\" sceneid=\"a\"/>"
                             "<TrackInfo start=\"15\" end=\"20\" sceneid=\"b\"/>";
const std::string kVideoV = "<VideoInfo start=\"5\" end=\"8\" videoid=\"v\"/>";

// Rebuilds the id the playlist gives a scene item, from the hash of its URL and window and the key
// "s_" plus the scene id. If URL, window or key differ from those at load time, a delivery will
// not match its item. Widening char by char is enough for the ASCII ids used here.
uint32_t ItemId(const std::string& scene, int window = kWindow) {
    const std::wstring url = L"http://127.0.0.1/" + std::wstring(scene.begin(), scene.end()) + L".krt";
    const uint32_t location = KRT_IdGenerator::GenerateLocationID(url, window);
    return KRT_IdGenerator::GeneratePlayableObjectID(0, location, L"s_" + std::wstring(scene.begin(), scene.end()));
}

class PlaylistPlayback : public ::testing::Test {
protected:
    // The window has to be set before LoadXMLData, because item ids are derived from it during the
    // load. A failed ASSERT here leaves only this helper, not the test that called it.
    void Load(const std::string& xml) {
        m_playlist = std::make_shared<KRT_Playlist>(77, 0);
        m_playlist->SetHwnd(kWindow);
        m_playlist->SetViewportId(kViewport);
        m_playlist->SetStationId(5);
        WriteUtf8Playlist(m_dir.path() / "list.xml", xml);
        ASSERT_EQ(1, m_playlist->LoadXMLData((m_dir.path() / "list.xml").wstring(), false, 0.0f));
    }
    void LoadStandard(const std::string& attributes = "Duration=\"30\"") {
        Load(Programme(attributes, kItemsAB, kVideoV));
    }
    // Reports a finished fetch and returns the item, so that the test can read the commands it
    // receives later.
    std::shared_ptr<RecordingItem> Deliver(const std::string& scene) {
        auto item = std::make_shared<RecordingItem>(ItemId(scene));
        m_playlist->ReportFinishLoadScene(item);
        return item;
    }
    // Every item and the video delivered.
    void DeliverAll() {
        m_a = Deliver("a");
        m_b = Deliver("b");
        m_c = Deliver("c");
        m_playlist->ReportFinishLoadVideo(L"http://127.0.0.1/v.mp4", L"/cache/v.mp4");
    }

    TempDir m_dir;
    FakeController m_controller;
    FakeVideoInputs m_video;
    std::shared_ptr<KRT_Playlist> m_playlist;
    std::shared_ptr<RecordingItem> m_a, m_b, m_c;
};

TEST_F(PlaylistPlayback, WaitsForTheFirstItemThenSwitchesToIt) {
    LoadStandard();
    EXPECT_EQ(1, m_playlist->Start());
    EXPECT_EQ(-7, m_playlist->Update(0.5f));
    EXPECT_EQ(-7, m_playlist->Update(0.5f));
    EXPECT_FLOAT_EQ(0.0f, m_playlist->GetTime());
    // Everything is asked for once, with the playlist's station, window and pipe 0.
    const std::vector<FakeController::Call> calls = m_controller.Calls();
    ASSERT_EQ(3u, calls.size());
    for (const FakeController::Call& call : calls) {
        EXPECT_EQ(5u, call.m_uiStation);
        EXPECT_EQ(kWindow, call.m_iWindow);
        EXPECT_EQ(KRT_IdGenerator::GenerateInternalId(kWindow, 0), call.m_uiPipe);
        EXPECT_EQ(77u, call.m_uiPlaylist);
    }
    EXPECT_EQ(ItemId("a"), calls[0].m_uiObject);

    auto a = Deliver("a");
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_FLOAT_EQ(0.5f, m_playlist->GetTime());
    EXPECT_EQ(a, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(KRT_PLAYABLE_ACTIVE, a->Status());
    // Take empties the record, so the next check sees only what the following frame adds.
    EXPECT_EQ((std::vector<std::string>{"show 0.5", "continue", "update 0.5"}), a->Take());
    EXPECT_EQ(1, m_playlist->Update(0.25f));
    EXPECT_EQ(std::vector<std::string>{"update 0.25"}, a->Take());
    // Later frames ask for nothing again, so the count stays at the three fetches of the first
    // frame.
    EXPECT_EQ(3u, m_controller.Calls().size());
}

// An answer of 0 from the controller means the fetch was refused. The first frame still returns -7
// and holds the clock; the next two count, giving 0.5 + 0.5 = 1.0 with nothing on air.
TEST_F(PlaylistPlayback, AFetchThatCannotBeQueuedIsSkippedAndNotAskedForAgain) {
    LoadStandard();
    m_controller.m_iAnswer = 0;
    m_playlist->Start();
    EXPECT_EQ(-7, m_playlist->Update(0.5f));
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_FLOAT_EQ(1.0f, m_playlist->GetTime());
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(3u, m_controller.Calls().size());
}

TEST_F(PlaylistPlayback, ASkippedItemIsLoggedOnce) {
    quelm::test::ScopedCacheDir cache;
    KRTError error;
    error.SetConsoleOutput(true);
    LoadStandard();
    m_playlist->Start();
    m_playlist->Update(0.5f);
    ::testing::internal::CaptureStdout();
    // Two reports and a further frame give three chances to log the same failure. Capturing starts
    // after the first frame, so the text must begin with this message.
    m_playlist->ReportFailLoadScene(ItemId("a"));
    m_playlist->ReportFailLoadScene(ItemId("a"));
    m_playlist->Update(0.5f);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, output.find("[Playlist    ] : Playlist load error [Item s_a from "
                              "http://127.0.0.1/a.krt could not be fetched"))
        << output;
    // The first and the last occurrence being at the same position proves that the item is named
    // exactly once.
    EXPECT_EQ(output.find("Item s_a"), output.rfind("Item s_a")) << output;
}

TEST_F(PlaylistPlayback, AFetchReportedFailedIsSkipped) {
    LoadStandard();
    m_playlist->Start();
    // This frame asks for the fetches and waits. The failure report then releases the clock, so
    // only the next frame counts and the time is 0.5.
    EXPECT_EQ(-7, m_playlist->Update(0.5f));
    m_playlist->ReportFailLoadScene(ItemId("a"));
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_FLOAT_EQ(0.5f, m_playlist->GetTime());
    // A late success still counts.
    auto a = Deliver("a");
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_EQ(a, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(3u, m_controller.Calls().size());
}

// With a preload of 10 seconds at time 0, a (start 0) and v (start 5) fall inside the span, but b
// (start 15) does not. At time 6 the span reaches 16, so b becomes the third fetch.
TEST_F(PlaylistPlayback, PreloadLimitsWhatIsFetchedAhead) {
    LoadStandard("Duration=\"30\" Preload=\"10\"");
    std::vector<PlaylistObjectUsageData*> list;
    m_playlist->GetDownloadFileList(&list, 0.0f);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(L"s_a", list[0]->m_strKey);
    EXPECT_EQ(L"v_v", list[1]->m_strKey);
    m_playlist->Start();
    // A frame of length 0 issues the fetches without moving the clock.
    m_playlist->Update(0.0f);
    EXPECT_EQ(2u, m_controller.Calls().size());
    // Without a the next frame would wait and the time would never reach 6.
    Deliver("a");
    m_playlist->ReportFinishLoadVideo(L"http://127.0.0.1/v.mp4", L"/cache/v.mp4");
    m_playlist->Update(6.0f);
    EXPECT_EQ(3u, m_controller.Calls().size());
}

TEST_F(PlaylistPlayback, StopsAtTheEndUnlessLooping) {
    LoadStandard();
    DeliverAll();
    m_playlist->Start();
    // One frame of 31 seconds overshoots the duration of 30; the time is held at the end instead
    // of running past it.
    m_playlist->Update(31.0f);
    EXPECT_FLOAT_EQ(30.0f, m_playlist->GetTime());
    EXPECT_FALSE(m_playlist->IsRunning());
    EXPECT_TRUE(m_playlist->IsAllMaterialLoaded());
}

TEST_F(PlaylistPlayback, LoopingWrapsToTheFirstItemOfEveryTrack) {
    LoadStandard("Duration=\"30\" Loop=\"true\"");
    DeliverAll();
    // Show jumps into b (15 to 20) but does not start the clock, hence the Continue before the
    // next frame.
    EXPECT_EQ(501, m_playlist->Show(16.0f));
    EXPECT_EQ(m_b, m_playlist->GetCurrentPlayableObject(1));
    m_playlist->Continue();
    m_playlist->Update(13.5f); // 29.5
    // 29.5 + 1.0 = 30.5, and the part beyond the duration of 30 is kept, so the new round starts
    // at 0.5. The track must go back to a although b was its last item.
    EXPECT_EQ(501, m_playlist->Update(1.0f));
    EXPECT_FLOAT_EQ(0.5f, m_playlist->GetTime());
    EXPECT_TRUE(m_playlist->IsRunning());
    EXPECT_EQ(m_a, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(KRT_PLAYABLE_INACTIVE, m_b->Status());
}

TEST_F(PlaylistPlayback, NextPreviousAndShowMoveBetweenItems) {
    LoadStandard();
    DeliverAll();
    // A negative time and a non-finite one are refused with different codes, and neither may move
    // the clock.
    EXPECT_EQ(-6, m_playlist->Show(-1.0f));
    EXPECT_EQ(-1, m_playlist->Show(std::nanf("")));
    EXPECT_EQ(-1, m_playlist->Show(INFINITY));
    EXPECT_FLOAT_EQ(0.0f, m_playlist->GetTime());

    // 12 lies between the end of a and the start of b. Either code is accepted here; what matters
    // is that nothing is on air and playback stays halted.
    const int between = m_playlist->Show(12.0f);
    EXPECT_TRUE(between == 1 || between == 501);
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_FALSE(m_playlist->IsRunning());

    m_playlist->Show(16.0f);
    EXPECT_EQ(m_b, m_playlist->GetCurrentPlayableObject(1));
    m_b->Take();
    // b is the last item, so there is no next start time and Next refuses with -6. Track 9 does
    // not exist and gives the same -1.
    EXPECT_FLOAT_EQ(-1.0f, m_playlist->GetNextTrackItemTime(1));
    EXPECT_EQ(-6, m_playlist->Next(1));
    EXPECT_FLOAT_EQ(-1.0f, m_playlist->GetNextTrackItemTime(9));

    EXPECT_FLOAT_EQ(0.0f, m_playlist->GetPreviousTrackItemTime(1));
    // Unlike Show, Previous also sets the playlist running, which is why a receives "continue"
    // after "show 0". These are the first commands a has recorded, so the earlier Show calls did
    // not touch it.
    EXPECT_EQ(501, m_playlist->Previous(1));
    EXPECT_TRUE(m_playlist->IsRunning());
    EXPECT_EQ(m_a, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ((std::vector<std::string>{"show 0", "continue"}), m_a->Take());
    EXPECT_EQ(KRT_PLAYABLE_INACTIVE, m_b->Status());
}

TEST_F(PlaylistPlayback, ALongFrameMovesOneItemAndLaterFramesCatchUp) {
    Load(Programme("Duration=\"30\"",
                   "<TrackInfo start=\"0\" end=\"10\" sceneid=\"a\"/>"
                   "<TrackInfo start=\"12\" end=\"14\" sceneid=\"b\"/>"
                   "<TrackInfo start=\"16\" end=\"30\" sceneid=\"c\"/>",
                   kVideoV));
    DeliverAll();
    m_playlist->Start();
    m_playlist->Update(5.0f);
    EXPECT_EQ(m_a, m_playlist->GetCurrentPlayableObject(1));
    // The track advances by one item per frame. From 5 to 15 it leaves a and lands on b, whose
    // span 12 to 14 is already over, so nothing is on air and the next start is 16.
    EXPECT_EQ(501, m_playlist->Update(10.0f)); // 15: onto b, already past it
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_FLOAT_EQ(16.0f, m_playlist->GetNextTrackItemTime(1));
    EXPECT_EQ(501, m_playlist->Update(0.0f)); // onto c, not yet started
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    // At 16.5 the track already stands on c, and only now has its start been reached.
    EXPECT_EQ(501, m_playlist->Update(1.5f));
    EXPECT_EQ(m_c, m_playlist->GetCurrentPlayableObject(1));
}

TEST_F(PlaylistPlayback, AnItemEndingNowCountsAsLeft) {
    Load(Programme("Duration=\"30\"",
                   "<TrackInfo start=\"0\" end=\"10\" sceneid=\"a\"/>"
                   "<TrackInfo start=\"10\" end=\"20\" sceneid=\"b\"/>",
                   kVideoV));
    DeliverAll();
    m_playlist->Start();
    m_playlist->Update(9.5f);
    EXPECT_EQ(m_a, m_playlist->GetCurrentPlayableObject(1));
    // 9.5 + 0.5 is exactly 10 in floating point, so this tests the boundary itself. The end is
    // exclusive: a is gone at 10, and b, although it starts at 10, comes on air with the following
    // frame.
    EXPECT_EQ(501, m_playlist->Update(0.5f));
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ(501, m_playlist->Update(0.25f));
    EXPECT_EQ(m_b, m_playlist->GetCurrentPlayableObject(1));
}

TEST_F(PlaylistPlayback, VideoInputsFollowTheirItemsWithoutPrintingPerFrame) {
    LoadStandard();
    DeliverAll();
    m_playlist->Start();
    // Discards whatever loading and Start sent to the video inputs, so the checks below see single
    // frames.
    m_video.Take();
    ::testing::internal::CaptureStdout();
    // Between items of the track: every frame reports a change and shows nothing.
    EXPECT_EQ(1, m_playlist->Update(1.0f));
    const std::vector<std::wstring> before = m_video.Take();
    // The text reads window/viewport/input, then the file. Input 1 in the XML is index 0 here, and
    // an empty path clears the input.
    EXPECT_EQ((std::vector<std::wstring>{L"set 3/2/0=", L"commit 3"}), before);
    m_playlist->Update(5.0f); // 6: inside the video item
    EXPECT_EQ((std::vector<std::wstring>{L"set 3/2/0=/cache/v.mp4", L"commit 3"}), m_video.Take());
    EXPECT_EQ(L"v_v", m_playlist->GetCurrentVideoId(0));
    // At 7 the video item has not changed, so nothing is sent again. Sending and committing in
    // each frame of a running video is what this guards against.
    m_playlist->Update(1.0f);
    EXPECT_TRUE(m_video.Take().empty());
    // The video's end is exclusive too: at 8 its input is already cleared.
    m_playlist->Update(1.0f); // 8: left
    EXPECT_EQ((std::vector<std::wstring>{L"set 3/2/0=", L"commit 3"}), m_video.Take());
    m_playlist->Update(3.0f); // 11: between track items too
    EXPECT_EQ((std::vector<std::wstring>{L"set 3/2/0=", L"commit 3"}), m_video.Take());
    EXPECT_EQ(501, m_playlist->Update(1.0f));
    EXPECT_EQ(501, m_playlist->Update(1.0f));
    EXPECT_EQ(nullptr, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

TEST_F(PlaylistPlayback, FetchesKeepTheItemIdsOfTheLoadAfterAMoveToAnotherWindow) {
    LoadStandard();
    // The window changes after the load. The object id still carries the old window, while the
    // fetch's window and pipe follow the new one.
    m_playlist->SetHwnd(9);
    m_playlist->Start();
    m_playlist->Update(0.0f);
    const std::vector<FakeController::Call> calls = m_controller.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(ItemId("a", kWindow), calls[0].m_uiObject);
    EXPECT_EQ(9, calls[0].m_iWindow);
    EXPECT_EQ(KRT_IdGenerator::GenerateInternalId(9, 0), calls[0].m_uiPipe);
}

TEST_F(PlaylistPlayback, CommandsReachTheItemsAndRemovalMarksThem) {
    LoadStandard();
    DeliverAll();
    // Reset returns to the first item and shows it at 0, but the reset itself also reaches b,
    // which is not on air.
    EXPECT_EQ(1, m_playlist->Reset());
    EXPECT_FALSE(m_playlist->IsRunning());
    EXPECT_EQ(m_a, m_playlist->GetCurrentPlayableObject(1));
    EXPECT_EQ((std::vector<std::string>{"show 0", "reset"}), m_a->Take());
    EXPECT_EQ(std::vector<std::string>{"reset"}, m_b->Take());
    EXPECT_EQ(1, m_playlist->Stop());
    EXPECT_EQ(std::vector<std::string>{"stop"}, m_b->Take());

    // The pointer starts out holding its own address, a value that is not null, so the check below
    // can tell an untouched output from one set to null.
    void* out = &out;
    EXPECT_EQ(0, m_playlist->QueryInterface(KRT_PLAYABLE_INTERFACE_SCENEINSTANCE, &out));
    EXPECT_EQ(&out, out);
    EXPECT_EQ(m_playlist.get(), m_playlist->AsPlaylist().get());
    EXPECT_EQ(0, m_playlist->ShowTag(L"x"));
    EXPECT_EQ(0, m_playlist->SetReverse(true));
    EXPECT_EQ(nullptr, m_playlist->GetScene(0));

    EXPECT_EQ(1, m_playlist->SetToRemove());
    EXPECT_EQ(KRT_PLAYABLE_TO_REMOVE, m_playlist->Status());
    EXPECT_EQ(KRT_PLAYABLE_TO_REMOVE, m_a->Status());
    // A marked item is not brought back on air by a switch.
    m_playlist->Show(0.5f);
    EXPECT_EQ(KRT_PLAYABLE_TO_REMOVE, m_a->Status());
}

} // namespace

} // namespace KRT_PlaylistPlayback_test
