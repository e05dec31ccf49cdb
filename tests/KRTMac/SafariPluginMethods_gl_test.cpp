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
#include "Watchdog.h"
#include "WebScriptConversion.h"
#include "output/KRT_IdGenerator.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SafariPluginMethods_gl_test {

namespace {

using hostkit::WebScriptValue;

// What a loop over the 256 viewports a window can have may take, under the sanitizers on a busy
// machine, many times over; one over the 4e9 a page's huge count would give takes hours.
constexpr std::chrono::seconds kLoopBound{10};

WebScriptValue Text(const char* text) { return WebScriptValue::TextFromUtf8(text); }
WebScriptValue Number(double n) { return WebScriptValue::Number(n); }

// A text the engine server allocated, as the page gets it.
WebScriptValue PageText(wchar_t* owned) {
    const KRTEngineServer::KrtStringPtr text(owned);
    return hostkit::WebScriptConversion::PageTextFromWide(text ? text.get() : L"");
}

// A page value as a line of a failure message.
std::string Shown(const std::optional<WebScriptValue>& value) {
    if (!value)
        return "no such method";
    switch (value->kind()) {
    case WebScriptValue::Kind::Undefined:
        return "nothing";
    case WebScriptValue::Kind::Null:
        return "null";
    case WebScriptValue::Kind::Boolean:
        return value->AsBoolean() ? "true" : "false";
    case WebScriptValue::Kind::Number: {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value->AsNumber());
        return text;
    }
    case WebScriptValue::Kind::Text:
        return "\"" + value->TextAsUtf8() + "\"";
    }
    return "?";
}

