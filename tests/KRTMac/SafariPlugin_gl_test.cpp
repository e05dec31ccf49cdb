// Plug-in views on the host layer with the real engine on Mesa: a view with the "file"
// attribute imports a package served over loopback HTTP and shows it, views share one engine
// wrapper and its render counter, and the life cycle keeps its promises (no second start,
// timers gone with the view, a new wrapper after the last view).
#include "../KRTEngine/ImportTestSupport.h"

#include "EngineWrapper.h"
#include "Eventually.h"
#include "KRTEngineServer.h"
#include "LoopbackServer.h"
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PlugInLifeCycleDriver.h"
#include "RecordingPage.h"
#include "RunLoop.h"
#include "TempDir.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace SafariPlugin_gl_test {

namespace {

using hostkit::PlugInArguments;
using hostkit::PlugInLifeCycleDriver;

constexpr int kWidth = 160;
constexpr int kHeight = 90;

// A square half a unit wide in the middle of the view, red and blue, seen from 10 units.
const char* kSquare = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
    {"kind": "IMAGE", "id": 110, "png": {"width": 4, "height": 1, "mode": "rgb",
        "rows": [[[255, 0, 0], [255, 0, 0], [0, 0, 255], [0, 0, 255]]]}},
    {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1, "env_mode": 2},
    {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-0.25, -0.25, 0], [0.25, -0.25, 0], [0.25, 0.25, 0], [-0.25, 0.25, 0]],
     "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
     "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": []},
    {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
        ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TEXTURE_F", 113]]}]}
]})";

class SafariPluginGL : public ::testing::Test {
protected:
    SafariPluginGL()
        : m_loop(m_clock),
          m_host(m_loop, std::make_unique<hostkit::SeededUuidSource>(15)),
          m_driver(hostkit::MacPlugInFactory(m_host, &m_page)) {
        m_host.OverrideBundleSettings(KRTMacBundleSettings{});
    }

    static PlugInArguments Tag(const std::string& id) {
        PlugInArguments arguments;
        arguments.SetAttribute("width", std::to_string(kWidth));
        arguments.SetAttribute("height", std::to_string(kHeight));
        arguments.SetAttribute("id", id);
        return arguments;
    }

    SafariPlugin& View(size_t index) {
        return static_cast<hostkit::MacPlugInView*>(m_driver.View(index))->view();
    }

    // Coloured pixels of the middle row of the view's last frame.
    int ColouredPixels(SafariPlugin& view) {
        std::vector<uint8_t> rgba;
        int32_t width = 0, height = 0;
        if (!view.ReadFrame(rgba, &width, &height))
            return -1;
        int coloured = 0;
        const size_t row = static_cast<size_t>(height / 2) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[row + static_cast<size_t>(x) * 4];
            coloured += p[0] + p[1] + p[2] > 60;
        }
        return coloured;
    }

    // Runs the loop a frame at a time until the view shows something, while the engine's
    // workers download and import in real time.
    bool RunUntilShown(SafariPlugin& view) {
        const auto deadline = quelm::test::EventDeadline();
        while (std::chrono::steady_clock::now() < deadline) {
            m_loop.RunFor(std::chrono::milliseconds(15));
            if (ColouredPixels(view) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    quelm::test::ScopedCacheDir m_cache;
    hostkit::VirtualClock m_clock;
    hostkit::RunLoop m_loop;
    hostkit::MacHostServices m_host;
    hostkit::RecordingPage m_page;
    PlugInLifeCycleDriver m_driver;
};

TEST_F(SafariPluginGL, AViewWithAFileComesUpRegistersAndDrawsItsStationsScene) {
    quelm::test::TempDir served;
    const std::string package = quelm::test::import::KrtPack(kSquare);
    quelm::test::import::WriteFile(served.path() / "square.krt", package);
    quelm::test::LoopbackHttpServer server(served.str());
    const std::string url = server.Url("/files/square.krt");

    PlugInArguments tag = Tag("show");
    tag.SetAttribute("file", url);
    tag.SetAttribute("channel", "7");
    ASSERT_TRUE(m_driver.Embed(tag).has_value());
    SafariPlugin& view = View(0);

    EXPECT_TRUE(view.isReadyToDraw()) << "the start committed the viewport's station";
    EXPECT_EQ(view.viewportCount(), 1);
    ASSERT_EQ(m_page.CallsOf("MacInit").size(), 1u);
    EXPECT_EQ(m_page.CallsOf("MacInit")[0].arguments,
              std::vector<hostkit::WebScriptValue>{hostkit::WebScriptValue::TextFromUtf8("show")});
    EngineWrapper* wrapper = EngineWrapper::sharedInstance();
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->renderWindows().size(), 1u);
    EXPECT_EQ(wrapper->renderWindows()[0].m_hInstance, view.handle());

    // The start gave the viewport its station and channel 7 and committed them.
    KRT_Engine& engine = *wrapper->engineServer().GetEngine();
    const auto window = engine.GetRenderWindowByParentHandle(view.handle());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetRenderViewportList().size(), 1u);
    EXPECT_EQ(window->GetRenderViewportList().front()->GetChannelID(), 7u);

    // The view queued the import, the load and the take-in itself at its start; the
    // controller's workers download, import and load the package while the run loop ticks.
    ASSERT_TRUE(RunUntilShown(view))
        << "the queued Import, Load and TakeIn put the package on air, drawn by the frame timer";
    const int coloured = ColouredPixels(view);
    EXPECT_GT(coloured, 10);
    EXPECT_LT(coloured, kWidth / 2) << "the square, not the whole row";
}

