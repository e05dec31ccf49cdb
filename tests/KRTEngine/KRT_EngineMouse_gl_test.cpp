// Mouse sequences on an interactive scene drawn by Mesa: the boxes' Lua handlers log each
// event into a scene variable through the host functions, so the log shows which handlers
// ran, in which order, and what reached the page.
#include "EngineTest.h"
#include "PickingTestScene.h"
#include "SceneScriptDoubles.h"

#include "output/KRT_RenderViewport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KRT_EngineMouse_gl_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;
using namespace quelm::test::picking;

namespace {

// A scene instance whose one scene is picked.
class InteractiveScene : public RecordingSceneInstance {
public:
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes = {m_scene};
    }
    std::shared_ptr<KRT_Scene> m_scene;
};

// Each handler appends "<box>.<event>;" to the scene variable "log"; pressing the left
// button also calls the page's mouse handler, and leaving reports the current pick's name.
std::wstring Handlers(const std::wstring& box) {
    return L"local function log(e) quelm_setSceneVariable('log', quelm_getSceneVariable('log') "
           L".. '" + box + L".' .. e .. ';') end\n"
           L"function OnMouseEnter() log('Enter') end\n"
           L"function OnMouseLeave() log('Leave') quelm_callHostScript('OnMouseMove') end\n"
           L"function OnMouseMove() log('Move') end\n"
           L"function OnLMouseDown() log('LDown') quelm_callHostScript('OnLMouseDown') end\n"
           L"function OnLMouseUp() log('LUp') end\n"
           L"function OnRMouseDown() log('RDown') end\n"
           L"function OnRMouseUp() log('RUp') end\n";
}

class KRT_EngineMouseGL : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto root = quelm::test::NodeAt(KRT_Vector3D::ZERO);
        auto a = Box({-150, 0, 0}, 80, 80, 1, 0, 0);
        auto b = Box({150, 0, 0}, 80, 80, 0, 1, 0);
        MakeInteractive(*a, L"A", Handlers(L"A"));
        MakeInteractive(*b, L"B", Handlers(L"B"));
        quelm::test::Chain({a, b});
        ASSERT_TRUE(root->SetChild(a));
        m_object->m_scene = PerspectiveScene(root);
        AddWindow(1, kWidth, kHeight, 1);
        m_engine->SetViewportPositionAndSize(1, 0, 0, 0, kWidth, kHeight);
        Show(1, 0, 7, 3);
        Commit();
        m_engine->GetViewport(1, 0)->SetPlayableObject(0, m_object);
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_TRUE(FindInterior(0, m_a[0], m_a[1]));
        ASSERT_TRUE(FindInterior(1, m_b[0], m_b[1]));
        ASSERT_TRUE(FindInterior(3, m_empty[0], m_empty[1]));
    }

    static uint32_t Packed(const int* at, int dx = 0) {
        return static_cast<uint32_t>(at[0] + dx) | static_cast<uint32_t>(at[1]) << 16;
    }

    // The handlers' log since the last call.
    std::wstring Log() {
        std::wstring log = m_object->Variable(L"log");
        m_object->SetSceneVariableValue(L"log", L"");
        return log;
    }

    std::shared_ptr<InteractiveScene> m_object = std::make_shared<InteractiveScene>();
    int m_a[2] = {}, m_b[2] = {}, m_empty[2] = {};
};