// A page's value and what it arrives as where a method declares an id, a count or a flag:
// numbers saturate to 0..4294967295, and what is no number gives 4294967295.
struct PageNumber {
    const char* what;
    WebScriptValue value;
    uint32_t id;
};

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

    // What the page must get from the method when each of its id, count and flag places holds
    // id and each text place the empty text (the arguments of the other types change no
    // answer): nothing from a method without an answer; from the others what the engine
    // server answers for those arguments, asked before the call, as a call may change what
    // the engine holds.
    WebScriptValue ExpectedAnswer(const std::string& name, uint32_t id) {
        using S = KRTEngineServer;
        S& s = Server();
        const int32_t w = Handle();
        using Pixels = int (S::*)(krtHwnd, uint32_t, int32_t*);
        using Seconds = int (S::*)(uint32_t, const wchar_t*, float*);
        using YesNo = int (S::*)(uint32_t, const wchar_t*, uint32_t*);
        using VideoTime = int (S::*)(const wchar_t*, int64_t*);
        // A getter's pixels, or value / whole x 100 as a float; -1 for no such viewport.
        const auto pixels = [&](Pixels get, double whole = 0) {
            int32_t out = -1;
            if ((s.*get)(w, id, &out) != 0)
                return Number(-1);
            return whole == 0 ? Number(out) : Number(static_cast<float>(out / whole * 100.0));
        };
        const auto seconds = [&](Seconds get) {
            float out = 0;
            return Number((s.*get)(id, L"", &out) == 0 ? out : 0);
        };
        const auto yesNo = [&](YesNo get) {
            uint32_t out = 0;
            return Number((s.*get)(id, L"", &out) == 0 && out != 0 ? 1 : 0);
        };
        const auto videoTime = [&](VideoTime get) {
            int64_t out = -1;
            return Number((s.*get)(L"", &out) == 0 ? static_cast<double>(out) : -1);
        };
        const auto instance = [&](uint32_t scene) {
            uint32_t out = 0;
            return Number(s.GenerateInstanceID(w, id, scene, L"", &out) == 0 ? out : 0);
        };
        const auto text = [&](const std::function<void(wchar_t**)>& get) {
            wchar_t* out = nullptr;
            get(&out);
            return PageText(out);
        };
        const uint32_t emptyFile = s.GetEngine()->GenerateLocationID(L"", w);
        const std::map<std::string, std::function<WebScriptValue()>> answers = {
            {"Login", [&] { return Number(KRT_IdGenerator::GenerateStationIDbyStationName(L"")); }},
            {"GetUserProfile",
             [&] { return text([&](wchar_t** o) { s.GetUserProfile(w, id, L"", o); }); }},
            {"GetViewportLeft", [&] { return pixels(&S::GetViewportLeft); }},
            {"GetViewportTop", [&] { return pixels(&S::GetViewportTop); }},
            {"GetViewportWidth", [&] { return pixels(&S::GetViewportWidth); }},
            {"GetViewportHeight", [&] { return pixels(&S::GetViewportHeight); }},
            {"GetViewportPercentLeft", [&] { return pixels(&S::GetViewportLeft, 640); }},
            {"GetViewportPercentTop", [&] { return pixels(&S::GetViewportTop, 480); }},
            {"GetViewportPercentWidth", [&] { return pixels(&S::GetViewportWidth, 640); }},
            {"GetViewportPercentHeight", [&] { return pixels(&S::GetViewportHeight, 480); }},
            {"GetViewportPriorityLevel",
             [&] {
                 float out = -1;
                 return Number(s.GetViewportZIndex(w, id, &out) == 0 ? out : -1);
             }},
            {"GetViewportCameraID",
             [&] {
                 int32_t out = -1;
                 s.GetViewportCameraId(w, id, id, &out);
                 return Number(static_cast<uint32_t>(out));
             }},
            {"GenerateStationID",
             [&] {
                 uint32_t out = 0;
                 s.GenerateStationID(L"", &out);
                 return Number(out);
             }},
            {"GetVideoDuration", [&] { return videoTime(&S::GetVideoDuration); }},
            {"GetVideoCurrentPosition", [&] { return videoTime(&S::GetVideoCurrentPosition); }},
            {"IsVideoPlaying",
             [&] {
                 uint32_t out = 0;
                 s.IsVideoPlaying(L"", &out);
                 return Number(out != 0 ? 1 : 0);
             }},
            {"Import", [&] { return Number(emptyFile); }},
            {"Load", [&] { return instance(id); }},
            {"LoadToNewInstance", [&] { return instance(id); }},
            {"GetInstanceIDBySceneID", [&] { return instance(id); }},
            {"GetInstanceIDBySceneIDAndAdditionalString", [&] { return instance(id); }},
            {"LoadPlaylist", [&] { return instance(emptyFile); }},
            {"GetInstanceIDByStationAndChannel",
             [&] {
                 uint32_t out = 0;
                 s.GetInstanceIDByStationAndChannel(w, id, id, id, &out);
                 return Number(out);
             }},
            {"GetInstanceIDByViewport",
             [&] {
                 uint32_t out = 0;
                 s.GetInstanceIDByViewport(w, id, id, &out);
                 return Number(out);
             }},
            {"GetDirectorStartTime", [&] { return seconds(&S::GetDirectorStartTime); }},
            {"GetDirectorEndTime", [&] { return seconds(&S::GetDirectorEndTime); }},
            {"GetDirectorCurrentTime", [&] { return seconds(&S::GetDirectorCurrentTime); }},
            {"IsDirectorActive", [&] { return yesNo(&S::IsDirectorActive); }},
            {"IsDirectorAutoStart", [&] { return yesNo(&S::IsDirectorAutoStart); }},
            {"GetAllDirectorName",
             [&] { return text([&](wchar_t** o) { s.GetAllDirectorName(id, o); }); }},
            {"GetInteractivityObject",
             [&] { return text([&](wchar_t** o) { s.GetInteractivityObject(w, o); }); }},
            {"GetInteractivityFace",
             [&] {
                 int32_t out = -1;
                 s.GetInteractivityFace(w, &out);
                 return Number(out);
             }},
            {"GetInteractivityU",
             [&] {
                 float out = S::NOT_READY_TIME;
                 s.GetInteractivityU(w, &out);
                 return Number(out);
             }},
            {"GetInteractivityV",
             [&] {
                 float out = S::NOT_READY_TIME;
                 s.GetInteractivityV(w, &out);
                 return Number(out);
             }},
            {"GetControlChannelData",
             [&] { return text([&](wchar_t** o) { s.GetControlChannelData(id, L"", o); }); }},
            {"GetControlChannelNameList",
             [&] { return text([&](wchar_t** o) { s.GetControlChannelNameList(id, o); }); }},
            {"GetVariable",
             [&] { return text([&](wchar_t** o) { s.GetVariable(w, id, id, L"", o); }); }},
            {"GetDeviceCap", [&] { return text([&](wchar_t** o) { s.GetDeviceCap(o); }); }},
            {"GetFPS",
             [&] {
                 uint32_t out = 0;
                 s.GetFPS(&out);
                 return Number(out);
             }},
            // No mouse event has come: the last position and viewport are 0.
            {"GetActiveViewport", [] { return Number(0); }},
            {"GetMouseX", [] { return Number(0); }},
            {"GetMouseY", [] { return Number(0); }},
            {"GetPercentMouseX", [] { return Number(0); }},
            {"GetPercentMouseY", [] { return Number(0); }},
        };
        const auto found = answers.find(name);
        return found == answers.end() ? WebScriptValue() : found->second();
    }

    // Calls the method with the page's arguments and checks its answer (see ExpectedAnswer).
    void ExpectAnswer(const std::string& name, const std::vector<WebScriptValue>& arguments,
                      const PageNumber& number) {
        const WebScriptValue expected = ExpectedAnswer(name, number.id);
        const std::optional<WebScriptValue> answer =
            m_view->objectForWebScript().Invoke(name, arguments);
        EXPECT_EQ(answer, expected) << name << " with " << number.what << " answered "
                                    << Shown(answer) << ", not " << Shown(expected);
    }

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
        // A view that took the count at its word would loop about 4e9 times, for hours.
        const quelm::test::Watchdog watchdog("CreateViewport with a huge count", kLoopBound);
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
    {
        const quelm::test::Watchdog watchdog("a reshape after a huge viewport count", kLoopBound);
        m_view->setFrameSize(320, 240);
    }
    const auto last = Server().GetEngine()->GetViewport(Handle(), static_cast<uint32_t>(most - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetClamp().m_fVisibleWidth, 320.0f);
    EXPECT_EQ(last->GetClamp().m_fClippedRight, 320.0f);
}

