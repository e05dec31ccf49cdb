// The built-in indicators from the page's switch to pixels: the engine server loads the
// bundle's indicator scene for the window through the controller, and the download reports
// of the controller's loader slide it in, fill its bar and slide it out again, read back
// from Mesa in the window's bottom corners.
#include <epoxy/gl.h>

#include "KRTController.h"
#include "KRTEngineServer.h"
#include "TempDir.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KRTEngineServerIndicators_gl_test {

namespace {

constexpr int kWindow = 0x44;
constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The overlays: 89 x 50 pixels, 5 pixels in from the side, on the bottom edge.
constexpr int kOverlayWidth = 89;
constexpr int kOverlayHeight = 50;
constexpr int kDownloadingLeft = kWidth - 94;
constexpr int kStreamingLeft = 5;

struct Tally {
    int tile = 0;   // the tile's dark blue
    int accent = 0; // orange: the accent strip and the bar's fill
    int fill = 0;   // orange in the bar's half of the tile
    int white = 0;  // the number
};

class KRTEngineServerIndicatorsGL : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUELM_BUNDLE_DIR", QUELM_BUNDLE_BUILD_DIR, 1);
        m_server.FinalConstruct();
        m_server.StartEngine();
        m_engine = m_server.GetEngine();
        m_engine->SetFrameClock([this] { return m_now; });
        ASSERT_EQ(m_server.RegisterWindow(kWindow, kWidth, kHeight, 0), 0);
        m_controller = KRTController::getSingletonPtr();
        ASSERT_NE(m_controller, nullptr);
        m_window = m_engine->GetRenderWindowByParentHandle(kWindow);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        m_window.reset();
        m_server.FinalRelease();
        unsetenv("QUELM_BUNDLE_DIR");
    }

    // Frames of 0.05 s for the given seconds. Nothing but the overlays draws into the
    // window, so each frame starts from a cleared one.
    void Frames(double seconds) {
        for (double t = 0.0; t < seconds; t += 0.05) {
            if (m_bDrawn) {
                glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            m_now += 0.05;
            ASSERT_EQ(m_engine->Run(kWindow, 0), 1);
            m_bDrawn = true;
        }
    }

    static Tally Count(int left) {
        std::vector<uint8_t> pixels(kOverlayWidth * kOverlayHeight * 4);
        glReadPixels(left, 0, kOverlayWidth, kOverlayHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        Tally tally;
        for (int y = 0; y < kOverlayHeight; ++y)
            for (int x = 0; x < kOverlayWidth; ++x) {
                const uint8_t* p = &pixels[(y * kOverlayWidth + x) * 4];
                if (p[0] < 40 && p[1] < 45 && p[2] > 30 && p[2] < 70)
                    ++tally.tile;
                if (p[0] > 200 && p[1] > 110 && p[1] < 190 && p[2] < 80) {
                    ++tally.accent;
                    if (x > kOverlayWidth / 3)
                        ++tally.fill;
                }
                if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                    ++tally.white;
            }
        return tally;
    }

    // The indicator scene arrives through the controller's import and general workers.
    void WaitForIndicator(bool streaming) {
        ASSERT_EQ(m_server.FlushImportQueue(10.0f), 1);
        ASSERT_EQ(m_server.FlushCommandQueue(10.0f), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((streaming ? m_window->GetStreamingObject() : m_window->GetDownloadingObject()) ==
                   nullptr &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(streaming ? m_window->GetStreamingObject() : m_window->GetDownloadingObject(),
                  nullptr);
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTEngineServer m_server;
    KRT_Engine* m_engine = nullptr;
    KRTController* m_controller = nullptr;
    std::shared_ptr<KRT_RenderWindow> m_window;
    double m_now = 1000.0;
    bool m_bDrawn = false;
};

TEST_F(KRTEngineServerIndicatorsGL, DownloadsSlideTheDownloadingIndicatorInAndOut) {
    ASSERT_EQ(m_server.SetDisplayDownloading(kWindow, 1), 0);
    WaitForIndicator(false);
    EXPECT_TRUE(m_window->UseDefaultDownloadingObject());
    EXPECT_TRUE(m_window->GetDisplayDownloading());
    Frames(0.5);
    EXPECT_EQ(Count(kDownloadingLeft).tile, 0) << "nothing is downloading";

    // Two downloads queued for the window; the loader reports the start of the first.
    m_engine->IncreaseDownloadCount(0, kWindow);
    m_engine->IncreaseDownloadCount(0, kWindow);
    m_controller->LoaderCB(0, kWindow, 0, 1, L"");
    Frames(0.6);
    const Tally in = Count(kDownloadingLeft);
    EXPECT_GT(in.tile, kOverlayWidth * kOverlayHeight / 3) << "the tile came in";
    EXPECT_GT(in.white, 20) << "the count";
    EXPECT_EQ(in.fill, 0) << "the bar starts empty";

    m_controller->LoaderCB(0, kWindow, 50, 100, L"");
    Frames(0.1);
    const Tally half = Count(kDownloadingLeft);
    m_controller->LoaderCB(0, kWindow, 100, 101, L"");
    Frames(0.1);
    const Tally full = Count(kDownloadingLeft);
    EXPECT_GT(half.fill, 100);
    EXPECT_GT(full.fill, half.fill * 3 / 2) << "the bar fills with the fraction";

    // The first end changes nothing while the second is pending; the end of the last slides
    // the tile out.
    m_controller->LoaderCB(0, kWindow, 1, 0, L"");
    m_engine->DecreaseDownloadCount(0, kWindow);
    Frames(0.6);
    EXPECT_GT(Count(kDownloadingLeft).tile, kOverlayWidth * kOverlayHeight / 3);
    m_controller->LoaderCB(0, kWindow, 1, 0, L"");
    m_engine->DecreaseDownloadCount(0, kWindow);
    Frames(0.6);
    EXPECT_EQ(Count(kDownloadingLeft).tile, 0) << "the tile went out";

    // Switched off, the overlay is not drawn even while a download runs.
    ASSERT_EQ(m_server.SetDisplayDownloading(kWindow, 0), 0);
    EXPECT_FALSE(m_window->GetDisplayDownloading());
    m_engine->IncreaseDownloadCount(0, kWindow);
    m_controller->LoaderCB(0, kWindow, 0, 1, L"");
    Frames(0.6);
    EXPECT_EQ(Count(kDownloadingLeft).tile, 0);
}

TEST_F(KRTEngineServerIndicatorsGL, AStreamSlidesTheStreamingIndicatorIn) {
    ASSERT_EQ(m_server.SetDisplayStreaming(kWindow, 1), 0);
    WaitForIndicator(true);
    Frames(0.5);
    EXPECT_EQ(Count(kStreamingLeft).tile, 0);
    m_engine->VideoStatusCB(0, VIDEO_STATUS_STREAMING_BEGIN, 0, kWindow);
    Frames(0.6);
    const Tally in = Count(kStreamingLeft);
    EXPECT_GT(in.tile, kOverlayWidth * kOverlayHeight / 3);
    EXPECT_GT(in.fill, 0) << "the bar sweeps while the stream plays";
    EXPECT_EQ(Count(kDownloadingLeft).tile, 0) << "the other corner stays empty";
}

TEST_F(KRTEngineServerIndicatorsGL, NotReadyRefuses) {
    m_server.SetReadyFlag(false);
    EXPECT_EQ(m_server.SetDisplayDownloading(kWindow, 1), 1);
    EXPECT_EQ(m_server.SetDisplayStreaming(kWindow, 1), 1);
    EXPECT_FALSE(m_window->GetDisplayDownloading());
    m_server.SetReadyFlag(true);
}

} // namespace

} // namespace KRTEngineServerIndicators_gl_test