TEST_F(SafariPluginGL, TwoViewsShareTheWrapperAndItsRenderCounter) {
    ASSERT_TRUE(m_driver.Embed(Tag("a")).has_value());
    EngineWrapper* wrapper = EngineWrapper::sharedInstance();
    ASSERT_TRUE(m_driver.Embed(Tag("b")).has_value());
    EXPECT_EQ(EngineWrapper::sharedInstance(), wrapper) << "one wrapper for the process";
    EXPECT_EQ(wrapper->totalRenderWindows(), 2);
    EXPECT_NE(View(0).handle(), View(1).handle());

    // Two records: two render-only ticks, then a full frame that resets the counter.
    std::vector<int> counters;
    for (int tick = 0; tick < 6; ++tick) {
        View(tick % 2).drawRect();
        counters.push_back(wrapper->renderCounter());
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 0, 1, 2, 0}));

    ASSERT_TRUE(m_driver.Remove(0));
    EXPECT_EQ(EngineWrapper::sharedInstance(), wrapper) << "a view is still alive";
    EXPECT_EQ(wrapper->renderWindows().size(), 2u) << "the record of a destroyed view stays";
    ASSERT_TRUE(m_driver.Remove(1));
    EXPECT_EQ(EngineWrapper::sharedInstance(), nullptr) << "the last view released the wrapper";

    ASSERT_TRUE(m_driver.Embed(Tag("c")).has_value());
    ASSERT_NE(EngineWrapper::sharedInstance(), nullptr) << "a new view starts a new wrapper";
    EXPECT_EQ(EngineWrapper::sharedInstance()->renderWindows().size(), 1u);
}

TEST_F(SafariPluginGL, TwoViewsAreEachDrawnOnceBetweenFullFrames) {
    ASSERT_TRUE(m_driver.Embed(Tag("a")).has_value());
    ASSERT_TRUE(m_driver.Embed(Tag("b")).has_value());
    EngineWrapper* wrapper = EngineWrapper::sharedInstance();

    // Ticks a b a b ...: full frames at the third, sixth and ninth. The tick of a view drawn
    // since the last full frame has nothing new to show and gives no picture: its scenes are
    // not drawn, nor charged, twice a page frame. The ticks before the first full frame draw
    // (this engine's first page frame).
    std::vector<int> pictures;
    for (int tick = 0; tick < 9; ++tick)
        pictures.push_back(wrapper->render(View(tick % 2).handle()) ? 1 : 0);
    EXPECT_EQ(pictures, (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 0, 1}));
}

