// The information report on a worker thread while the main thread adds and removes windows,
// rebuilds the registry and takes objects in. Run under ThreadSanitizer too; the test asserts
// that every report is whole and agrees with itself, never an interleaving.
#include "EngineTest.h"
#include "StubPlayableObject.h"

#include "KRTStrings.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KRT_EngineInfoThreads_test {

using quelm::test::EngineTest;

namespace {

class SceneObject : public quelm::test::StubPlayableObject {
public:
    SceneObject(uint32_t id, std::shared_ptr<KRT_Scene> scene) : m_spScene(std::move(scene)) {
        Id(id);
    }
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes.push_back(m_spScene);
    }

private:
    std::shared_ptr<KRT_Scene> m_spScene;
};

bool StartsWith(const std::wstring& line, const wchar_t* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// Empty when the report is whole and consistent, else what is wrong with it: the headers,
// then stations with their channels and channel scenes, the window count, then windows with
// at most two viewports each and their scenes; every scene line names the one scene.
std::string Check(const std::wstring& report, const std::wstring& sceneText) {
    if (report.empty() || report.back() != L'\n')
        return "unfinished";
    std::vector<std::wstring> lines;
    std::wistringstream in(report);
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.size() < 6 || lines[0] != L"m_cVideoFrameBufferList(0)" ||
        !StartsWith(lines[1], L"m_pRenderWindowList(") ||
        !StartsWith(lines[2], L"m_cSceneInstanceList(") || !lines[3].empty())
        return "headers";
    const long listed = std::stol(lines[1].substr(20));
    size_t i = 4;
    enum { NONE, STATION, CHANNEL } previous = NONE;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::wstring& line = lines[i];
        if (StartsWith(line, L"StationID = ")) {
            previous = STATION;
        } else if (StartsWith(line, L"\tChannelID = ") && previous != NONE) {
            previous = CHANNEL;
        } else if (StartsWith(line, L"\t\tScene(layer ") && previous == CHANNEL) {
            if (line.find(L") PTR(id) = " + sceneText + L"( 0x2a )") == std::wstring::npos)
                return "channel scene line";
        } else {
            return "registry line";
        }
    }
    if (i + 1 >= lines.size() || !StartsWith(lines[i + 1], L"RenderWindow Count = "))
        return "window count line";
    const long counted = std::stol(lines[i + 1].substr(21));
    if (listed != counted)
        return "window counts differ";
    long windows = 0;
    int viewports = 0;
    for (i += 2; i < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        if (StartsWith(line, L"\tRenderWindow ID = ")) {
            ++windows;
            viewports = 0;
        } else if (StartsWith(line, L"\t\tRenderViewport ID = ") && windows > 0) {
            if (++viewports > 2)
                return "viewports";
        } else if (StartsWith(line, L"\t\t\tScene(layer ") && viewports > 0) {
            if (line.find(L") PTR(id) = " + sceneText + L" ( 0x2a )") == std::wstring::npos)
                return "viewport scene line";
        } else {
            return "window line";
        }
    }
    return windows == counted ? std::string() : "window lines differ from the count";
}

class KRT_EngineInfoThreads : public EngineTest {};

TEST_F(KRT_EngineInfoThreads, ReportsStayWholeWhileTheMainThreadAddsAndRemovesWindows) {
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetID(0x2A);

    std::wostringstream address;
    address << L"0x" << std::hex << reinterpret_cast<uintptr_t>(scene.get());
    const std::wstring sceneText = address.str();

    std::atomic<bool> stop{false};
    std::atomic<long> reports{0};
    std::string firstFault;
    std::wstring faultyReport;
    KRT_Engine& engine = *m_engine;
    std::thread reader([&] {
        while (!stop.load()) {
            const std::wstring report = engine.GetInfo();
            const std::string fault = Check(report, sceneText);
            if (!fault.empty() && firstFault.empty()) {
                firstFault = fault;
                faultyReport = report;
            }
            ++reports;
        }
    });

    // Windows come and go, each showing one of five stations; the registry follows each
    // commit. A failed step ends the churn, never the reader's join.
    std::vector<std::shared_ptr<KRT_RenderWindow>> live;
    auto churn = [&] {
        for (int round = 0; round < 150; ++round) {
            const int handle = 10 + round;
            const uint32_t station = 100 + static_cast<uint32_t>(round % 5);
            std::shared_ptr<KRT_RenderWindow> window =
                engine.CreateRenderWindow(handle, handle, 64, 48, 0, false);
            ASSERT_EQ(engine.CreateViewport(handle, 2), 1);
            ASSERT_EQ(engine.SetViewportStationAndChannel(handle, 0, station, 1), 1);
            ASSERT_EQ(engine.SetViewportStationAndChannel(handle, 1, station, 2), 1);
            live.push_back(window);
            Commit();
            // A removed window marks what it showed for removal: each round takes in a new object.
            auto object = std::make_shared<SceneObject>(1 + static_cast<uint32_t>(round), scene);
            ASSERT_EQ(engine.AddPlayableObject(object, false), 1);
            ASSERT_EQ(engine.TakeIn(station, 1, static_cast<unsigned>(round % 3), object), 1);
            if (live.size() > 3) {
                if (round % 2 == 0) {
                    engine.RemoveRenderWindow(live.front().get());
                } else {
                    // Unlisted by handle first, as a closing view does, then removed.
                    engine.RemoveRenderWindow(live.front()->GetParentHWND());
                    engine.RemoveRenderWindow(live.front().get());
                }
                live.erase(live.begin());
                Commit();
            }
        }
        // At least a few reports ran against the changes.
        while (reports.load() < 10)
            std::this_thread::yield();
    };
    churn();
    stop = true;
    reader.join();

    EXPECT_EQ(firstFault, "") << KRTPlatform::ForceToMultiByte(faultyReport);
    const std::wstring last = engine.GetInfo();
    EXPECT_EQ(Check(last, sceneText), "") << KRTPlatform::ForceToMultiByte(last);
    EXPECT_NE(last.find(L"\nRenderWindow Count = " + std::to_wstring(live.size()) + L"\n"),
              std::wstring::npos);
}

} // namespace

} // namespace KRT_EngineInfoThreads_test
