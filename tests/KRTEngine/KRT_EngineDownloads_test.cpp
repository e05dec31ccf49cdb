// Download counts per window and the downloading indicator's state machine, played on
// recording indicator objects.
#include "EngineTest.h"
#include "IndicatorDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KRT_EngineDownloads_test {

using quelm::test::EngineTest;
using quelm::test::RecordingIndicator;
using quelm::test::RecordingPlainIndicator;
using Calls = std::vector<std::wstring>;

namespace {

// Drives the engine's download counts and status reports by hand and compares what the indicators
// log with expected call lists. A test raises the count, sends a report through DownloadStatusCB,
// then lets Run or ApplyDownloadReports play the waiting reports on the indicator bound to the
// window. Take returns the log and empties it, so each check covers only the calls since the last
// one. The order of count changes and reports matters, because a report is played with the count
// that held when it was sent.
constexpr uint32_t kStation = 7;
constexpr int kA = 11;
constexpr int kB = 12;

class KRT_EngineDownloads : public EngineTest {
protected:
    // A window showing kStation with its own recording indicator as current downloading
    // object, driven by the names "P", "IO" and "N".
    std::shared_ptr<RecordingIndicator> WindowWithIndicator(int handle, uint32_t id) {
        AddWindow(handle, 64, 36, 1);
        Show(handle, 0, kStation, 1);
        auto indicator = std::make_shared<RecordingIndicator>(id);
        // The object has to be registered before the next call, which answers -4 for an id the
        // engine does not hold.
        EXPECT_EQ(m_engine->AddPlayableObject(indicator, false), 1);
        EXPECT_EQ(m_engine->SetDownloadingScene(handle, id, L"P", L"IO", L"N", false), 1);
        return indicator;
    }
    void Report(KRT_DOWNLOADING_STATUS status, int handle, unsigned done, unsigned total,
                uint32_t station = 0) {
        m_engine->DownloadStatusCB(status, station, handle, done, total, "");
    }
    void Start(int handle, uint32_t station = 0) {
        // A start is sent as a progress report of 0 out of 1. With handle 0 and a station it
        // addresses the windows showing that station.
        Report(KRT_DOWNLOADING_PROGRESS, handle, 0, 1, station);
    }
};

// What a start plays after the count is written: the in/out director is set forward and continued,
// then progress goes to 0. Going out runs the same director in reverse and leaves the progress
// alone.
const Calls kComesIn = {L"Reverse:IO:0", L"Continue:IO", L"Percent:P:0"};
const Calls kGoesOut = {L"Reverse:IO:1", L"Continue:IO"};

Calls Join(Calls first, const Calls& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(KRT_EngineDownloads, CountsArePerWindowAndNeverNegative) {
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 0);
    m_engine->DecreaseDownloadCount(0, kA);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 0);
    m_engine->IncreaseDownloadCount(0, kA);
    m_engine->IncreaseDownloadCount(0, kA);
    m_engine->IncreaseDownloadCount(0, kB);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 2);
    EXPECT_EQ(m_engine->GetDownloadCount(kB), 1);
    // Four decreases meet a count of 2: two bring it to 0 and the other two are dropped. The
    // increase at the end therefore gives 1, where a stored debt would give -1.
    for (int i = 0; i < 4; ++i)
        m_engine->DecreaseDownloadCount(0, kA);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kB), 1);
    // A download given back too often is not owed later.
    m_engine->IncreaseDownloadCount(0, kA);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 1);
}

TEST_F(KRT_EngineDownloads, HandleZeroCountsEveryWindowOfTheStation) {
    AddWindow(kA, 64, 36, 1);
    AddWindow(kB, 64, 36, 1);
    AddWindow(13, 64, 36, 1);
    Show(kA, 0, kStation, 1);
    Show(kB, 0, kStation, 2);
    Show(13, 0, kStation + 1, 1);
    Commit();
    m_engine->IncreaseDownloadCount(kStation, 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 1);
    EXPECT_EQ(m_engine->GetDownloadCount(kB), 1);
    EXPECT_EQ(m_engine->GetDownloadCount(13), 0);
    m_engine->DecreaseDownloadCount(kStation, 0);
    m_engine->DecreaseDownloadCount(kStation, 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kA), 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kB), 0);
    // A station no window shows counts nothing.
    m_engine->IncreaseDownloadCount(99, 0);
    EXPECT_EQ(m_engine->GetDownloadCount(0), 0);
}

