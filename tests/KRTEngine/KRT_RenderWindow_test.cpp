/*
 * Checks how KRT_RenderWindow keeps its flags, size, mouse and picking state, its list of normal
 * viewports, and a separate list of two overlays that carry the downloading and streaming
 * indicators. Resizing the window moves the overlays, and choosing a default or current indicator
 * changes both object status and what an overlay shows. Each viewport list has its own lock, which
 * the caller takes before walking or changing that list. The final test runs a writer and a reader
 * against one window to exercise this sharing.
 */
#include "output/KRT_RenderWindow.h"

#include "ViewportTestDoubles.h"
#include "scene/KRT_Container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace KRT_RenderWindow_test {

using viewport_test::StubPlayable;

namespace {

// Plain copy of an overlay's position, so that a test can compare it after the list lock has been
// released.
struct OverlayPlace {
    int left, top;
};

// Overlays 0 and 1, read under the overlay-list lock.
std::vector<OverlayPlace> OverlayPlaces(KRT_RenderWindow& window) {
    std::vector<OverlayPlace> places;
    // Held for the whole walk and released on return. The positions are copied out, so no
    // reference into the list outlives the lock.
    KRT_LockGuard guard(window.GetExclusiveViewportListLock());
    for (const auto& overlay : window.GetExclusiveViewportList()) {
        int left = 0, top = 0;
        overlay->GetPosition(left, top);
        places.push_back({left, top});
    }
    return places;
}

} // namespace

