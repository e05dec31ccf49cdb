// Render windows and viewports in the engine, without drawing.
#include "EngineTest.h"
#include "StubPlayableObject.h"

#include "output/KRT_RenderViewport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace KRT_EngineWindows_test {

using quelm::test::EngineTest;

namespace {

// Each test builds windows through the engine, drives them by window handle and viewport id, and
// reads the result back from the window and viewport objects. Engine setters answer 1 when they
// find their target and 0 when they don't. A viewport carries two rectangles, the requested one
// and the drawn one: placing it sets both, resizing the window scales only the drawn one, and hit
// tests go by the requested one. Stations come from Show, which some tests follow with Commit.
class KRT_EngineWindows : public EngineTest {};

TEST_F(KRT_EngineWindows, WindowsAreNumberedInCreationOrder) {
    // The counter is static and outlives a single engine, so the ids are checked relative to its
    // value now, not to a fixed number.
    const int first = KRT_Engine::s_iRenderWindowID.load();
    // The first argument is the parent handle and the second the window's own, so the lookups
    // below find a by 11 as its own handle, but not by 10.
    auto a = m_engine->CreateRenderWindow(10, 11, 320, 240, 1, false);
    auto b = m_engine->CreateRenderWindow(20, 21, 320, 240, 2, true);
    EXPECT_EQ(a->GetRenderWindowID(), first);
    EXPECT_EQ(b->GetRenderWindowID(), first + 1);
    EXPECT_TRUE(a->GetListenToCommand());
    EXPECT_FALSE(b->GetListenToCommand()) << "only a listen flag of 1 listens";
    // The snapshot flag comes from the last creation argument, true for b; asking for a snapshot
    // does not yet make one ready.
    EXPECT_TRUE(b->SnapshotRenderWindow());
    EXPECT_FALSE(b->ReadyForSnapshotTaken());
    EXPECT_EQ(m_engine->GetRenderWindowByParentHandle(20), b);
    EXPECT_EQ(m_engine->GetRenderWindowByHandle(11), a);
    EXPECT_EQ(m_engine->GetRenderWindowByHandle(10), nullptr);
    EXPECT_FALSE(m_engine->AddRenderWindow(a)) << "already listed";
}

TEST_F(KRT_EngineWindows, FocusSetsTheFlagAndOneOfTwoSizes) {
    auto window = AddWindow(1, 320, 240, 0);
    // Focus is cleared first to show that the engine call sets it even when passed false: its
    // argument only picks the size, 250 x 140 for false and 1000 x 563 for true.
    window->SetFocus(false);
    EXPECT_EQ(m_engine->SetRenderWindowFocus(1, false), 1);
    EXPECT_TRUE(window->GetFocus());
    EXPECT_EQ(window->GetWindowWidth(), 250u);
    EXPECT_EQ(window->GetWindowHeight(), 140u);
    m_engine->SetRenderWindowFocus(1, true);
    EXPECT_EQ(window->GetWindowWidth(), 1000u);
    EXPECT_EQ(window->GetWindowHeight(), 563u);
    EXPECT_EQ(m_engine->SetRenderWindowFocus(2, true), 0);
}

TEST_F(KRT_EngineWindows, CreateViewportOncePerWindow) {
    auto window = AddWindow(1, 400, 300, 3);
    // Held by reference, so the size check after the refused second build looks at the window's
    // live list.
    auto& viewports = window->GetRenderViewportList();
    ASSERT_EQ(viewports.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(viewports[i]->GetViewportID(), i);
        EXPECT_EQ(viewports[i]->GetZIndex(), static_cast<float>(i));
        EXPECT_EQ(viewports[i]->GetWidth(), 400u);
        EXPECT_EQ(viewports[i]->GetHeight(), 300u);
        EXPECT_EQ(viewports[i]->GetWindowHandle(), 1);
    }
    EXPECT_EQ(m_engine->CreateViewport(1, 5), 0) << "built once";
    EXPECT_EQ(viewports.size(), 3u);
    EXPECT_EQ(m_engine->CreateViewport(9, 1), 0) << "no such window";

    // The count is capped: 1000 asked for gives 256.
    auto many = AddWindow(2, 100, 100, 1000);
    EXPECT_EQ(many->GetRenderViewportList().size(), 256u);
    // Created directly, so that the test itself makes the first CreateViewport call. A count of 0
    // succeeds and leaves the list empty, unlike the refusals above, which answer 0.
    auto none = m_engine->CreateRenderWindow(3, 3, 100, 100, 0, false);
    EXPECT_EQ(m_engine->CreateViewport(3, 0), 1);
    EXPECT_TRUE(none->GetRenderViewportList().empty());
}

TEST_F(KRT_EngineWindows, SizesAreClampedToTheWindow) {
    AddWindow(1, 500, 400, 1);
    // 600 exceeds the window's 500 and is cut to it in both the drawn and the requested width,
    // while a height of 300 fits within 400 and is kept.
    m_engine->SetViewportWidth(1, 0, 600);
    m_engine->SetViewportHeight(1, 0, 300);
    auto viewport = m_engine->GetViewport(1, 0);
    EXPECT_EQ(viewport->GetWidth(), 500u);
    EXPECT_EQ(viewport->GetRequestedWidth(), 500.0f);
    EXPECT_EQ(viewport->GetHeight(), 300u);
    EXPECT_EQ(viewport->GetRequestedHeight(), 300.0f);
    EXPECT_EQ(m_engine->SetViewportWidth(1, 7, 10), 0);
}

TEST_F(KRT_EngineWindows, ResizingScalesTheDrawnRectanglesOnly) {
    auto window = AddWindow(1, 400, 300, 1);
    m_engine->SetViewportPositionAndSize(1, 0, 10, 20, 100, 50);
    // The window doubles on both axes, so the drawn 10, 20, 100 x 50 becomes 20, 40, 200 x 100,
    // while the requested rectangle keeps the values the host gave.
    m_engine->ResizeWindow(1, 800, 600, false);
    auto viewport = m_engine->GetViewport(1, 0);
    EXPECT_EQ(viewport->GetLeft(), 20);
    EXPECT_EQ(viewport->GetTop(), 40);
    EXPECT_EQ(viewport->GetWidth(), 200u);
    EXPECT_EQ(viewport->GetHeight(), 100u);
    EXPECT_EQ(viewport->GetRequestedLeft(), 10.0f);
    EXPECT_EQ(viewport->GetRequestedTop(), 20.0f);
    EXPECT_EQ(viewport->GetRequestedWidth(), 100.0f);
    EXPECT_EQ(viewport->GetRequestedHeight(), 50.0f);
    EXPECT_EQ(window->GetWindowWidth(), 800u);
    EXPECT_EQ(window->GetWindowHeight(), 600u);
    EXPECT_TRUE(window->GetResizeFlag());

    // Sizes of 0 or less become 1; the child handle finds the window too.
    m_engine->ResizeWindow(1, 0, -5, false);
    EXPECT_EQ(window->GetWindowWidth(), 1u);
    EXPECT_EQ(window->GetWindowHeight(), 1u);
    // The earlier proportion does not survive the 1 x 1 window: the viewport was 200 of 800 wide,
    // yet comes back filling the whole 400 x 300.
    m_engine->ResizeWindow(1, 400, 300, false);
    EXPECT_EQ(viewport->GetWidth(), 400u) << "scaled up from a 1 x 1 window";
    EXPECT_EQ(viewport->GetHeight(), 300u);
    // No window has handle 99; the call has nothing to resize and must simply return.
    m_engine->ResizeWindow(99, 10, 10, false);
}

TEST_F(KRT_EngineWindows, AViewportLayerOfThreeOrMoreAnswers0) {
    AddWindow(1, 100, 100, 1);
    // Layers run from 0 to 2, so 2 is the last one accepted. The largest unsigned value, which a
    // -1 turns into, must be refused as well and not wrap round to a valid index.
    EXPECT_EQ(m_engine->SetViewportCameraID(1, 0, 2, 4), 1);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetOrvandCameraID(2), 4);
    EXPECT_EQ(m_engine->SetViewportCameraID(1, 0, 3, 4), 0);
    EXPECT_EQ(m_engine->SetViewportCameraID(1, 0, 0xFFFFFFFFu, 4), 0);
}