TEST_F(KRT_EngineDownloads, ReportsReachTheIndicatorOnlyInTheFrame) {
    auto a = WindowWithIndicator(kA, 501);
    m_engine->IncreaseDownloadCount(0, kA);
    Start(kA);
    EXPECT_TRUE(a->m_log.Take().empty());
    ASSERT_EQ(m_engine->Run(-1, 0), 1); // a frame that draws no window
    EXPECT_EQ(a->m_log.Take(), Join({L"Control:N=1"}, kComesIn));
    for (const auto& thread : a->m_log.Threads())
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(KRT_EngineDownloads, TwoDownloadsInOneWindow) {
    auto a = WindowWithIndicator(kA, 501);
    m_engine->IncreaseDownloadCount(0, kA);
    Start(kA);
    m_engine->IncreaseDownloadCount(0, kA);
    Start(kA);
    m_engine->ApplyDownloadReports();
    // The count is already 2 when both starts are played, yet the first writes 1: each report
    // carries the count from the moment it was sent. The second start runs the whole entrance
    // again rather than only updating the number.
    EXPECT_EQ(a->m_log.Take(), Join(Join({L"Control:N=1"}, kComesIn),
                                    Join({L"Control:N=2"}, kComesIn)));

    // The first end with two pending changes nothing; the end of the last plays it out,
    // although the worker gives the download back before the frame plays the report.
    Report(KRT_DOWNLOADING_FINISHED, kA, 1, 0);
    m_engine->DecreaseDownloadCount(0, kA);
    m_engine->ApplyDownloadReports();
    EXPECT_TRUE(a->m_log.Take().empty());
    // This report is sent while the count is 1, which marks the last download, so it plays the
    // indicator out even though the count is 0 by the time it is applied. Decreasing before
    // reporting would shift this by one: the first end would carry 1 and hide the indicator with a
    // download still pending.
    Report(KRT_DOWNLOADING_FINISHED, kA, 1, 0);
    m_engine->DecreaseDownloadCount(0, kA);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(a->m_log.Take(), kGoesOut);
}

// Only one indicator is current across the windows. A's count is still 1 when B starts, so it is
// the start elsewhere, not the end of a download, that sends A out.
TEST_F(KRT_EngineDownloads, AStartInAnotherWindowPlaysThePreviousOneOut) {
    auto a = WindowWithIndicator(kA, 501);
    auto b = WindowWithIndicator(kB, 502);
    m_engine->IncreaseDownloadCount(0, kA);
    m_engine->IncreaseDownloadCount(0, kB);
    Start(kA);
    Start(kB);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(a->m_log.Take(), Join(Join({L"Control:N=1"}, kComesIn), kGoesOut));
    EXPECT_EQ(b->m_log.Take(), Join({L"Control:N=1"}, kComesIn));
}

TEST_F(KRT_EngineDownloads, AStationStartBringsEachWindowInAndLeavesTheLastCurrent) {
    auto a = WindowWithIndicator(kA, 501);
    auto b = WindowWithIndicator(kB, 502);
    Commit();
    m_engine->IncreaseDownloadCount(kStation, 0);
    // Handle 0 with a station acts like a start in each of its windows in turn: A comes in, then
    // B's entrance plays A out, giving the same logs as two separate starts.
    Start(0, kStation);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(a->m_log.Take(), Join(Join({L"Control:N=1"}, kComesIn), kGoesOut));
    EXPECT_EQ(b->m_log.Take(), Join({L"Control:N=1"}, kComesIn));
    // B is current: a start in B again plays nobody out.
    Start(kB);
    m_engine->ApplyDownloadReports();
    EXPECT_TRUE(a->m_log.Take().empty());
}

TEST_F(KRT_EngineDownloads, ProgressRewritesTheCountOnlyWhenItChanged) {
    auto a = WindowWithIndicator(kA, 501);
    auto b = WindowWithIndicator(kB, 502);
    m_engine->IncreaseDownloadCount(0, kA);
    m_engine->IncreaseDownloadCount(0, kB);
    Start(kA);
    m_engine->ApplyDownloadReports();
    a->m_log.Take();
    // B's count equals the count last written, which went to A: not written again.
    Report(KRT_DOWNLOADING_PROGRESS, kB, 5, 10);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(b->m_log.Take(), Calls{L"Percent:P:0.5"});
    // The last written count is 1, so raising B's to 2 makes the next progress report write it
    // before the bar moves to 10 / 40 = 0.25. A start, by contrast, writes its count even when the
    // same number was written last.
    m_engine->IncreaseDownloadCount(0, kB);
    Report(KRT_DOWNLOADING_PROGRESS, kB, 10, 40);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(b->m_log.Take(), (Calls{L"Control:N=2", L"Percent:P:0.25"}));
}

TEST_F(KRT_EngineDownloads, FractionsWithoutAMeaningfulTotal) {
    auto a = WindowWithIndicator(kA, 501);
    m_engine->IncreaseDownloadCount(0, kA);
    Start(kA);
    m_engine->ApplyDownloadReports();
    a->m_log.Take();
    struct Case {
        unsigned done, total;
        Calls calls;
    };
    // The count stays at the 1 the start wrote, so no Control call is expected. The last case
    // follows a full bar and expects 0.25, so the bar may move backwards.
    const Case cases[] = {
        {3, 0, {}},                    // nothing known: the bar stays where it is
        {30, 10, {L"Percent:P:1"}},    // more than the total: full
        {1, 4, {L"Percent:P:0.25"}},
    };
    for (const Case& c : cases) {
        Report(KRT_DOWNLOADING_PROGRESS, kA, c.done, c.total);
        m_engine->ApplyDownloadReports();
        EXPECT_EQ(a->m_log.Take(), c.calls) << c.done << "/" << c.total;
    }
}

TEST_F(KRT_EngineDownloads, ReportsThatAddressNothingAreIgnored) {
    auto a = WindowWithIndicator(kA, 501);
    Report(KRT_DOWNLOADING_PROGRESS, 0, 0, 1, 0); // neither station nor window
    Report(KRT_DOWNLOADING_PROGRESS, 77, 0, 1);   // no such window
    Start(0, 99);                                 // a station no window shows
    AddWindow(kB, 64, 36, 1);                     // a window without an indicator
    Start(kB);
    m_engine->ApplyDownloadReports();
    EXPECT_TRUE(a->m_log.Take().empty());
}

// Entrance, progress and exit are director calls, which this object does not receive; only the
// count reaches it. The end report is sent at count 1, which would play a scene instance out, but
// adds nothing here.
TEST_F(KRT_EngineDownloads, AnIndicatorThatIsNoSceneInstanceStillShowsTheCount) {
    AddWindow(kA, 64, 36, 1);
    auto plain = std::make_shared<RecordingPlainIndicator>(601);
    ASSERT_EQ(m_engine->AddPlayableObject(plain, false), 1);
    ASSERT_EQ(m_engine->SetDownloadingScene(kA, 601, L"P", L"IO", L"N", false), 1);
    m_engine->IncreaseDownloadCount(0, kA);
    Start(kA);
    Report(KRT_DOWNLOADING_FINISHED, kA, 1, 0);
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(plain->m_log.Take(), Calls{L"Control:N=1"});
}

TEST_F(KRT_EngineDownloads, SettersInstallObjectsWithTheirNames) {
    auto window = AddWindow(kA, 64, 36, 1);
    Show(kA, 0, kStation, 1);
    Commit();
    for (uint32_t id : {701u, 702u, 703u, 704u})
        ASSERT_EQ(m_engine->AddPlayableObject(std::make_shared<RecordingIndicator>(id), false), 1);

    // The default flag installs the default names whatever was passed.
    EXPECT_EQ(m_engine->SetDownloadingScene(kA, 701, L"p", L"io", L"n", true), 1);
    EXPECT_EQ(window->GetDownloadingProgressDirectorName(), L"Progress");
    EXPECT_EQ(window->GetDownloadingInOutDirectorName(), L"InOut");
    EXPECT_EQ(window->GetDownloadingCountCtrlName(), L"Number");
    EXPECT_TRUE(window->UseDefaultDownloadingObject());
    EXPECT_EQ(window->GetDownloadingObject()->Id(), 701u);
    EXPECT_EQ(m_engine->SetStreamingScene(kA, 702, L"p", L"io", true), 1);
    EXPECT_EQ(window->GetStreamingProgressDirectorName(), L"Progress");
    EXPECT_EQ(window->GetStreamingInOutDirectorName(), L"InOut");

    // Passing the station instead of a window handle applies the setting to the window showing it.
    // No default flag is given, so the passed names are used and the default mark left by the
    // first call is cleared.
    EXPECT_EQ(m_engine->SetDownloadingScene(kStation, 703u, L"p", L"io", L"n"), 1);
    EXPECT_FALSE(window->UseDefaultDownloadingObject());
    EXPECT_EQ(window->GetDownloadingObject()->Id(), 703u);
    EXPECT_EQ(window->GetDownloadingCountCtrlName(), L"n");
    EXPECT_EQ(m_engine->SetStreamingScene(kStation, 704u, L"sp", L"sio"), 1);
    EXPECT_EQ(window->GetStreamingObject()->Id(), 704u);
    EXPECT_EQ(window->GetStreamingInOutDirectorName(), L"sio");
}

TEST_F(KRT_EngineDownloads, SettersAnswerMinusFourForWhatIsNotThere) {
    AddWindow(kA, 64, 36, 1);
    ASSERT_EQ(m_engine->AddPlayableObject(std::make_shared<RecordingIndicator>(701), false), 1);
    EXPECT_EQ(m_engine->SetDownloadingScene(kA, 999, L"p", L"io", L"n", false), -4);
    // The object exists but window kB does not, and asking for the default names makes no
    // difference to that.
    EXPECT_EQ(m_engine->SetDownloadingScene(kB, 701, L"p", L"io", L"n", true), -4);
    // No window shows kStation in this test, so this -4 comes from the unknown object id; the last
    // call, with a known id and a station nobody shows, answers 1.
    EXPECT_EQ(m_engine->SetDownloadingScene(kStation, 999u, L"p", L"io", L"n"), -4);
    EXPECT_EQ(m_engine->SetStreamingScene(kA, 999, L"p", L"io", false), -4);
    EXPECT_EQ(m_engine->SetStreamingScene(kB, 701, L"p", L"io", false), -4);
    EXPECT_EQ(m_engine->SetStreamingScene(kStation, 999u, L"p", L"io"), -4);
    // A station without windows takes the object and changes nothing.
    EXPECT_EQ(m_engine->SetStreamingScene(99u, 701u, L"p", L"io"), 1);
}

} // namespace

} // namespace KRT_EngineDownloads_test
