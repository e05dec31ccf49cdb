// Callbacks into the page: the 0.5 s poll takes one engine message event per view with a
// record made for that view, hands the page its own station ids, and calls the page function
// the event names; mouse events go through the engine and to the page's handlers.
#include "EngineWrapper.h"
#include "KRTEngineServer.h"
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PlugInLifeCycleDriver.h"
#include "RecordingPage.h"
#include "RunLoop.h"
#include "TempDir.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

namespace SafariPluginCallbacks_gl_test {

namespace {

using hostkit::WebScriptValue;

constexpr uint32_t kStation = 5; // the page's own station id
constexpr uint32_t kChannel = 2;

WebScriptValue Text(const char* text) { return WebScriptValue::TextFromUtf8(text); }
WebScriptValue Number(double n) { return WebScriptValue::Number(n); }

// Time here is virtual: it passes as a case runs the loop or advances the clock, so polls fall at
// exact times and no case really waits. The engine server comes from a shared instance, while the
// host, page and driver belong to the fixture.
class SafariPluginCallbacksGL : public ::testing::Test {
protected:
    SafariPluginCallbacksGL()
        : m_loop(m_clock),
          m_host(m_loop, std::make_unique<hostkit::SeededUuidSource>(3)),
          m_driver(hostkit::MacPlugInFactory(m_host, &m_page)) {
        m_host.OverrideBundleSettings(KRTMacBundleSettings{});
    }

    // A view whose one viewport shows the page's station and channel.
    SafariPlugin& Embed(const std::string& id) {
        // The 160 x 90 size is what the mouse case relies on to tell points inside the view from
        // points outside it.
        hostkit::PlugInArguments tag;
        tag.SetAttribute("width", "160");
        tag.SetAttribute("height", "90");
        tag.SetAttribute("id", id);
        const auto index = m_driver.Embed(tag);
        EXPECT_TRUE(index.has_value());
        SafariPlugin& view = static_cast<hostkit::MacPlugInView*>(m_driver.View(*index))->view();
        view.CreateViewport(1);
        view.SetViewportStationAndChannelID(0, kStation, kChannel);
        view.CommitAllViewportStationAndChannelChanges();
        // Drops whatever was recorded while the view was set up, so that a case counts its own
        // calls from zero.
        m_page.Clear();
        return view;
    }

    KRTEngineServer& Server() { return EngineWrapper::sharedInstance()->engineServer(); }
    KRT_Engine& Engine() { return *Server().GetEngine(); }
    // Calls made straight on the engine need its own id for the station, which depends on the
    // view's window handle; the page must still be given 5.
    uint32_t EngineStation(const SafariPlugin& view) {
        return Server().ToEngineStation(view.handle(), kStation);
    }

    // Declaration order matters: the loop takes the clock, the host takes the loop, and the
    // driver's factory takes the host and the page. Destruction runs in reverse, so the driver
    // goes while all of these still exist.
    quelm::test::ScopedCacheDir m_cache;
    hostkit::VirtualClock m_clock;
    hostkit::RunLoop m_loop;
    hostkit::MacHostServices m_host;
    hostkit::RecordingPage m_page;
    hostkit::PlugInLifeCycleDriver m_driver;
};

TEST_F(SafariPluginCallbacksGL, VariableChangesReachThePageOnePerPollWithThePagesStation) {
    SafariPlugin& view = Embed("show");
    for (const wchar_t* value : {L"1", L"2", L"3"})
        Engine().SetVariableValue(EngineStation(view), kChannel, L"Score", value);

    // Just past the first poll at 500 ms, with three changes waiting. The next 1000 ms end at 1510
    // ms and so take in the polls at 1000 and 1500 ms, one for each change left.
    m_loop.RunFor(std::chrono::milliseconds(510));
    ASSERT_EQ(m_page.CallsOf("MacVarChange").size(), 1u) << "one event per poll";
    m_loop.RunFor(std::chrono::milliseconds(1000));
    const auto calls = m_page.CallsOf("MacVarChange");
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        // Changes arrive in the order they were set: call 0 carries "1", call 2 carries "3". The
        // station and channel come as texts, not numbers.
        const std::string value = std::to_string(i + 1);
        EXPECT_EQ(calls[i].arguments,
                  (std::vector<WebScriptValue>{Text("show"), Text("5"), Text("2"), Text("Score"),
                                               Text(value.c_str())}))
            << "call " << i;
    }
}

TEST_F(SafariPluginCallbacksGL, AValueWithQuotesBackslashesAndAccentsArrivesIntact) {
    // The record is JSON written by the engine and read back by the view.
    SafariPlugin& view = Embed("q\"uote");
    Engine().SetVariableValue(EngineStation(view), kChannel, L"Name", L"a \"b\" \\ c\u00e9");
    // Polls directly, so the clock need not move.
    view.checkingCallBackToBrowser();
    const auto calls = m_page.CallsOf("MacVarChange");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 5u);
    EXPECT_EQ(calls[0].arguments[0], Text("q\"uote"));
    // The single wide character U+00E9 reaches the page as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(calls[0].arguments[4], Text("a \"b\" \\ c\xc3\xa9"));
}