TEST_F(KRT_EngineWindows, ZIndexKeepsTheListSorted) {
    auto window = AddWindow(1, 100, 100, 3);
    // Viewports start with z equal to their id. Raising 0 to 5 gives the order 1, 2, 0; lowering 2
    // to 1 then ties it with viewport 1, which stays ahead of it.
    m_engine->SetViewportZIndex(1, 0, 5.0f);
    m_engine->SetViewportZIndex(1, 2, 1.0f);
    const auto& viewports = window->GetRenderViewportList();
    EXPECT_EQ(viewports[0]->GetViewportID(), 1u);
    EXPECT_EQ(viewports[1]->GetViewportID(), 2u) << "equal z keep their order";
    EXPECT_EQ(viewports[2]->GetViewportID(), 0u);
    KRT_RenderViewport front, back;
    front.SetZIndex(2.0f);
    back.SetZIndex(1.0f);
    // The comparison answers true when its first argument has the greater z, the reverse of the
    // list, which runs from the smallest z to the greatest.
    EXPECT_TRUE(KRT_Engine::ViewportSort(front, back));
    EXPECT_FALSE(KRT_Engine::ViewportSort(back, front));
}

TEST_F(KRT_EngineWindows, HitTestsUseTheRequestedRectangle) {
    AddWindow(1, 400, 300, 3);
    // Viewport 0 and 1 overlap with equal z; viewport 2 lies apart without a station.
    m_engine->SetViewportPositionAndSize(1, 0, 0, 0, 100, 100);
    m_engine->SetViewportPositionAndSize(1, 1, 50, 50, 100, 100);
    m_engine->SetViewportPositionAndSize(1, 2, 300, 200, 50, 50);
    // The default z values differ by id, so both are set to 1 to make a real tie.
    m_engine->SetViewportZIndex(1, 0, 1.0f);
    m_engine->SetViewportZIndex(1, 1, 1.0f);
    // Only viewports 0 and 1 get a station; 2 is placed but left without one, which the last case
    // relies on.
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    struct Case {
        int x, y, expected;
        const char* what;
    };
    // Edges count as inside: viewport 1 starts at 50 and is 100 wide, so x = 150 still hits and
    // 151 misses.
    const Case cases[] = {
        {10, 10, 0, "inside viewport 0 only"},
        {75, 75, 1, "overlap of equal z: the later one"},
        {100, 100, 1, "the right and bottom edge of 0 and inside 1"},
        {150, 150, 1, "exactly on the bottom-right corner of 1"},
        {151, 150, -1, "just right of it"},
        {0, 0, 0, "top-left corner"},
        {-1, 0, -1, "left of everything"},
        {310, 210, -1, "a viewport without a station never counts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_engine->GetViewportIdByPosition(1, c.x, c.y), c.expected) << c.what;

    m_engine->SetViewportZIndex(1, 0, 2.0f);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 75, 75), 0) << "greater z wins";
    // Viewport 0 still has the greater z here, so only its being inactive lets the point fall
    // through to 1.
    m_engine->SetViewportActive(1, 0, false);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 75, 75), 1) << "inactive never counts";
    EXPECT_EQ(m_engine->GetViewportIdByPosition(2, 75, 75), -1) << "no such window";
}

