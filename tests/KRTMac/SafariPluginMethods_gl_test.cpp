// The page's methods on a view: what the page sees, the conversion of its values, and the
// answers, checked against the engine server's own answers.
#include "EngineWrapper.h"
#include "KRTCommandPipeStatus.h"
#include "KRTEngineServer.h"
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PlugInLifeCycleDriver.h"
#include "RecordingPage.h"
#include "RunLoop.h"
#include "PythonOracle.h"
#include "SafariPluginMethods.h"
#include "TempDir.h"
#include "output/KRT_IdGenerator.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace SafariPluginMethods_gl_test {

namespace {

using hostkit::WebScriptValue;

WebScriptValue Text(const char* text) { return WebScriptValue::TextFromUtf8(text); }
WebScriptValue Number(double n) { return WebScriptValue::Number(n); }

class SafariPluginMethodsGL : public ::testing::Test {
protected:
    SafariPluginMethodsGL()
        : m_loop(m_clock),
          m_host(m_loop, std::make_unique<hostkit::SeededUuidSource>(9)),
          m_driver(hostkit::MacPlugInFactory(m_host, &m_page)) {
        m_host.OverrideBundleSettings(KRTMacBundleSettings{});
        hostkit::PlugInArguments tag;
        tag.SetAttribute("width", "640");
        tag.SetAttribute("height", "480");
        tag.SetAttribute("id", "page");
        const auto index = m_driver.Embed(tag);
        EXPECT_TRUE(index.has_value());
        m_view = static_cast<hostkit::MacPlugInView*>(m_driver.View(*index));
    }

    WebScriptValue Call(const std::string& name, const std::vector<WebScriptValue>& arguments) {
        const auto result = m_view->objectForWebScript().Invoke(name, arguments);
        EXPECT_TRUE(result.has_value()) << name;
        return result.value_or(WebScriptValue());
    }
    KRTEngineServer& Server() { return EngineWrapper::sharedInstance()->engineServer(); }
    int32_t Handle() { return m_view->view().handle(); }

