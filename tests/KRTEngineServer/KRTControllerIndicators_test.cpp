// The controller's side of the indicators: the set-downloading and set-streaming commands of
// the general dispatch reach the engine's setters, the file loader's reports reach the
// engine's downloading indicators, and the engine's counts are the controller's counter.
// Entries are run on the test thread; the controller's workers stay idle.
#include "EngineTest.h"
#include "../KRTEngine/IndicatorDoubles.h"

#include "KRTController.h"
#include "KRTEngineDownloadCounter.h"
#include "KRT_ASIONetwork.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KRTControllerIndicators_test {

namespace {

using quelm::test::EngineTest;
using quelm::test::RecordingIndicator;
using Calls = std::vector<std::wstring>;

constexpr uint32_t kStation = 7;
constexpr int kWindow = 1;

// Puts one window on kStation and registers four recording indicators, ids 901 to 904, with the
// engine. A test names an indicator by its id in a command and then reads back from the window, or
// from the indicator's log, what arrived. The indicator with id 901 is m_indicators[0].
class KRTControllerIndicators : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_window = AddWindow(kWindow, 64, 36, 1);
        Show(kWindow, 0, kStation, 1);
        Commit();
        m_controller = std::make_unique<KRTController>();
        for (uint32_t id : {901u, 902u, 903u, 904u}) {
            m_indicators.push_back(std::make_shared<RecordingIndicator>(id));
            ASSERT_EQ(m_engine->AddPlayableObject(m_indicators.back(), false), 1);
        }
    }
    // The controller and the window go before the engine's own teardown, so neither outlives the
    // engine it was used with.
    void TearDown() override {
        m_controller.reset();
        m_window.reset();
        EngineTest::TearDown();
    }

    // The entry carries both a station and a window, so the same entry serves either kind of
    // address: the rows below use the instance kind for commands by window and the SCL kind for
    // commands by station.
    KRT_CommandEntry Entry(KRT_COMMAND code, KRT_CMD_KIND kind, uint32_t instance, bool flag) {
        KRT_CommandEntry entry;
        entry.m_eCommand = code;
        entry.m_eKind = kind;
        entry.m_ulStationID = kStation;
        entry.m_iWindow = kWindow;
        entry.m_ulInstanceID = instance;
        entry.m_strText = L"p";
        entry.m_strText2 = L"io";
        entry.m_strText3 = L"n";
        entry.m_bFlag = flag;
        return entry;
    }

    // Declared before the controller, so it is built first and destroyed last.
    KRT_ASIONetwork m_network; // the file loader downloads through it
    std::unique_ptr<KRTController> m_controller;
    std::shared_ptr<KRT_RenderWindow> m_window;
    std::vector<std::shared_ptr<RecordingIndicator>> m_indicators;
};

TEST_F(KRTControllerIndicators, SetDownloadingAndSetStreamingRunThroughTheEngine) {
    struct Case {
        const char* what;
        KRT_COMMAND code;
        KRT_CMD_KIND kind;
        uint32_t instance;
        bool flag;
        bool streaming;
        bool isDefault;
        const wchar_t* inOut;
    };
    // With the flag set the window is expected to report the director "InOut", although the
    // entry's second text is "io"; with it clear, "io" is kept. The second downloading row
    // replaces the first, which leaves 902 as the downloading object after the loop.
    const Case cases[] = {
        {"downloading by window, default", KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_INSTANCE,
         901, true, false, true, L"InOut"},
        {"downloading by station", KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_SCL, 902, false,
         false, false, L"io"},
        {"streaming by window, default", KRT_COMMAND_SETSTREAMING, KRT_CMD_KIND_INSTANCE, 903,
         true, true, true, L"InOut"},
        {"streaming by window", KRT_COMMAND_SETSTREAMING, KRT_CMD_KIND_INSTANCE, 904, false,
         true, false, L"io"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KRT_CommandEntry entry = Entry(c.code, c.kind, c.instance, c.flag);
        m_controller->ProcessGeneralCommand(entry);
        const auto object =
            c.streaming ? m_window->GetStreamingObject() : m_window->GetDownloadingObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Id(), c.instance);
        EXPECT_EQ(c.streaming ? m_window->UseDefaultStreamingObject()
                              : m_window->UseDefaultDownloadingObject(),
                  c.isDefault);
        EXPECT_EQ(c.streaming ? m_window->GetStreamingInOutDirectorName()
                              : m_window->GetDownloadingInOutDirectorName(),
                  c.inOut);
    }
    // An id that names nothing changes nothing.
    KRT_CommandEntry unknown = Entry(KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_SCL, 999, false);
    // No indicator has the id 999, so the 902 set by the second row must still be there.
    m_controller->ProcessGeneralCommand(unknown);
    EXPECT_EQ(m_window->GetDownloadingObject()->Id(), 902u);
    // The direct call shows the refusal as a result, which the queued form above does not return.
    EXPECT_EQ(m_controller->Command_SetStreamingSceneById(kWindow, 999, L"p", L"io", false), -4);
}

TEST_F(KRTControllerIndicators, LoaderReportsDriveTheWindowsIndicator) {
    ASSERT_EQ(m_engine->SetDownloadingScene(kWindow, 901, L"p", L"io", L"n", false), 1);
    KRTEngineDownloadCounter& counter = KRTEngineDownloadCounter::Instance();
    counter.IncreaseDownloadCount(kStation, kWindow);
    EXPECT_EQ(m_engine->GetDownloadCount(kWindow), 1);

    // As the HTTP loader reports: a start (0 of 1), progress, the end (1 of 0).
    m_controller->LoaderCB(kStation, kWindow, 0, 1, L"name");
    // 25 of 100 becomes the 0.25 in the log below.
    m_controller->LoaderCB(kStation, kWindow, 25, 100, L"name");
    m_controller->LoaderCB(kStation, kWindow, 1, 0, L"name");
    counter.DecreaseDownloadCount(kStation, kWindow);
    EXPECT_TRUE(m_indicators[0]->m_log.Take().empty()) << "nothing before the frame";
    // Reports are held until this call, which replays them in order. The start gives the control
    // text, the forward run of the director and percent 0; the end gives the reversed run. The
    // control text says 1 although the counter is already back at 0 by now.
    m_engine->ApplyDownloadReports();
    EXPECT_EQ(m_indicators[0]->m_log.Take(),
              (Calls{L"Control:n=1", L"Reverse:io:0", L"Continue:io", L"Percent:p:0",
                     L"Percent:p:0.25", L"Reverse:io:1", L"Continue:io"}));
    EXPECT_EQ(m_engine->GetDownloadCount(kWindow), 0);

    // Handle 0: every window of the station.
    counter.IncreaseDownloadCount(kStation, 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kWindow), 1);
    counter.DecreaseDownloadCount(kStation, 0);
    // One decrease more than there were increases: the count stays at 0 and does not become -1.
    counter.DecreaseDownloadCount(kStation, 0);
    EXPECT_EQ(m_engine->GetDownloadCount(kWindow), 0);
}

} // namespace

} // namespace KRTControllerIndicators_test