TEST_F(KRT_EngineMouseGL, EnterLeaveMoveAndTheButtonsRunTheirHandlers) {
    enum Event { Move, LDown, LUp, RDown, RUp };
    struct Step {
        Event event;
        const int* at; // for moves
        const wchar_t* log;
    };
    const std::vector<Step> steps = {
        {Move, m_empty, L""},
        {Move, m_a, L"A.Enter;"},
        {Move, m_a, L"A.Move;"}, // within A
        {Move, m_b, L"A.Leave;B.Enter;"},
        // Press on B, drag onto A and release: B's release, then A entered.
        {LDown, nullptr, L"B.LDown;"},
        {Move, m_a, L"B.Leave;"},
        {LUp, nullptr, L"B.LUp;A.Enter;"},
        // Press on A, off and back on, release.
        {LDown, nullptr, L"A.LDown;"},
        {Move, m_empty, L"A.Leave;"},
        {Move, m_a, L"A.Enter;"},
        {LUp, nullptr, L"A.LUp;"},
        // Press over nothing, release over A: only A entered (the move itself enters too).
        {Move, m_empty, L"A.Leave;"},
        {LDown, nullptr, L""},
        {Move, m_a, L"A.Enter;"},
        {LUp, nullptr, L"A.Enter;"},
        // The right button the same way.
        {RDown, nullptr, L"A.RDown;"},
        {Move, m_b, L"A.Leave;"},
        {RUp, nullptr, L"A.RUp;B.Enter;"},
        {RDown, nullptr, L"B.RDown;"},
        {RUp, nullptr, L"B.RUp;"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        switch (step.event) {
        case Move: m_engine->FireMouseMove(1, Packed(step.at), 0); break;
        case LDown: m_engine->FireLButtonDown(1, 0); break;
        case LUp: m_engine->FireLButtonUp(1, 0); break;
        case RDown: m_engine->FireRButtonDown(1, 0); break;
        case RUp: m_engine->FireRButtonUp(1, 0); break;
        }
        EXPECT_EQ(Log(), step.log) << "step " << i;
    }
    const auto window = m_engine->GetRenderWindowByParentHandle(1);
    EXPECT_FALSE(window->GetLMouseHolding());
    EXPECT_EQ(window->GetLMouseHoldingContainer(), nullptr);
    EXPECT_EQ(window->GetRMouseHoldingObject(), nullptr);
    EXPECT_EQ(window->GetRMouseHoldingStationID(), 0u);
}

TEST_F(KRT_EngineMouseGL, WhatReachesThePage) {
    // The engine server clears the last mouse event before each event and reads it after.
    m_engine->FireMouseMove(1, Packed(m_a), 0);
    m_engine->PostMouseEvent(L"");
    m_engine->FireLButtonDown(1, 0);
    EXPECT_EQ(m_engine->GetLastPostMouseEvent(), L"OnQuelmLMouseDown");
    while (!m_engine->GetCallbackInteractivityObject().empty())
        m_engine->UnlockCallbackEvent();

    // A's leave handler, run while moving onto B, sees B's name.
    m_engine->FireLButtonUp(1, 0);
    m_engine->PostMouseEvent(L"");
    m_engine->FireMouseMove(1, Packed(m_b), 0);
    EXPECT_EQ(m_engine->GetLastPostMouseEvent(), L"OnQuelmMouseMove");
    EXPECT_EQ(m_engine->GetCallbackInteractivityObject(), L"B");
    m_engine->UnlockCallbackEvent();

    m_engine->FireMouseMove(1, Packed(m_empty), 0);
    EXPECT_EQ(Log(), L"A.Enter;A.LDown;A.LUp;A.Leave;B.Enter;B.Leave;");
}

TEST_F(KRT_EngineMouseGL, AClickBeforeAnyMoveAndAnUnknownWindowRunNothing) {
    EXPECT_EQ(m_engine->FireLButtonDown(1, 0), 1); // picks at (-1, -1): outside the viewport
    EXPECT_EQ(m_engine->FireLButtonUp(1, 0), 1);
    EXPECT_EQ(m_engine->FireMouseMove(9, Packed(m_a), 0), 0);
    EXPECT_EQ(m_engine->FireRButtonDown(9, 0), 0);
    EXPECT_EQ(Log(), L"");
}

TEST_F(KRT_EngineMouseGL, AFailingScriptSkipsOnlyItsHandler) {
    const auto window = m_engine->GetRenderWindowByParentHandle(1);
    m_engine->FireMouseMove(1, Packed(m_a), 0);
    Log();
    window->GetPickedContainer()->GetInteractiveFunc()->SetScript(L"this is not Lua");
    m_engine->FireLButtonDown(1, 0);
    EXPECT_TRUE(window->GetLMouseHolding());
    EXPECT_NE(window->GetLMouseHoldingContainer(), nullptr);
    m_engine->FireMouseMove(1, Packed(m_b), 0);
    EXPECT_EQ(Log(), L"") << "nothing for B while A is held";
    m_engine->FireLButtonUp(1, 0);
    EXPECT_EQ(Log(), L"B.Enter;");
    EXPECT_FALSE(window->GetLMouseHolding());
}

} // namespace

} // namespace KRT_EngineMouse_gl_test
