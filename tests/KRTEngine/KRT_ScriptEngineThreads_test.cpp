// Script tags run while the frame updates their object, and their host functions write
// variables, which takes the window-list lock. Another thread meanwhile takes objects on and
// off air, writes variables and adds objects (window-list lock, then the container's). The
// run must finish, with every script's writes in place.
#include "EngineTest.h"
#include "SceneScriptDoubles.h"
#include "StubPlayableObject.h"

#include "script/KRT_ScriptEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace KRT_ScriptEngineThreads_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;

namespace {

class KRT_ScriptEngineThreads : public EngineTest {};

TEST_F(KRT_ScriptEngineThreads, ScriptTagsDuringTheUpdateDoNotDeadlockWithOnAirChanges) {
    AddWindow(3, 64, 64, 2);
    Show(3, 0, 7, 1);
    Show(3, 1, 7, 1);
    Commit();
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(11);
    scene->m_tagScript = LR"(
        function OnMouseMove()
            runs = (runs or 0) + 1
            quelm_setVariable("runs", runs)
            quelm_callHostScript("pageFunction", runs)
        end)";
    ASSERT_EQ(m_engine->AddPlayableObject(scene, true), 1);
    ASSERT_EQ(m_engine->TakeIn(7, 1, 0, scene), 1);

    constexpr int kFrames = 200;
    std::atomic<bool> done{false};
    std::thread other([&] {
        uint32_t id = 100;
        while (!done.load()) {
            auto stub = std::make_shared<quelm::test::StubPlayableObject>();
            stub->Id(++id);
            m_engine->AddPlayableObject(stub, true);
            m_engine->TakeIn(7, 1, 1, stub);
            m_engine->SetVariableValue(7, 1, L"other", std::to_wstring(id));
            m_engine->TakeOut(7, 1, 1);
            m_engine->UnloadPlayableObject(id);
        }
    });
    for (int frame = 0; frame < kFrames; ++frame) {
        m_engine->Run_Update();
        m_engine->Run_CleanUp();
    }
    done.store(true);
    other.join();

    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"runs"), std::to_wstring(kFrames));
    int calls = 0;
    for (; !m_engine->IsJScriptCallByLuaHistoryEmpty(); ++calls)
        m_engine->PopJScriptCallByLuaHistory();
    EXPECT_EQ(calls, 2 * kFrames);
}

} // namespace

} // namespace KRT_ScriptEngineThreads_test