TEST_F(SafariPluginMethodsGL, LayersAndVideoInputsPastAViewportsOwnAreRefused) {
    Call("CreateViewport", {Number(1)});
    const auto viewport = Server().GetEngine()->GetViewport(Handle(), 0);
    ASSERT_TRUE(viewport);
    // The layers and inputs below the last keep their defaults whatever comes past the last.
    const auto othersUnchanged = [&](const std::string& after) {
        for (unsigned layer = 0; layer < 2; ++layer)
            EXPECT_EQ(viewport->GetOrvandCameraID(layer), -1) << after;
        for (unsigned input = 0; input < 31; ++input)
            EXPECT_EQ(viewport->GetAudioLevel(input), -10000) << after;
    };

    // A viewport shows three layers (0 to 2): the last takes a camera, the ones past it are
    // refused by the engine server and change nothing.
    const struct {
        double layer;
        bool held;
    } layers[] = {{2, true}, {3, false}, {4294967295.0, false}, {1e308, false}};
    for (const auto& c : layers) {
        const auto layer = static_cast<uint32_t>(std::min(c.layer, 4294967295.0));
        const std::string after = "layer " + std::to_string(layer);
        EXPECT_EQ(Server().SetViewportCameraID(Handle(), 0, layer, 7), c.held ? 0 : 1) << after;
        EXPECT_EQ(Call("SetViewportCameraID", {Number(0), Number(c.layer), Number(8)}),
                  WebScriptValue());
        EXPECT_EQ(Call("GetViewportCameraID", {Number(0), Number(c.layer)}), Number(c.held ? 8 : 0))
            << after;
        othersUnchanged(after);
    }
    EXPECT_EQ(viewport->GetOrvandCameraID(2), 8);

    // The page counts a viewport's 32 video inputs from 1: its input 32 is the engine's last,
    // 33 and 0 name none and change nothing.
    const struct {
        double input;
        int index; // the engine's input that holds the source, or -1
    } inputs[] = {{32, 31}, {33, -1}, {0, -1}, {4294967295.0, -1}};
    for (const auto& c : inputs) {
        const auto input = static_cast<uint32_t>(c.input);
        const std::string after = "input " + std::to_string(input);
        const std::wstring direct = L"direct-" + std::to_wstring(input);
        EXPECT_EQ(Server().SetViewportVideoInput(Handle(), 0, input, direct.c_str()),
                  c.index >= 0 ? 0 : 1)
            << after;
        EXPECT_EQ(viewport->HasVideo(direct), c.index) << after;
        const std::string fromPage = "page-" + std::to_string(input);
        EXPECT_EQ(
            Call("SetViewportVideoInput", {Number(0), Number(c.input), Text(fromPage.c_str())}),
            WebScriptValue());
        EXPECT_EQ(viewport->HasVideo(std::wstring(fromPage.begin(), fromPage.end())), c.index)
            << after;
        EXPECT_EQ(Call("SetViewportAudioLevel", {Number(0), Number(c.input), Number(50)}),
                  WebScriptValue());
        othersUnchanged(after);
    }
    EXPECT_EQ(viewport->GetAudioLevel(31), 50 * 100 - 10000);
}