// The starting flag word is 8, the focus bit alone. Mouse position and picked U and V start at -1,
// which sets them apart from a real position at 0.
TEST(KRT_RenderWindow, NewWindowHasFocusOnlyAndEmptyInteraction) {
    KRT_RenderWindow window(7, 9, 640, 480);
    EXPECT_EQ(window.GetFlags(), 8u);
    EXPECT_TRUE(window.GetFocus());
    EXPECT_EQ(window.GetParentHWND(), 7);
    EXPECT_EQ(window.GetChildHWND(), 9);
    EXPECT_EQ(window.GetWindowWidth(), 640u);
    EXPECT_EQ(window.GetWindowHeight(), 480u);
    int x = 0, y = 0;
    window.GetMousePosition(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(window.GetLastPickedBoundingBoxFace(), 0);
    EXPECT_EQ(window.GetLastPickedBoundingBoxU(), -1.0f);
    EXPECT_EQ(window.GetLastPickedBoundingBoxV(), -1.0f);
    EXPECT_FALSE(window.GetPickedObject());
    EXPECT_FALSE(window.GetPickedContainer());
    EXPECT_EQ(window.GetPickedStationID(), 0u);
    EXPECT_FALSE(window.IsInteractiveWindow());
    EXPECT_EQ(window.GetWindowColor(), KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(window.GetDownloadingProgressDirectorName(), L"Progress");
    EXPECT_EQ(window.GetDownloadingInOutDirectorName(), L"InOut");
    EXPECT_EQ(window.GetDownloadingCountCtrlName(), L"Number");
    EXPECT_EQ(window.GetStreamingProgressDirectorName(), L"Progress");
    EXPECT_EQ(window.GetStreamingInOutDirectorName(), L"InOut");
    EXPECT_TRUE(window.GetRenderViewportList().empty());
    // The default is selected although none has been installed yet, so the getter returns an empty
    // pointer. Callers must be ready for that.
    EXPECT_TRUE(window.UseDefaultDownloadingObject());
    EXPECT_FALSE(window.GetDownloadingObject());
}

// Starts from flag word 8, so bit 0x8 is the one case where setting changes nothing and clearing
// gives 0. For 0x10 the word goes to 24 and back to 8.
TEST(KRT_RenderWindow, EachFlagAccessorOwnsOneBit) {
    struct Case {
        // As in the viewport test, the pointer types select between the getter and setter
        // overloads that share one name, such as SnapshotTaken.
        uint32_t bit;
        bool (KRT_RenderWindow::*get)() const;
        void (KRT_RenderWindow::*set)(bool);
    };
    using W = KRT_RenderWindow;
    const Case cases[] = {
        {0x1, &W::GetResizeFlag, &W::SetResizeFlag},
        {0x2, &W::GetReady, &W::SetReady},
        {0x4, &W::GetInited, &W::SetInited},
        {0x8, &W::GetFocus, &W::SetFocus},
        {0x10, &W::GetPerformanceMeter, &W::SetPerformanceMeter},
        {0x20, &W::GetViewportCreationReadyFlag, &W::SetViewportCreationReadyFlag},
        {0x40, &W::GetListenToCommand, &W::SetListenToCommand},
        {0x80, &W::GetDisplayStreaming, &W::SetDisplayStreaming},
        {0x100, &W::GetDisplayLoading, &W::SetDisplayLoading},
        {0x200, &W::GetDisplayDownloading, &W::SetDisplayDownloading},
        {0x400, &W::SnapshotRenderWindow, &W::SnapshotRenderWindow},
        {0x800, &W::SnapshotTaken, &W::SnapshotTaken},
        {0x1000, &W::ReadyForSnapshotTaken, &W::ReadyForSnapshotTaken},
    };
    for (const Case& c : cases) {
        KRT_RenderWindow window(1, 2, 640, 480);
        (window.*c.set)(true);
        EXPECT_TRUE((window.*c.get)()) << c.bit;
        EXPECT_EQ(window.GetFlags(), 8u | c.bit) << c.bit;
        (window.*c.set)(false);
        EXPECT_FALSE((window.*c.get)()) << c.bit;
        EXPECT_EQ(window.GetFlags(), 8u & ~c.bit) << c.bit;
    }
}

// The downloading overlay sits 5 pixels from the right edge and the streaming one 5 pixels from
// the left, both touching the bottom. With an overlay of 89 by 50, a window of 640 by 480 gives
// left 640 - 89 - 5 = 546 and top 480 - 50 = 430.
TEST(KRT_RenderWindow, OverlaysSitInTheBottomCorners) {
    struct Case {
        uint64_t width, height;
        OverlayPlace downloading, streaming;
    };
    // A window smaller than an overlay gives negative positions, 50 - 94 = -44, so the arithmetic
    // must be signed. Oversized windows are placed from the clamped size: 65535 - 94 = 65441 and
    // 65535 - 50 = 65485.
    const Case cases[] = {
        {640, 480, {546, 430}, {5, 430}},
        {800, 600, {706, 550}, {5, 550}},
        {50, 40, {-44, -10}, {5, -10}},
        {70000, 65536, {65441, 65485}, {5, 65485}},
    };
    for (const Case& c : cases) {
        KRT_RenderWindow built(1, 2, c.width, c.height);
        KRT_RenderWindow resized(1, 2, 320, 200);
        resized.SetWindowSize(c.width, c.height);
        // The constructor and SetWindowSize must place the overlays alike. The second window
        // starts at another size, so a resize that forgot to move the overlays would show.
        for (KRT_RenderWindow* window : {&built, &resized}) {
            const auto places = OverlayPlaces(*window);
            // Must stop the test on failure, because the following lines index both entries.
            ASSERT_EQ(places.size(), 2u);
            EXPECT_EQ(places[0].left, c.downloading.left) << c.width;
            EXPECT_EQ(places[0].top, c.downloading.top) << c.height;
            EXPECT_EQ(places[1].left, c.streaming.left) << c.width;
            EXPECT_EQ(places[1].top, c.streaming.top) << c.height;
        }
    }

    KRT_RenderWindow window(1, 2, 640, 480);
    const auto& overlays = window.GetExclusiveViewportList();
    // List index, viewport id and role agree: 0 is downloading and 1 is streaming. Code that picks
    // an overlay by index relies on this order.
    for (uint32_t id = 0; id < 2; ++id) {
        EXPECT_EQ(overlays[id]->GetViewportID(), id);
        EXPECT_EQ(overlays[id]->GetWidth(), 89u);
        EXPECT_EQ(overlays[id]->GetHeight(), 50u);
        EXPECT_EQ(overlays[id]->GetZIndex(), 1000.0f);
        EXPECT_TRUE(overlays[id]->GetActive());
    }
}

// The window clamps its size to 1 to 65535 as a viewport does, both in the constructor and in
// SetWindowSize.
TEST(KRT_RenderWindow, WindowSizeSaturates) {
    struct Case {
        uint64_t width, height;
        unsigned storedWidth, storedHeight;
    };
    const Case cases[] = {{800, 600, 800, 600}, {65536, 70000, 65535, 65535}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        KRT_RenderWindow built(1, 2, c.width, c.height);
        EXPECT_EQ(built.GetWindowWidth(), c.storedWidth);
        EXPECT_EQ(built.GetWindowHeight(), c.storedHeight);
        built.SetWindowSize(c.width, c.height);
        EXPECT_EQ(built.GetWindowWidth(), c.storedWidth);
        EXPECT_EQ(built.GetWindowHeight(), c.storedHeight);
    }
}

// Coordinates wrap to signed sixteen bits, unlike sizes, which saturate. 40000 becomes 40000 -
// 65536 = -25536, and -40000 becomes 25536. Values from -32768 to 32767 come back unchanged.
TEST(KRT_RenderWindow, MousePositionKeepsTheLowSixteenBits) {
    struct Case {
        int x, y, storedX, storedY;
    };
    const Case cases[] = {{100, 200, 100, 200},
                          {40000, 5, -25536, 5},
                          {-40000, -1, 25536, -1},
                          {32767, -32768, 32767, -32768}};
    for (const Case& c : cases) {
        KRT_RenderWindow window(1, 2, 640, 480);
        window.SetMousePosition(c.x, c.y);
        int x = 0, y = 0;
        window.GetMousePosition(x, y);
        EXPECT_EQ(x, c.storedX) << c.x;
        EXPECT_EQ(y, c.storedY) << c.y;
    }
}

TEST(KRT_RenderWindow, ViewportByIdSearchesOnlyTheNormalList) {
    KRT_RenderWindow window(1, 2, 640, 480);
    // The test holds the list lock over creation, lookup and sorting, so these calls have to work
    // while their caller already owns it.
    KRT_LockGuard guard(window.GetViewportListLock());
    // The overlays own ids 0 and 1, yet looking up 0 in a new window finds nothing. This is what
    // proves that the overlay list is not searched.
    EXPECT_FALSE(window.GetViewportByID(0));
    auto first = window.CreateNewViewport();
    auto second = window.CreateNewViewport();
    first->SetViewportID(5);
    second->SetViewportID(0);
    EXPECT_EQ(window.GetViewportByID(0), second);
    EXPECT_EQ(window.GetViewportByID(5), first);
    EXPECT_FALSE(window.GetViewportByID(1));
    // Ids are not forced to be unique. With both viewports at 5, the one earlier in the list wins.
    second->SetViewportID(5);
    EXPECT_EQ(window.GetViewportByID(5), first);
    EXPECT_EQ(first->GetFlags(), 3u);
    // A created viewport gets the parent handle, the first constructor argument, and not the child
    // handle 2.
    EXPECT_EQ(first->GetWindowHandle(), 1);
}

// Viewports with equal z must keep their creation order, or overlapping ones could swap places
// after a sort. Each viewport's address must also stay fixed, because code outside the list may
// hold a pointer to it.
TEST(KRT_RenderWindow, SortIsStableAndViewportsNeverMove) {
    KRT_RenderWindow window(1, 2, 640, 480);
    KRT_LockGuard guard(window.GetViewportListLock());
    const float zs[] = {1.0f, 0.5f, 1.0f, 3.0f, 0.5f, 1.0f, -2.0f, 1.0f};
    std::vector<KRT_RenderViewport*> addresses;
    for (uint32_t id = 0; id < std::size(zs); ++id) {
        auto viewport = window.CreateNewViewport();
        viewport->SetViewportID(id);
        viewport->SetZIndex(zs[id]);
        // The index in this vector equals the viewport id, so an address can be looked up by id
        // after the list has been reordered.
        addresses.push_back(viewport.get());
    }
    // A weak pointer observes the viewport without keeping it alive, so it can later show that the
    // window was the last owner.
    std::weak_ptr<KRT_RenderViewport> held = window.GetViewportByID(2);
    window.SortViewport();

    std::vector<uint32_t> order;
    for (const auto& viewport : window.GetRenderViewportList()) {
        order.push_back(viewport->GetViewportID());
        EXPECT_EQ(viewport.get(), addresses[viewport->GetViewportID()]);
    }
    // Ascending z with ties by id: -2 is id 6, 0.5 is 1 and 4, 1 is 0, 2, 5 and 7, and 3 is id 3.
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 1, 4, 0, 2, 5, 7, 3}));

    // Growing and shrinking the list leaves the others where they are.
    for (int i = 0; i < 100; ++i) {
        // Ids from 100 up can't collide with 0 to 7, so the lookup of id 2 below stays
        // unambiguous.
        window.CreateNewViewport()->SetViewportID(100 + i);
    }
    auto& list = window.GetRenderViewportList();
    // After the sort the front is id 6, so this removes a viewport other than the one being
    // watched.
    list.erase(list.begin());
    EXPECT_EQ(window.GetViewportByID(2).get(), addresses[2]);
    EXPECT_EQ(held.lock().get(), addresses[2]);

    // A holder outside the window learns that the viewport is gone.
    window.ClearAllViewport();
    EXPECT_TRUE(held.expired());
}