    quelm::test::ScopedCacheDir m_cache;
    hostkit::VirtualClock m_clock;
    hostkit::RunLoop m_loop;
    hostkit::MacHostServices m_host;
    hostkit::RecordingPage m_page;
    hostkit::PlugInLifeCycleDriver m_driver;
    hostkit::MacPlugInView* m_view = nullptr;
};

TEST_F(SafariPluginMethodsGL, ThePageSees117Of121Methods) {
    EXPECT_EQ(SafariPluginMethods::ExposedSelectors().size(), 121u);
    const auto& table = m_view->objectForWebScript();
    EXPECT_EQ(table.PageMethodNames().size(), 117u);
    for (const char* hidden : {"ToggleFullscreen", "SetViewport", "GetViewportStationID",
                               "GetViewportChannelID"})
        EXPECT_FALSE(table.HasPageMethod(hidden)) << hidden;
    EXPECT_TRUE(table.isSelectorExcludedFromWebScript("webPlugInStart"));
    EXPECT_FALSE(table.isSelectorExcludedFromWebScript("TakeIn::::"));
}

TEST_F(SafariPluginMethodsGL, StationNumbersSaturateBeforeTheyBecomeIds) {
    struct Case {
        WebScriptValue station;
        uint32_t expected;
    };
    const Case cases[] = {{Number(-5), 0u},
                          {Number(5e9), 4294967295u},
                          {Text("not a number"), 4294967295u},
                          {Number(std::nan("")), 4294967295u},
                          {Number(12.9), 12u}};
    for (const Case& c : cases) {
        uint32_t expected = 0;
        ASSERT_EQ(Server().GenerateInstanceID(Handle(), c.expected, 300, L"", &expected), 0);
        EXPECT_EQ(Call("GetInstanceIDBySceneID", {c.station, Number(300), Text("")}),
                  Number(expected))
            << c.expected;
    }
}

TEST_F(SafariPluginMethodsGL, LoadAnswersTheInstanceIdOfTheSceneWithTheEmptyText) {
    const WebScriptValue byScene = Call("GetInstanceIDBySceneID", {Number(5), Number(300), Text("")});
    EXPECT_EQ(Call("Load", {Number(5), Number(300)}), byScene);
    EXPECT_EQ(Call("LoadToNewInstance", {Number(5), Number(300), Text("")}), byScene);
    EXPECT_NE(Call("LoadToNewInstance", {Number(5), Number(300), Text("x")}), byScene);
}

TEST_F(SafariPluginMethodsGL, PercentPlacementFollowsTheViewSize) {
    Call("CreateViewport", {Number(1)});
    Call("SetViewportPercentLeft", {Number(0), Number(50)});
    EXPECT_EQ(Call("GetViewportLeft", {Number(0)}), Number(320));
    Call("SetViewportPositionAndSize", {Number(0), Number(0), Number(120), Number(640), Number(100)});
    EXPECT_EQ(Call("GetViewportPercentTop", {Number(0)}), Number(25));
    // An index CreateViewport never appended: nothing set.
    Call("SetViewportPositionAndSize", {Number(1), Number(0), Number(7), Number(640), Number(100)});
    EXPECT_EQ(Call("GetViewportTop", {Number(0)}), Number(120));
}

TEST_F(SafariPluginMethodsGL, AHugeViewportCountIsTheEnginesMostAndReshapeFollowsIt) {
    // What a page's huge, missing or wrong count arrives as: each makes the engine's most.
    const WebScriptValue counts[] = {Number(1e10), Number(1e308), Number(std::nan("")),
                                     WebScriptValue::Undefined(), Text("many"),
                                     Number(HUGE_VAL)};
    const int32_t most = static_cast<int32_t>(KRT_Engine::MAX_VIEWPORTS_PER_WINDOW);
    for (const WebScriptValue& count : counts) {
        EXPECT_EQ(Call("CreateViewport", {count}), WebScriptValue());
        EXPECT_EQ(m_view->view().viewportCount(), most);
    }
    EXPECT_EQ(Call("GetViewportWidth", {Number(most - 1)}), Number(640));
    EXPECT_EQ(Call("GetViewportWidth", {Number(most)}), Number(-1)) << "no such viewport";
    // The last one is placed like any other.
    Call("SetViewportPositionAndSize", {Number(most - 1), Number(0), Number(9), Number(64), Number(32)});
    EXPECT_EQ(Call("GetViewportTop", {Number(most - 1)}), Number(9));

    // A reshape goes over the viewports there are, the last one too.
    Call("CommitAllViewportStationAndChannelChanges", {});
    m_view->setFrameSize(320, 240);
    const auto last = Server().GetEngine()->GetViewport(Handle(), static_cast<uint32_t>(most - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetClamp().m_fVisibleWidth, 320.0f);
    EXPECT_EQ(last->GetClamp().m_fClippedRight, 320.0f);
}

TEST_F(SafariPluginMethodsGL, EveryPageMethodAnswersNumbersOfAnySize) {
    // The numbers a page may send, at every numeric place of every method; texts are empty,
    // so that no download starts. Login is left out: it starts a station's session.
    const WebScriptValue numbers[] = {Number(std::nan("")), Number(1e308), Number(-1e308),
                                      Number(HUGE_VAL), Number(4294967295.0), Number(0)};
    const auto& table = m_view->objectForWebScript();
    for (const SafariPluginMethod& method : SafariPluginMethods::Operations()) {
        const std::string name = hostkit::WebScriptMethodTable::PageNameOf(method.selector);
        if (!table.HasPageMethod(name) || name == "Login")
            continue;
        for (const WebScriptValue& number : numbers) {
            std::vector<WebScriptValue> arguments;
            for (const KRTMacParameter type : method.parameters)
                arguments.push_back(type == KRTMacParameter::Text ? Text("") : number);
            EXPECT_TRUE(table.Invoke(name, arguments).has_value()) << name;
        }
    }
    EXPECT_LE(m_view->view().viewportCount(),
              static_cast<int32_t>(KRT_Engine::MAX_VIEWPORTS_PER_WINDOW));
    m_view->view().drawRect();
}

TEST_F(SafariPluginMethodsGL, APageThatWalksThroughPipeNumbersKeepsABoundedListOfThem) {
    // Each pipe a window used is remembered, so that closing the window clears it; a page
    // that changes its pipe before every call must not grow that list (and the search in
    // it) without end. Past the bound a call on a new pipe is refused.
    const size_t most = KRTCommandPipeStatus::kDefaultMaxPipes;
    for (size_t pipe = 1; pipe <= most + 100; ++pipe) {
        Call("SetCommandPipeline", {Number(static_cast<double>(pipe))});
        Call("Show", {Number(0), Number(1)});
    }
    const std::vector<uint32_t> pipes = Server().GetPipesOfWindow(Handle());
    ASSERT_EQ(pipes.size(), most);
    EXPECT_EQ(pipes.back(), most);
    EXPECT_EQ(Server().Show(Handle(), static_cast<uint32_t>(most + 200), 0, 1.0f), 1);
}

TEST_F(SafariPluginMethodsGL, AVariableSetFromANumberIsItsText) {
    Call("CreateViewport", {Number(1)});
    Call("SetViewportStationAndChannelID", {Number(0), Number(5), Number(2)});
    Call("CommitAllViewportStationAndChannelChanges", {});
    Call("SetVariable", {Number(5), Number(2), Text("Score"), Number(3)});
    ASSERT_EQ(Server().FlushCommandQueue(-1.0f), 1);
    EXPECT_EQ(Call("GetVariable", {Number(5), Number(2), Text("Score")}), Text("3"));
}

TEST_F(SafariPluginMethodsGL, GuardedMethodsDoNothingWithoutTheirTexts) {
    // No crash and no result for calls the rules drop; the page may leave arguments out.
    EXPECT_EQ(Call("PlayDirectorToTag", {Number(1), Text("Main")}), WebScriptValue());
    EXPECT_EQ(Call("SetStreamingScene", {Number(1), Text("p"), Text("")}), WebScriptValue());
    EXPECT_EQ(Call("LoadConfigXML", {Text("config.xml")}), WebScriptValue());
    EXPECT_EQ(Call("GetPercentMouseX", {}), Number(0));
    EXPECT_EQ(Call("GetVersion", {}), WebScriptValue()) << "no bundle version to read";
    Call("SetCommandPipeline", {Number(-3)});
    EXPECT_EQ(m_view->view().pipeNumber(), 0u);
}

TEST_F(SafariPluginMethodsGL, LoginLogoutAndDeviceCapabilitiesReachTheEngineServer) {
    const uint32_t local = KRT_IdGenerator::GenerateStationIDbyStationName(L"director.test");
    EXPECT_EQ(Call("Login", {Text("director.test")}), Number(local)) << "the window-local id";
    EXPECT_EQ(Server().GetStationsOfWindow(Handle()),
              std::vector<krtStaId>{Server().ToEngineStation(Handle(), local)});
    EXPECT_EQ(Call("Logout", {Number(local)}), WebScriptValue());

    const std::string content = "<DeviceCap>\n <GL>2.1 Mesa</GL>\n</DeviceCap>\n";
    std::ofstream(m_cache.path() / "devicecap.xml") << content;
    const std::string joined = quelm::test::RunPython(
        "import sys\nsys.stdout.write(''.join(sys.stdin.read().split()))\n", content);
    EXPECT_EQ(Call("GetDeviceCap", {}), Text(joined.c_str()));
}

TEST_F(SafariPluginMethodsGL, TheIndicatorSwitchesReachTheWindow) {
    const auto window = Server().GetEngine()->GetRenderWindowByParentHandle(Handle());
    ASSERT_NE(window, nullptr);
    Call("SetDisplayDownloading", {Number(1)});
    Call("SetDisplayStreaming", {Number(1)});
    EXPECT_TRUE(window->GetDisplayDownloading());
    EXPECT_TRUE(window->GetDisplayStreaming());
    Call("SetDisplayDownloading", {Number(0)});
    EXPECT_FALSE(window->GetDisplayDownloading());
    EXPECT_TRUE(window->GetDisplayStreaming());
}

TEST_F(SafariPluginMethodsGL, EveryMethodAnswersWhateverValuesThePagePasses) {
    // Whatever the values, each argument reaches the method as the type it declares. Texts
    // are left empty (a number in a text's place is one) so that no method reaches for a
    // server or a file, and counts stay small.
    const std::vector<std::pair<const char*, std::vector<WebScriptValue>>> argumentSets = {
        {"small numbers", std::vector<WebScriptValue>(6, Number(0.5))},
        {"negative numbers", std::vector<WebScriptValue>(6, Number(-7))},
        {"booleans", std::vector<WebScriptValue>(6, WebScriptValue::Boolean(false))},
    };
    const hostkit::WebScriptMethodTable& table = m_view->objectForWebScript();
    const std::vector<std::string> names = table.PageMethodNames();
    ASSERT_FALSE(names.empty());
    for (const auto& [label, arguments] : argumentSets)
        for (const std::string& name : names)
            EXPECT_TRUE(table.Invoke(name, arguments).has_value()) << name << " with " << label;
}

} // namespace

} // namespace SafariPluginMethods_gl_test