TEST_F(SafariPluginMethodsGL, WhatASetterMadeOfAPagesNumberIsWhatItsGetterReads) {
    // A number in a long's place saturates to the 32-bit range (NaN: 0) and is truncated; in
    // a float's place it saturates to the largest float; a percent of the view's size is
    // truncated and saturated to the 32-bit range in turn.
    Call("CreateViewport", {Number(1)});
    const struct {
        const char* set;
        WebScriptValue number;
        const char* get;
        WebScriptValue read;
    } cases[] = {
        {"SetViewportLeft", Number(1e308), "GetViewportLeft", Number(2147483647)},
        {"SetViewportLeft", Number(-1e308), "GetViewportLeft", Number(-2147483648.0)},
        {"SetViewportLeft", Number(std::nan("")), "GetViewportLeft", Number(0)},
        {"SetViewportTop", Number(-7.9), "GetViewportTop", Number(-7)},
        {"SetViewportPercentLeft", Number(1e308), "GetViewportLeft", Number(2147483647)},
        {"SetViewportPercentLeft", Number(-HUGE_VAL), "GetViewportLeft", Number(-2147483648.0)},
        {"SetViewportPercentTop", Number(12.5), "GetViewportTop", Number(60)},
        {"SetViewportPriorityLevel", Number(1e308), "GetViewportPriorityLevel", Number(FLT_MAX)},
        {"SetViewportPriorityLevel", Number(-1e308), "GetViewportPriorityLevel", Number(-FLT_MAX)},
        {"SetViewportPriorityLevel", Number(0.1), "GetViewportPriorityLevel", Number(0.1f)},
    };
    for (const auto& c : cases) {
        Call(c.set, {Number(0), c.number});
        const WebScriptValue read = Call(c.get, {Number(0)});
        EXPECT_EQ(read, c.read) << c.set << " with " << Shown(c.number) << ", then " << c.get
                                << ": " << Shown(read) << ", not " << Shown(c.read);
    }
}

TEST_F(SafariPluginMethodsGL, EveryPageMethodAnswersNumbersOfAnySize) {
    // The numbers a page may send, at every numeric place of every method; texts are empty,
    // so that no download starts. Login is left out: it starts a station's session. Each
    // answer is the one for the numbers as they arrive (saturated ids).
    const PageNumber numbers[] = {{"NaN", Number(std::nan("")), 4294967295u},
                                  {"1e308", Number(1e308), 4294967295u},
                                  {"-1e308", Number(-1e308), 0},
                                  {"infinity", Number(HUGE_VAL), 4294967295u},
                                  {"4294967295", Number(4294967295.0), 4294967295u},
                                  {"0", Number(0), 0}};
    const auto& table = m_view->objectForWebScript();
    for (const SafariPluginMethod& method : SafariPluginMethods::Operations()) {
        const std::string name = hostkit::WebScriptMethodTable::PageNameOf(method.selector);
        if (!table.HasPageMethod(name) || name == "Login")
            continue;
        for (const PageNumber& number : numbers) {
            std::vector<WebScriptValue> arguments;
            for (const KRTMacParameter type : method.parameters)
                arguments.push_back(type == KRTMacParameter::Text ? Text("") : number.value);
            ExpectAnswer(name, arguments, number);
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
    // Whatever the values, each argument reaches the method as the type it declares, and the
    // answer is the one for the values as they arrive. Texts are left empty (a number in a
    // text's place is one) so that no method reaches for a server or a file, and counts stay
    // small.
    const PageNumber values[] = {{"small numbers", Number(0.5), 0},
                                 {"negative numbers", Number(-7), 0},
                                 {"booleans", WebScriptValue::Boolean(false), 0}};
    const hostkit::WebScriptMethodTable& table = m_view->objectForWebScript();
    const std::vector<std::string> names = table.PageMethodNames();
    ASSERT_FALSE(names.empty());
    for (const PageNumber& value : values) {
        const std::vector<WebScriptValue> arguments(6, value.value);
        for (const std::string& name : names)
            ExpectAnswer(name, arguments, value);
    }
}

} // namespace

} // namespace SafariPluginMethods_gl_test