// Installing a default while no current object is set makes it active at once and puts it on layer
// 0 of its own overlay: index 0 for downloading, 1 for streaming. The return value is 1 when
// accepted and 0 when refused.
TEST(KRT_RenderWindow, DefaultIndicatorsGoOnAirOnTheirOverlay) {
    KRT_RenderWindow window(1, 2, 640, 480);
    auto downloading = std::make_shared<StubPlayable>();
    auto streaming = std::make_shared<StubPlayable>();
    EXPECT_EQ(window.SetDefaultDownloadingObject(downloading, L"P", L"IO", L"N"), 1);
    EXPECT_EQ(window.SetDefaultStreamingObject(streaming, L"SP", L"SIO"), 1);
    EXPECT_EQ(downloading->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(streaming->Status(), KRT_PLAYABLE_ACTIVE);
    {
        // The lock lives only in this inner block, so it has been released before the window's own
        // getters and setters are called again.
        KRT_LockGuard guard(window.GetExclusiveViewportListLock());
        const auto& overlays = window.GetExclusiveViewportList();
        EXPECT_EQ(overlays[0]->GetPlayableObject(0), downloading);
        EXPECT_EQ(overlays[1]->GetPlayableObject(0), streaming);
    }
    EXPECT_EQ(window.GetDownloadingObject(), downloading);
    EXPECT_EQ(window.GetStreamingObject(), streaming);
    EXPECT_EQ(window.GetDownloadingProgressDirectorName(), L"P");
    EXPECT_EQ(window.GetDownloadingInOutDirectorName(), L"IO");
    EXPECT_EQ(window.GetDownloadingCountCtrlName(), L"N");
    EXPECT_EQ(window.GetStreamingProgressDirectorName(), L"SP");
    EXPECT_EQ(window.GetStreamingInOutDirectorName(), L"SIO");

    // An empty default is refused and changes nothing.
    EXPECT_EQ(window.SetDefaultDownloadingObject(nullptr, L"x", L"y", L"z"), 0);
    EXPECT_EQ(window.GetDownloadingObject(), downloading);
    EXPECT_EQ(window.GetDownloadingProgressDirectorName(), L"P");
}

// Only one of the default and the current object is on air. Setting a current object deactivates
// the default, replacing it deactivates the previous one, and passing null brings the default
// back.
TEST(KRT_RenderWindow, CurrentIndicatorReplacesTheDefault) {
    KRT_RenderWindow window(1, 2, 640, 480);
    auto fallback = std::make_shared<StubPlayable>();
    auto current = std::make_shared<StubPlayable>();
    auto next = std::make_shared<StubPlayable>();
    window.SetDefaultDownloadingObject(fallback, L"P", L"IO", L"N");

    // The middle name is empty on purpose, so that one call covers both replacing a name and
    // keeping one.
    EXPECT_EQ(window.SetDownloadingObject(current, L"P2", L"", L"N2"), 1);
    EXPECT_FALSE(window.UseDefaultDownloadingObject());
    EXPECT_EQ(window.GetDownloadingObject(), current);
    EXPECT_EQ(current->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(fallback->Status(), KRT_PLAYABLE_INACTIVE);
    // An empty name keeps the stored one.
    EXPECT_EQ(window.GetDownloadingProgressDirectorName(), L"P2");
    EXPECT_EQ(window.GetDownloadingInOutDirectorName(), L"IO");
    EXPECT_EQ(window.GetDownloadingCountCtrlName(), L"N2");

    window.SetDownloadingObject(next, L"P", L"IO", L"N");
    EXPECT_EQ(current->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(next->Status(), KRT_PLAYABLE_ACTIVE);

    // Null is a valid argument here, unlike for the default, because it means a return to the
    // default object.
    window.SetDownloadingObject(nullptr, L"P", L"IO", L"N");
    EXPECT_TRUE(window.UseDefaultDownloadingObject());
    EXPECT_EQ(window.GetDownloadingObject(), fallback);
    EXPECT_EQ(next->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(fallback->Status(), KRT_PLAYABLE_ACTIVE);

    // The default itself set as current stays on air.
    window.SetDownloadingObject(fallback, L"P", L"IO", L"N");
    EXPECT_EQ(fallback->Status(), KRT_PLAYABLE_ACTIVE);

    // The current object is never put on an overlay.
    window.SetStreamingObject(current, L"", L"");
    EXPECT_EQ(window.GetStreamingObject(), current);
    EXPECT_EQ(window.GetStreamingProgressDirectorName(), L"Progress");
    KRT_LockGuard guard(window.GetExclusiveViewportListLock());
    // No streaming default was installed, so layer 0 of overlay 1 stays empty even though a
    // current streaming object is set.
    EXPECT_FALSE(window.GetExclusiveViewportList()[1]->GetPlayableObject(0));
}

// A worker thread writes the flags, mouse, picked and held state, indicators and size while
// the main thread reads them; viewports are created and walked under the list lock from
// both sides. Run under ThreadSanitizer this shows the shared state is locked or atomic.
TEST(KRT_RenderWindow, WorkerWritesWhileMainThreadReads) {
    KRT_RenderWindow window(1, 2, 640, 480);
    // Both vectors are filled before the thread starts and not changed afterwards, so the two
    // threads can read them without a lock.
    auto objects = std::vector<std::shared_ptr<KRT_IPlayableObject>>{
        std::make_shared<StubPlayable>(), std::make_shared<StubPlayable>()};
    auto containers = std::vector<std::shared_ptr<KRT_Container>>{
        std::make_shared<KRT_Container>(), std::make_shared<KRT_Container>()};
    constexpr int ROUNDS = 2000;
    std::atomic<bool> done{false};

    std::thread worker([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            // Alternating on parity makes each field switch between two values, or between a value
            // and null, so shared pointers are replaced while the reader copies them.
            const bool odd = (i & 1) != 0;
            window.SetReady(odd);
            window.SetDisplayDownloading(!odd);
            window.SetPickedObject(objects[i & 1]);
            window.SetLastPickedObject(objects[(i + 1) & 1]);
            window.SetLMouseHoldingObject(odd ? objects[0] : nullptr);
            window.SetPickedContainer(containers[i & 1]);
            window.SetRMouseHoldingContainer(odd ? containers[1] : nullptr);
            window.SetPickedStationID(static_cast<uint32_t>(i));
            window.SetLastPickedBoundingBoxU(static_cast<float>(i));
            window.SetLMouseHolding(odd);
            window.SetMousePosition(i, -i);
            window.SetWindowColor(KRT_Vector3D(static_cast<float>(i), 0, 0));
            // No default is installed, so even rounds leave the indicator empty and odd rounds set
            // objects[1]. The reader may see either.
            window.SetDownloadingObject(odd ? objects[1] : nullptr, L"P", L"IO", L"N");
            window.SetWindowSize(640 + i, 480);
            if (i % 50 == 0) {
                // Creation, z assignment and sorting form one step under the lock. The reader must
                // not walk the list while it grows or is being reordered.
                KRT_LockGuard guard(window.GetViewportListLock());
                // z falls as i rises, so each new viewport belongs in front of the earlier ones
                // and the sort has to move entries each time.
                window.CreateNewViewport()->SetZIndex(static_cast<float>(ROUNDS - i));
                window.SortViewport();
            }
        }
        done = true;
    });

    int reads = 0;
    // Continues until the worker has finished and at least ROUNDS reads were made, so a fast
    // worker can't end the test with hardly any reads.
    while (!done || reads < ROUNDS) {
        ++reads;
        window.GetReady();
        window.GetFlags();
        auto picked = window.GetPickedObject();
        // The reader can't know which round it sees, so only the possible values are checked:
        // empty before the first write, otherwise one of the two objects.
        EXPECT_TRUE(!picked || picked == objects[0] || picked == objects[1]);
        window.GetLastPickedObject();
        window.GetLMouseHoldingObject();
        window.GetPickedContainer();
        window.GetRMouseHoldingContainer();
        window.GetPickedStationID();
        window.GetLastPickedBoundingBoxU();
        window.GetLMouseHolding();
        int x = 0, y = 0;
        window.GetMousePosition(x, y);
        window.GetWindowColor();
        window.GetDownloadingObject();
        window.UseDefaultDownloadingObject();
        window.GetDownloadingProgressDirectorName();
        // Takes and releases the overlay lock by itself, before the viewport lock is taken below,
        // so this thread doesn't hold both at once.
        OverlayPlaces(window);
        {
            KRT_LockGuard guard(window.GetViewportListLock());
            for (const auto& viewport : window.GetRenderViewportList()) {
                viewport->GetZIndex();
            }
        }
        if (reads > 100 * ROUNDS) {
            break; // bounded even if the worker stalls
        }
    }
    // Joining before the final checks makes the worker's writes complete and visible, and lets the
    // captured locals be destroyed only after the thread has ended.
    worker.join();
    EXPECT_TRUE(done);
    KRT_LockGuard guard(window.GetViewportListLock());
    // One viewport is added whenever i is a multiple of 50, from 0 to 1950, which makes 2000 / 50
    // = 40.
    EXPECT_EQ(window.GetRenderViewportList().size(), static_cast<size_t>(ROUNDS / 50));
}

} // namespace KRT_RenderWindow_test