TEST_F(SafariPluginGL, StopThenStartOnlyResumesAndDestroyCancelsTheTimers) {
    ASSERT_TRUE(m_driver.Embed(Tag("v")).has_value());
    const size_t timers = m_loop.ScheduledCount();
    EXPECT_EQ(timers, 2u) << "the poll and the frame timer";
    ASSERT_TRUE(m_driver.Hide(0));
    EXPECT_TRUE(View(0).isStopped());
    ASSERT_TRUE(m_driver.Show(0));
    EXPECT_FALSE(View(0).isStopped());
    EXPECT_EQ(m_loop.ScheduledCount(), timers) << "no second pair of timers";
    EXPECT_EQ(m_page.CallsOf("MacInit").size(), 1u) << "no second MacInit";
    EXPECT_EQ(EngineWrapper::sharedInstance()->renderWindows().size(), 1u)
        << "no second registration";

    ASSERT_TRUE(m_driver.Remove(0));
    EXPECT_EQ(m_loop.ScheduledCount(), 0u) << "a destroyed view's timers are gone";
    m_loop.RunFor(std::chrono::seconds(1));
}

TEST_F(SafariPluginGL, AViewOutsideAPageCallsNoPageFunction) {
    PlugInArguments tag = Tag("hidden");
    tag.SetHasPlugInContainer(false);
    ASSERT_TRUE(m_driver.Embed(tag).has_value());
    EXPECT_TRUE(m_page.Calls().empty());
    EXPECT_EQ(m_loop.ScheduledCount(), 2u);
}

} // namespace

namespace {

// A host whose OpenGL cannot give any view a pixel format.
class NoPixelFormatHost : public hostkit::MacHostServices {
public:
    using MacHostServices::MacHostServices;
    std::unique_ptr<KRTMacGLView> CreateGLView(int32_t, std::string* error) override {
        *error = "no format";
        return nullptr;
    }
};

TEST(SafariPluginNoFormatGL, NoViewAndNoWrapperLeftBehind) {
    quelm::test::ScopedCacheDir cache;
    hostkit::VirtualClock clock;
    hostkit::RunLoop loop(clock);
    NoPixelFormatHost host(loop, std::make_unique<hostkit::SeededUuidSource>(1));
    host.OverrideBundleSettings(KRTMacBundleSettings{});
    hostkit::RecordingPage page;
    hostkit::PlugInLifeCycleDriver driver(hostkit::MacPlugInFactory(host, &page));
    PlugInArguments tag;
    tag.SetAttribute("id", "x");
    EXPECT_FALSE(driver.Embed(tag).has_value());
    EXPECT_EQ(EngineWrapper::sharedInstance(), nullptr)
        << "a view that never came up does not keep the engine running";
    EXPECT_TRUE(page.Calls().empty());
}

TEST(SafariPluginSettingsGL, TheFrameTimerRunsAtTheBundlesInterval) {
    quelm::test::ScopedCacheDir cache;
    hostkit::VirtualClock clock;
    hostkit::RunLoop loop(clock);
    hostkit::MacHostServices host(loop, std::make_unique<hostkit::SeededUuidSource>(2));
    KRTMacBundleSettings settings;
    settings.frameInterval = 1.0 / 11;
    host.OverrideBundleSettings(settings);
    hostkit::PlugInLifeCycleDriver driver(hostkit::MacPlugInFactory(host, nullptr));
    PlugInArguments tag;
    tag.SetAttribute("width", "100%"); // read by its leading integer
    tag.SetAttribute("height", "20");
    ASSERT_TRUE(driver.Embed(tag).has_value());
    auto& view = static_cast<hostkit::MacPlugInView*>(driver.View(0))->view();
    EXPECT_DOUBLE_EQ(view.frameRate(), 1.0 / 11);
    EXPECT_EQ(view.width(), 100u);
    EXPECT_EQ(view.height(), 20u);
    // A second and a little: 11 frame ticks and 2 polls.
    EXPECT_EQ(loop.RunFor(std::chrono::milliseconds(1010)), 13u);
}

} // namespace

} // namespace SafariPlugin_gl_test