TEST_F(KRT_EngineWindows, AViewportNeverPlacedIsNeverHit) {
    AddWindow(1, 400, 300, 1);
    // With a station shown, the missing position is the only reason left for a miss, both at the
    // window's corner and at -1, -1.
    Show(1, 0, 7, 1);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 0, 0), -1);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, -1, -1), -1);
}

TEST_F(KRT_EngineWindows, PositionQueriesWriteOnlyWhatIsAskedFor) {
    AddWindow(1, 400, 300, 1);
    m_engine->SetViewportPositionAndSize(1, 0, 11, 22, 33, 44);
    int top = 0, left = 0, width = 0, height = 0;
    // The query takes top before left, whereas the setter takes left before top, so 11, 22 comes
    // back as 22, 11.
    EXPECT_EQ(m_engine->GetViewportPositionById(1, 0, &top, &left, &width, &height), 1);
    EXPECT_EQ((std::array<int, 4>{top, left, width, height}), (std::array<int, 4>{22, 11, 33, 44}));
    // Null pointers are skipped, and the call still answers 1 because the viewport exists.
    EXPECT_EQ(m_engine->GetViewportPositionById(1, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(m_engine->GetViewportPositionById(1, 1, &top, nullptr, nullptr, nullptr), 0);
}

TEST_F(KRT_EngineWindows, SettersAnswer0ForAnUnknownWindowOrViewport) {
    AddWindow(1, 400, 300, 1);
    // Unlike sizes, a position may lie outside the window: -5 is stored as it is in both
    // rectangles.
    EXPECT_EQ(m_engine->SetViewportTop(1, 0, -5), 1);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetTop(), -5);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetRequestedTop(), -5.0f);
    EXPECT_EQ(m_engine->SetViewportLeft(1, 0, 9), 1);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetLeft(), 9);
    EXPECT_EQ(m_engine->SetViewportTop(2, 0, 1), 0);
    EXPECT_EQ(m_engine->SetViewportBorder(1, 3, true), 0);
    EXPECT_EQ(m_engine->SetViewportStationID(1, 0, 4), 1);
    EXPECT_EQ(m_engine->SetViewportChannelID(1, 0, 5), 1);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetStationID(), 4u);
    EXPECT_EQ(m_engine->GetViewport(1, 0)->GetChannelID(), 5u);
    EXPECT_EQ(m_engine->SetWindowColor(1, 255, 0, 51), 1);
    const KRT_Vector3D colour = m_engine->GetRenderWindowByParentHandle(1)->GetWindowColor();
    // Colour bytes are divided by 255: 255 gives 1.0 and 51 gives 0.2.
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.z, 0.2f);
    EXPECT_EQ(m_engine->SetWindowColor(2, 1, 1, 1), 0);
}