TEST_F(SafariPluginCallbacksGL, EachViewTakesTheRecordsMadeForItsOwnWindow) {
    SafariPlugin& first = Embed("first");
    SafariPlugin& second = Embed("second");
    Engine().CallUserScript(first.handle(), L"forFirst", L"1");
    Engine().CallUserScript(second.handle(), L"forSecond", L"2");

    // The view whose event was raised last polls first: if views simply took the oldest event, it
    // would get the first view's record.
    second.checkingCallBackToBrowser();
    first.checkingCallBackToBrowser();
    const auto calls = m_page.CallsOf("MacUserScript");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<WebScriptValue>{Text("second"), Text("forSecond"), Text("2")}));
    EXPECT_EQ(calls[1].arguments,
              (std::vector<WebScriptValue>{Text("first"), Text("forFirst"), Text("1")}));
}

TEST_F(SafariPluginCallbacksGL, EventsWithoutAPageFunctionAreConsumedSilently) {
    SafariPlugin& view = Embed("show");
    ASSERT_EQ(Engine().SetPublish(EngineStation(view), kChannel, 0, L"http://x/", L"p"), 1);
    view.checkingCallBackToBrowser();
    EXPECT_TRUE(m_page.Calls().empty());
    // A silent page alone would also fit an event still in the queue; an empty answer from the
    // engine rules that out.
    EXPECT_EQ(Engine().GetNextMessageEvent(view.handle()), L"") << "the event was taken";
}

TEST_F(SafariPluginCallbacksGL, AStoppedViewDoesNotPoll) {
    SafariPlugin& view = Embed("show");
    Engine().CallUserScript(view.handle(), L"f", L"p");
    // Hidden before any time passes, so the event is still waiting; the second that follows would
    // hold two polls.
    ASSERT_TRUE(m_driver.Hide(0));
    m_loop.RunFor(std::chrono::seconds(1));
    EXPECT_TRUE(m_page.Calls().empty());
}

TEST_F(SafariPluginCallbacksGL, MouseEventsOnANonInteractiveWindow) {
    SafariPlugin& view = Embed("show");
    m_clock.Advance(std::chrono::milliseconds(100));

    // The last argument, 2, gives the double-click name. Fractions are dropped, 40.7 to 40 and
    // 30.2 to 30, both in the call and in the position the view keeps.
    view.mouseDown(40.7, 30.2, 2);
    ASSERT_EQ(m_page.Calls().size(), 1u);
    EXPECT_EQ(m_page.Calls()[0].name, "MacMouseCallback");
    EXPECT_EQ(m_page.Calls()[0].arguments,
              (std::vector<WebScriptValue>{Text("show"), Text("OnQuelmLMouseDbClick"), Number(40),
                                           Number(30)}));
    EXPECT_EQ(view.mouseX(), 40);
    EXPECT_EQ(view.mouseY(), 30);

    m_page.Clear();
    // The clock has not moved since the click, so a click does not hold back the move after it.
    view.mouseMoved(10, 10); // forwarded: the engine answers
    m_clock.Advance(std::chrono::milliseconds(20));
    view.mouseMoved(11, 10); // within 50 ms: not forwarded, a bare page move
    ASSERT_EQ(m_page.Calls().size(), 2u);
    EXPECT_EQ(m_page.Calls()[0].name, "MacMouseCallback");
    EXPECT_EQ(m_page.Calls()[1].name, "OnQuelmMouseMove");
    EXPECT_TRUE(m_page.Calls()[1].arguments.empty());

    m_page.Clear();
    view.mouseMoved(500, 10); // outside the view: ignored entirely
    view.mouseDragged(-1, 10);
    EXPECT_TRUE(m_page.Calls().empty());
    // Still the x of the last move inside: a move that is not forwarded updates the position, one
    // outside the view does not.
    EXPECT_EQ(view.mouseX(), 11);
}

} // namespace

} // namespace SafariPluginCallbacks_gl_test