TEST_F(KRT_EngineWindows, ClampKeepsTheHostsValuesInItsOwnOrder) {
    AddWindow(1, 400, 300, 1);
    // The arguments run bottom, top, left, right, visible width, visible height, so 1 lands in the
    // bottom and 3 in the left. Distinct values make any swap show up.
    EXPECT_TRUE(m_engine->ClampViewport(1, 0, 1, 2, 3, 4, 5, 6));
    const KRT_ViewportClamp& clamp = m_engine->GetViewport(1, 0)->GetClamp();
    EXPECT_EQ(clamp.m_fClippedLeft, 3.0f);
    EXPECT_EQ(clamp.m_fClippedRight, 4.0f);
    EXPECT_EQ(clamp.m_fClippedTop, 2.0f);
    EXPECT_EQ(clamp.m_fClippedBottom, 1.0f);
    EXPECT_EQ(clamp.m_fVisibleWidth, 5.0f);
    EXPECT_EQ(clamp.m_fVisibleHeight, 6.0f);
    EXPECT_FALSE(m_engine->ClampViewport(1, 1, 1, 2, 3, 4, 5, 6));
}

TEST_F(KRT_EngineWindows, WindowFlags) {
    auto window = AddWindow(1, 400, 300, 1);
    // Locked beforehand, so that the check after SetPerformanceMeter shows that the lock is off
    // once the call returns.
    m_engine->LockCallbackEvent();
    EXPECT_EQ(m_engine->SetPerformanceMeter(1, true), 1);
    EXPECT_FALSE(m_engine->GetLockCallbackEvent());
    EXPECT_TRUE(window->GetPerformanceMeter());
    // The progress bar is on in the settings.
    EXPECT_EQ(m_engine->SetRenderWindowDisplayDownloading(1, true), 1);
    EXPECT_TRUE(window->GetDisplayDownloading());
    EXPECT_EQ(m_engine->SetRenderWindowDisplayStreaming(1, true), 1);
    EXPECT_TRUE(window->GetDisplayStreaming());
    EXPECT_EQ(m_engine->SetRenderWindowDisplayStreaming(2, true), 0);
}

TEST_F(KRT_EngineWindows, ADeviceWithoutSnapshotsTakesNone) {
    AddWindow(1, 64, 64, 1);
    // The viewport exists in this first call, so the refusal is the device's; the next two name an
    // unknown viewport and an unknown window.
    EXPECT_FALSE(m_engine->TakeSnapshot(1, 0, L"x.png"));
    EXPECT_FALSE(m_engine->TakeSnapshot(1, 5, L"x.png"));
    EXPECT_FALSE(m_engine->TakeSnapshot(2, 0, L"x.png"));
}

TEST_F(KRT_EngineWindows, RemovingAWindowMarksItsObjectsAndForgetsItsState) {
    auto window = AddWindow(1, 64, 64, 1);
    Show(1, 0, 7, 1);
    Commit();
    auto shown = std::make_shared<quelm::test::StubPlayableObject>();
    shown->Id(5);
    // Starts as active, so that the status read after the removal can only come from it.
    shown->Status(KRT_PLAYABLE_ACTIVE);
    auto indicator = std::make_shared<quelm::test::StubPlayableObject>();
    indicator->Id(6);
    m_engine->AddPlayableObject(shown, false);
    // The removal has to reach objects by two routes: this one sits on a viewport layer, while the
    // indicator is known only to the window as its streaming object and is never added to the
    // engine.
    m_engine->GetViewport(1, 0)->SetPlayableObject(2, shown);
    window->SetDefaultStreamingObject(indicator, L"Progress", L"InOut");
    // Written for the station and channel the window shows. The assertion that follows makes sure
    // there is a history to lose, or the later check for an empty one would prove nothing.
    m_engine->SetVariableValue(7, 1, L"v", L"1");
    ASSERT_FALSE(m_engine->IsVariableHistoryEmpty());

    // The test's own shared pointer keeps the window alive after the engine drops it, so its
    // emptied lists can still be read and the same pointer passed a second time.
    EXPECT_EQ(m_engine->RemoveRenderWindow(window.get()), 1);
    EXPECT_EQ(shown->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(indicator->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_TRUE(window->GetRenderViewportList().empty());
    EXPECT_TRUE(window->GetExclusiveViewportList().empty());
    // This was the only window showing station 7, so its channel and its entry in the station's
    // window list go too.
    EXPECT_EQ(m_engine->GetServerChannel(7, 1), nullptr);
    EXPECT_TRUE(m_engine->GetRenderWindowListByStation(7).empty());
    EXPECT_TRUE(m_engine->IsVariableHistoryEmpty()) << "its records leave with it";
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"");
    EXPECT_EQ(m_engine->RemoveRenderWindow(window.get()), 0) << "the engine let it go";
    EXPECT_EQ(m_engine->RemoveRenderWindow(nullptr), 0);
}

} // namespace

} // namespace KRT_EngineWindows_test
