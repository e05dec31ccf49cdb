// Render windows and viewports: create, find, size, focus and remove windows; create, place,
// order, hit-test and switch viewports.
//
// A viewport's fields are guarded by its window's viewport-list lock (overlays: the overlay-
// list lock), taken inside the window-list lock; every change below holds both.
#include "runtime/KRT_Engine.h"

#include "KRTError.h"
#include "math/KRT_PixelCast.h"
#include "output/KRT_PixelSize.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_ViewportClamp.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_RenderEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine_windows {

// The two fixed window sizes that SetRenderWindowFocus switches between, in pixels. Both pairs are
// close to the same shape (1000/563 is about 1.78, 250/140 about 1.79), so switching hardly
// changes the picture's proportions.
constexpr unsigned LARGE_WIDTH = 1000;
constexpr unsigned LARGE_HEIGHT = 563;
constexpr unsigned SMALL_WIDTH = 250;
constexpr unsigned SMALL_HEIGHT = 140;

// value scaled by to / from in float arithmetic; a window that had no size keeps the value.
int Scaled(int value, unsigned to, unsigned from) {
    // Float division by zero would give infinity, or NaN for a value of 0, and neither can become
    // a pixel count.
    if (from == 0)
        return value;
    // A value of 300 in a window going from 1000 to 500 computes 300 * 500 / 1000 = 150. A value
    // of 333 computes 166.5, whose half pixel the int result cannot hold.
    return TruncatedPixels(static_cast<float>(value) * static_cast<float>(to) /
                           static_cast<float>(from));
}

} // namespace engine_windows

// ---- windows ----

std::shared_ptr<KRT_RenderWindow> KRT_Engine::CreateRenderWindow(int parentHandle, int childHandle,
                                                                  unsigned width, unsigned height,
                                                                  uint8_t listenFlag,
                                                                  bool snapshot) {
    m_pError->SubmitLog(500, L"INFO", L"Add RenderWindow.");
    auto window = std::make_shared<KRT_RenderWindow>(parentHandle, childHandle, width, height);
    // Just the value 1 switches listening on; 0, 2 or 255 leave it off.
    window->SetListenToCommand(listenFlag == 1);
    // Set before the window is listed, so a thread walking the list does not meet a snapshot
    // window that still looks like an ordinary one.
    if (snapshot) {
        window->SnapshotRenderWindow(true);
        window->ReadyForSnapshotTaken(false);
    }
    AddRenderWindow(window);
    // fetch_add returns the old counter value and steps it in one atomic action, so two threads
    // creating windows at once get different IDs.
    window->SetRenderWindowID(s_iRenderWindowID.fetch_add(1));
    return window;
}

// Lists a window once and returns false for null or for a window that is already listed.
// Duplicates are found by pointer, not by handle, so two windows with the same parent handle can
// both be listed; FindWindowLocked then returns the one added first.
bool KRT_Engine::AddRenderWindow(std::shared_ptr<KRT_RenderWindow> window) {
    if (!window)
        return false;
    KRT_LockGuard guard(m_windowListLock);
    if (std::find(m_renderWindows.begin(), m_renderWindows.end(), window) != m_renderWindows.end())
        return false;
    // A window parked by RemoveRenderWindow(int) may be listed again; dropping it here keeps it
    // out of two lists at once. It has to happen before the move below, which leaves the parameter
    // null.
    std::erase(m_unlistedWindows, window);
    m_renderWindows.push_back(std::move(window));
    // Stored under the lock after each change of the list, so the count can be read without taking
    // the lock.
    m_uiWindowCount.store(m_renderWindows.size());
    return true;
}

// The caller holds the window-list lock. Takes the window out of m_renderWindows and hands its
// ownership to the caller, or returns null when it is not listed. m_unlistedWindows is left alone:
// one caller parks the window there, the other goes on to tear it down.
std::shared_ptr<KRT_RenderWindow> KRT_Engine::UnlistWindowLocked(const KRT_RenderWindow* window) {
    const auto found = std::find_if(m_renderWindows.begin(), m_renderWindows.end(),
                                    [window](const auto& listed) { return listed.get() == window; });
    if (found == m_renderWindows.end())
        return nullptr;
    // Copied before the erase, which destroys the list's own pointer and invalidates the iterator;
    // without the copy the window could die here.
    std::shared_ptr<KRT_RenderWindow> unlisted = *found;
    m_renderWindows.erase(found);
    m_uiWindowCount.store(m_renderWindows.size());
    return unlisted;
}

// First stage of removal: the first listed window with this handle moves to m_unlistedWindows.
// Lookups no longer find it, but it stays alive with its viewports until the pointer overload
// tears it down or AddRenderWindow lists it again. Returns 0 when no listed window has the handle.
int KRT_Engine::RemoveRenderWindow(int parentHandle) {
    bool removed = false;
    {
        KRT_LockGuard guard(m_windowListLock);
        if (std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(parentHandle)) {
            // The returned pointer may be dropped, because the local one already keeps the window
            // alive until it is parked.
            UnlistWindowLocked(window.get());
            m_unlistedWindows.push_back(std::move(window));
            removed = true;
        }
    }
    // Called once the window is off the list and the lock is released: ForgetWindowRecords takes
    // that lock itself, and would keep the records if it still found this window under the handle.
    if (removed)
        ForgetWindowRecords(parentHandle);
    m_pError->SubmitLog(500, L"INFO", L"Remove RenderWindow.");
    return removed ? 1 : 0;
}

// Full teardown of a window, whether it is still listed or already parked by the handle overload.
// Returns 0 for null and for a pointer found in neither list. Until it is found the pointer is
// merely compared, not followed, so a caller may pass one whose window is already gone.
int KRT_Engine::RemoveRenderWindow(KRT_RenderWindow* window) {
    if (window == nullptr)
        return 0;
    // Keeps the window alive through the teardown after both lists have let go of it; the raw
    // pointer used below relies on this.
    std::shared_ptr<KRT_RenderWindow> owned;
    {
        KRT_LockGuard guard(m_windowListLock);
        owned = UnlistWindowLocked(window);
        if (!owned) {
            const auto found =
                std::find_if(m_unlistedWindows.begin(), m_unlistedWindows.end(),
                             [window](const auto& unlisted) { return unlisted.get() == window; });
            if (found == m_unlistedWindows.end())
                return 0;
            owned = *found;
            m_unlistedWindows.erase(found);
        }
        {
            // Playable objects are taken off the overlays before the list is cleared, while the
            // overlays can still be reached.
            KRT_LockGuard overlayGuard(window->GetExclusiveViewportListLock());
            for (const auto& overlay : window->GetExclusiveViewportList())
                overlay->RemoveAllPlayableObject();
            window->ClearExclusiveViewport();
        }
        {
            KRT_LockGuard viewportGuard(window->GetViewportListLock());
            for (const auto& viewport : window->GetRenderViewportList()) {
                viewport->RemoveAllPlayableObject();
                // Takes a raw pointer, so it must run before ClearAllViewport lets the viewports
                // go.
                RemoveRenderViewportFromStationAndChannel(viewport.get());
            }
            window->ClearAllViewport();
        }
        {
            // The station map has its own lock, taken here inside the window-list lock. Every
            // station is searched, since the window may be entered under more than one.
            KRT_LockGuard stationGuard(m_stationMapLock);
            for (auto& [station, windows] : m_stationWindows)
                std::erase(windows, owned);
        }
        // A raw pointer that owns nothing; left as it is, it would dangle once the window is
        // freed.
        if (m_pCurrentDownloadingWindow == window)
            m_pCurrentDownloadingWindow = nullptr;
        // The device keeps the window's drawing surface until it is told.
        if (m_pRenderEngine)
            m_pRenderEngine->ReleaseRenderWindow(*window);
    }
    // Read now, because the window may be destroyed by the reset below and the records are kept by
    // handle.
    const int parentHandle = owned->GetParentHWND();
    // If this was the last owner, the window's destructor runs here, outside the window-list lock.
    // The raw parameter must not be used from here on.
    owned.reset();
    ForgetWindowRecords(parentHandle);
    // With the window's viewports gone, streams that only they used can be let go. These calls
    // wait until the lock scope has closed, so the media work does not run under the window-list
    // lock.
    UpdateActiveObject();
    RemoveUnusedStreams();
    StopVideos();
    return 1;
}

// Drops the history records and message events kept under a parent handle. It takes the
// window-list lock itself and must follow the unlisting, or the window being removed would count
// as the one still polling.
void KRT_Engine::ForgetWindowRecords(int parentHandle) {
    // Another listed window of the same handle still polls for them.
    {
        KRT_LockGuard guard(m_windowListLock);
        if (FindWindowLocked(parentHandle))
            return;
    }
    m_pHistory->RemoveWindowRecords(parentHandle);
    m_messageEvents.RemoveWindowEvents(parentHandle);
}

// The caller holds the window-list lock. The first listed window with the handle wins, and parked
// windows are not found. Returns null when there is none.
std::shared_ptr<KRT_RenderWindow> KRT_Engine::FindWindowLocked(int parentHandle) const {
    for (const auto& window : m_renderWindows)
        if (window->GetParentHWND() == parentHandle)
            return window;
    return nullptr;
}

// The returned pointer outlives the lock: the window stays valid, but another thread may unlist it
// at any moment.
std::shared_ptr<KRT_RenderWindow> KRT_Engine::GetRenderWindowByParentHandle(int parentHandle) {
    KRT_LockGuard guard(m_windowListLock);
    return FindWindowLocked(parentHandle);
}

// Same as the lookup by parent handle, but compares the child handle, which ResizeWindow also
// accepts.
std::shared_ptr<KRT_RenderWindow> KRT_Engine::GetRenderWindowByHandle(int childHandle) {
    KRT_LockGuard guard(m_windowListLock);
    for (const auto& window : m_renderWindows)
        if (window->GetChildHWND() == childHandle)
            return window;
    return nullptr;
}

// Gives the window focus and one of the two fixed sizes. Unlike ResizeWindow, it does not scale
// the viewports along with the window.
int KRT_Engine::SetRenderWindowFocus(int parentHandle, bool large) {
    return WithWindow(parentHandle, [large](KRT_RenderWindow& window) {
        window.SetFocus(true);
        if (large)
            window.SetWindowSize(engine_windows::LARGE_WIDTH, engine_windows::LARGE_HEIGHT);
        else
            window.SetWindowSize(engine_windows::SMALL_WIDTH, engine_windows::SMALL_HEIGHT);
    });
}

int KRT_Engine::SetWindowColor(int parentHandle, uint8_t red, uint8_t green, uint8_t blue) {
    // Maps bytes to the range 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    const KRT_Vector3D color(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                             static_cast<float>(blue) / 255.0f);
    return WithWindow(parentHandle,
                      [&color](KRT_RenderWindow& window) { window.SetWindowColor(color); });
}

// Resizes the first window whose parent or child handle matches and scales its viewports in
// proportion. Going from 1000x500 to 500x250, a viewport at left 200 with width 400 ends at left
// 100 with width 200. The last parameter is ignored, and an unknown handle changes nothing.
void KRT_Engine::ResizeWindow(int handle, int width, int height, bool) {
    using engine_windows::Scaled;
    KRT_LockGuard guard(m_windowListLock);
    const auto found = std::find_if(m_renderWindows.begin(), m_renderWindows.end(),
                                    [handle](const auto& window) {
                                        return window->GetParentHWND() == handle ||
                                               window->GetChildHWND() == handle;
                                    });
    if (found == m_renderWindows.end())
        return;
    KRT_RenderWindow& window = **found;
    // The window keeps its size in 16 bits; scale by what it will really hold.
    const unsigned w = krt_pixel::SaturateSize(static_cast<uint64_t>(std::max(width, 1)));
    // Raising the size to at least 1 keeps a negative value from turning huge in the unsigned
    // cast, and leaves the next resize a base other than zero to divide by.
    const unsigned h = krt_pixel::SaturateSize(static_cast<uint64_t>(std::max(height, 1)));
    // The old size is copied before SetWindowSize replaces it; the scaling below needs both.
    const unsigned oldW = window.GetWindowWidth();
    const unsigned oldH = window.GetWindowHeight();
    {
        KRT_LockGuard viewportGuard(window.GetViewportListLock());
        for (const auto& viewport : window.GetRenderViewportList()) {
            const int newHeight = Scaled(static_cast<int>(viewport->GetHeight()), h, oldH);
            const int newWidth = Scaled(static_cast<int>(viewport->GetWidth()), w, oldW);
            // The setter takes an unsigned 64-bit value, in which a negative height would wrap to
            // an enormous one.
            viewport->SetHeight(static_cast<uint64_t>(std::max(newHeight, 0)));
            viewport->SetWidth(static_cast<uint64_t>(std::max(newWidth, 0)));
            // Top and left stay signed and are not cut at 0, so a viewport partly outside the
            // window keeps its relative place.
            viewport->SetTop(Scaled(viewport->GetTop(), h, oldH));
            viewport->SetLeft(Scaled(viewport->GetLeft(), w, oldW));
        }
    }
    window.SetWindowSize(w, h);
    window.SetResizeFlag(true);
    window.SetDrawnInPageFrame(0); // its picture of the old size stands for no frame
}

// Both locks are held through the graphics call, so the viewport cannot be moved or removed while
// its picture is taken. Returns false when the window, the render engine, its graphics or the
// viewport is missing.
bool KRT_Engine::TakeSnapshot(int parentHandle, uint32_t viewportId, const std::wstring& path) {
    KRT_LockGuard guard(m_windowListLock);
    const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(parentHandle);
    if (!window || !m_pRenderEngine || m_pRenderEngine->GetGraphics() == nullptr)
        return false;
    KRT_LockGuard viewportGuard(window->GetViewportListLock());
    const std::shared_ptr<KRT_RenderViewport> viewport = window->GetViewportByID(viewportId);
    if (!viewport)
        return false;
    // Success is exactly 1; any other result counts as failure.
    return m_pRenderEngine->GetGraphics()->TakeSnapshot(*window, *viewport, path) == 1;
}

int KRT_Engine::SetPerformanceMeter(int parentHandle, bool on) {
    // Cleared even when no window has the handle, since it belongs to the engine and not to the
    // window.
    m_bCallbackEvent.store(false);
    return WithWindow(parentHandle, [on](KRT_RenderWindow& window) { window.SetPerformanceMeter(on); });
}

int KRT_Engine::SetRenderWindowDisplayDownloading(int parentHandle, bool on) {
    // With the progress bar switched off the request is refused with 0, the same answer as for an
    // unknown window.
    if (!m_bProgressBar)
        return 0;
    return WithWindow(parentHandle, [on](KRT_RenderWindow& window) { window.SetDisplayDownloading(on); });
}

int KRT_Engine::SetRenderWindowDisplayStreaming(int parentHandle, bool on) {
    // Refused with 0 under the same switch as the downloading display.
    if (!m_bProgressBar)
        return 0;
    return WithWindow(parentHandle, [on](KRT_RenderWindow& window) { window.SetDisplayStreaming(on); });
}

// ---- viewports ----

int KRT_Engine::CreateViewport(int parentHandle, unsigned count) {
    {
        // Builds a window's viewports once: while the creation flag is set, further calls return 0
        // and leave the existing viewports alone.
        KRT_LockGuard guard(m_windowListLock);
        const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(parentHandle);
        // Checked and set under the lock: two callers cannot both build the viewports.
        if (!window || window->GetViewportCreationReadyFlag())
            return 0;
        window->SetViewportCreationReadyFlag(true);
        // The old viewports leave their stations and channels first, while their pointers are
        // still valid, and are then cleared.
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList())
            RemoveRenderViewportFromStationAndChannel(viewport.get());
        window->ClearAllViewport();
        // A count above the maximum is cut, not refused. A count of 0 leaves the window without
        // viewports, yet still sets the flag and returns 1.
        const unsigned n = std::min(count, MAX_VIEWPORTS_PER_WINDOW);
        for (unsigned i = 0; i < n; ++i) {
            const std::shared_ptr<KRT_RenderViewport> viewport = window->CreateNewViewport();
            viewport->SetViewportID(i);
            // The index serves as both ID and z, so three viewports get z 0, 1 and 2. Each covers
            // the whole window until it is placed.
            viewport->SetZIndex(static_cast<float>(i));
            viewport->SetSize(window->GetWindowWidth(), window->GetWindowHeight());
            viewport->SetWindowHandle(window->GetParentHWND());
        }
        // The z values were set after the viewports joined the list, so the list has to be put in
        // order before the lock is released.
        window->SortViewport();
    }
    // Runs after both locks are released, for the videos that the replaced viewports were showing.
    StopVideos();
    RemoveUnusedStreams();
    return 1;
}

// Runs f on the window under the window-list lock and returns 1, or returns 0 without calling f
// when the handle is unknown. The viewport-list lock is not held, so an f that touches viewports
// takes it itself, as SortViewport does.
int KRT_Engine::WithWindow(int parentHandle, const std::function<void(KRT_RenderWindow&)>& f) {
    KRT_LockGuard guard(m_windowListLock);
    const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(parentHandle);
    if (!window)
        return 0;
    f(*window);
    return 1;
}

// Runs f with the window-list lock and the window's viewport-list lock held, in that order, and
// passes on its result. Returns 0 when the window or viewport is missing. The references are meant
// for the duration of the call; an f that kept them would use them without the locks.
int KRT_Engine::WithViewport(int handle, uint32_t viewportId,
                             const std::function<int(KRT_RenderWindow&, KRT_RenderViewport&)>& f) {
    KRT_LockGuard guard(m_windowListLock);
    const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(handle);
    if (!window)
        return 0;
    KRT_LockGuard viewportGuard(window->GetViewportListLock());
    const std::shared_ptr<KRT_RenderViewport> viewport = window->GetViewportByID(viewportId);
    if (!viewport)
        return 0;
    return f(*window, *viewport);
}

// The pointer keeps the viewport alive after the locks are gone, but reading or changing its
// fields still calls for the viewport-list lock.
std::shared_ptr<KRT_RenderViewport> KRT_Engine::GetViewport(int parentHandle, uint32_t viewportId) {
    KRT_LockGuard guard(m_windowListLock);
    const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(parentHandle);
    if (!window)
        return nullptr;
    KRT_LockGuard viewportGuard(window->GetViewportListLock());
    return window->GetViewportByID(viewportId);
}

int KRT_Engine::SetViewportTop(int handle, uint32_t viewportId, int top) {
    return WithViewport(handle, viewportId, [top](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        // The position is kept twice: the requested float and the whole-pixel value.
        // GetViewportIdByPosition and GetViewportPositionById read the requested one, so a setter
        // that changed just the other would leave them with the old place.
        viewport.SetRequestedTop(static_cast<float>(top));
        viewport.SetTop(top);
        return 1;
    });
}

int KRT_Engine::SetViewportLeft(int handle, uint32_t viewportId, int left) {
    return WithViewport(handle, viewportId, [left](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        // Left is not limited to the window: a negative value or one past the right edge is stored
        // as given.
        viewport.SetRequestedLeft(static_cast<float>(left));
        viewport.SetLeft(left);
        return 1;
    });
}

int KRT_Engine::SetViewportWidth(int handle, uint32_t viewportId, unsigned width) {
    return WithViewport(handle, viewportId,
                        [width](KRT_RenderWindow& window, KRT_RenderViewport& viewport) {
                            // A width of 1200 in a window 1000 wide is stored as 1000, in both the
                            // requested and the actual value. The viewport's left is not
                            // considered, so it may still reach past the right edge.
                            const unsigned w = std::min(width, window.GetWindowWidth());
                            viewport.SetRequestedWidth(static_cast<float>(w));
                            viewport.SetWidth(w);
                            return 1;
                        });
}

int KRT_Engine::SetViewportHeight(int handle, uint32_t viewportId, unsigned height) {
    return WithViewport(handle, viewportId,
                        [height](KRT_RenderWindow& window, KRT_RenderViewport& viewport) {
                            // Cut to the window's height in the same way as the width.
                            const unsigned h = std::min(height, window.GetWindowHeight());
                            viewport.SetRequestedHeight(static_cast<float>(h));
                            viewport.SetHeight(h);
                            return 1;
                        });
}

int KRT_Engine::SetViewportPositionAndSize(int handle, uint32_t viewportId, int left, int top,
                                           unsigned width, unsigned height) {
    // Sets all four values under one hold of the locks, so no reader that takes them sees a
    // half-moved viewport. Width and height are not cut to the window here, unlike in the single
    // setters. Capturing by reference works because WithViewport calls the lambda before it
    // returns.
    return WithViewport(handle, viewportId, [&](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        viewport.SetSize(width, height);
        viewport.SetPosition(left, top);
        viewport.SetRequestedLeft(static_cast<float>(left));
        viewport.SetRequestedTop(static_cast<float>(top));
        viewport.SetRequestedWidth(static_cast<float>(width));
        viewport.SetRequestedHeight(static_cast<float>(height));
        return 1;
    });
}

int KRT_Engine::SetViewportZIndex(int handle, uint32_t viewportId, float z) {
    return WithViewport(handle, viewportId, [z](KRT_RenderWindow& window, KRT_RenderViewport& viewport) {
        viewport.SetZIndex(z);
        // Sorted under the same locks as the change, so a walker of the list does not meet the new
        // z in the old order.
        window.SortViewport();
        return 1;
    });
}

int KRT_Engine::SortViewport(int parentHandle) {
    return WithWindow(parentHandle, [](KRT_RenderWindow& window) {
        KRT_LockGuard viewportGuard(window.GetViewportListLock());
        window.SortViewport();
    });
}

int KRT_Engine::SetViewportCameraID(int handle, uint32_t viewportId, unsigned layer, int cameraId) {
    return WithViewport(handle, viewportId, [=](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        // Here 0 can also mean that the viewport was found but refused the layer or camera.
        return viewport.SetOrvandCameraID(layer, cameraId) ? 1 : 0;
    });
}

int KRT_Engine::SetViewportBorder(int handle, uint32_t viewportId, bool on) {
    return WithViewport(handle, viewportId, [on](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        viewport.SetRenderBorder(on);
        return 1;
    });
}

int KRT_Engine::SetViewportBorderColor(int handle, uint32_t viewportId, float red, float green,
                                       float blue) {
    return WithViewport(handle, viewportId, [=](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        // Stored as given, without the division by 255 that SetWindowColor applies to its bytes.
        viewport.SetRed(red);
        viewport.SetGreen(green);
        viewport.SetBlue(blue);
        return 1;
    });
}

int KRT_Engine::SetViewportAutoRemoveOverlayBackgroundFlag(int handle, uint32_t viewportId,
                                                           bool on) {
    return WithViewport(handle, viewportId, [on](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        viewport.SetAutoRemoveBGForBackgroundLayer(on);
        return 1;
    });
}

int KRT_Engine::SetViewportRemoveBackgroundFlag(int handle, uint32_t viewportId, bool on) {
    return WithViewport(handle, viewportId, [on](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        viewport.SetRemoveBGForMiddlegroundAndForegroundLayersFlag(on);
        return 1;
    });
}

int KRT_Engine::SetViewportStationID(int handle, uint32_t viewportId, uint32_t stationId) {
    return WithViewport(handle, viewportId,
                        [stationId](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
                            // A station of 0 takes the viewport out of hit-testing, as
                            // GetViewportIdByPosition skips it.
                            viewport.SetStationID(stationId);
                            return 1;
                        });
}

int KRT_Engine::SetViewportChannelID(int handle, uint32_t viewportId, uint32_t channelId) {
    return WithViewport(handle, viewportId,
                        [channelId](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
                            viewport.SetChannelID(channelId);
                            return 1;
                        });
}

int KRT_Engine::SetViewportStationAndChannel(int handle, uint32_t viewportId, uint32_t stationId,
                                             uint32_t channelId) {
    // One hold of the locks covers both values. With two separate calls, another thread could see
    // the new station paired with the old channel.
    return WithViewport(handle, viewportId, [=](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
        viewport.SetStationID(stationId);
        viewport.SetChannelID(channelId);
        return 1;
    });
}

bool KRT_Engine::ClampViewport(int handle, uint32_t viewportId, uint32_t first, uint32_t second,
                               uint32_t third, uint32_t fourth, uint32_t fifth, uint32_t sixth) {
    return WithViewport(handle, viewportId,
                        [=](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
                            // The six values must keep their order from the caller; FromHostOrder
                            // turns them into the stored clamp.
                            viewport.SetClamp(KRT_ViewportClamp::FromHostOrder(
                                first, second, third, fourth, fifth, sixth));
                            return 1;
                        }) == 1;
}

// Returns the ID of the topmost viewport that contains the point, or -1. It goes through every
// listed window with the handle, not just the first, and compares z across all of them.
int KRT_Engine::GetViewportIdByPosition(int parentHandle, int x, int y) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    int hit = -1;
    // Has no meaning while hit is -1, which is why the test below checks hit first: a first match
    // with z -5 is accepted although it is below this starting 0.
    float hitZ = 0.0f;
    KRT_LockGuard guard(m_windowListLock);
    for (const auto& window : m_renderWindows) {
        if (window->GetParentHWND() != parentHandle)
            continue;
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            // Viewports without a station and inactive ones let the point through to whatever lies
            // beneath.
            if (viewport->GetStationID() == 0 || !viewport->GetActive())
                continue;
            const float left = viewport->GetRequestedLeft();
            const float top = viewport->GetRequestedTop();
            // The size loses its fraction before it is added: left 10 and width 100.7 give right
            // 110.
            const float right = left + std::trunc(viewport->GetRequestedWidth());
            const float bottom = top + std::trunc(viewport->GetRequestedHeight());
            // Both edges count as inside. With one viewport from 0 to 100 and its neighbour from
            // 100 to 200, x = 100 lies in both, and z decides. Written as a negated test, it also
            // skips a viewport with a NaN coordinate, for which the comparisons are false.
            if (!(top <= fy && fy <= bottom && left <= fx && fx <= right))
                continue;
            // Equal z: the later viewport in the list is drawn over the earlier one.
            if (hit == -1 || viewport->GetZIndex() >= hitZ) {
                hit = static_cast<int>(viewport->GetViewportID());
                hitZ = viewport->GetZIndex();
            }
        }
    }
    return hit;
}

int KRT_Engine::GetViewportPositionById(int parentHandle, uint32_t viewportId, int* top, int* left,
                                        int* width, int* height) {
    // Reports the requested place and size. A null pointer skips that value, and when the window
    // or viewport is not found no output is written.
    return WithViewport(parentHandle, viewportId,
                        [=](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
                            if (top != nullptr)
                                *top = TruncatedPixels(viewport.GetRequestedTop());
                            if (left != nullptr)
                                *left = TruncatedPixels(viewport.GetRequestedLeft());
                            if (width != nullptr)
                                *width = TruncatedPixels(viewport.GetRequestedWidth());
                            if (height != nullptr)
                                *height = TruncatedPixels(viewport.GetRequestedHeight());
                            return 1;
                        });
}

int KRT_Engine::SetViewportActive(int parentHandle, uint32_t viewportId, bool on) {
    const int found =
        WithViewport(parentHandle, viewportId, [on](KRT_RenderWindow&, KRT_RenderViewport& viewport) {
            viewport.SetActive(on);
            return 1;
        });
    if (found == 0)
        return 0;
    // Called after WithViewport has released both locks, and just when a viewport was really
    // switched.
    UpdateActiveVideo();
    return 1;
}

int KRT_Engine::SetViewportActive(uint32_t stationId, uint32_t channelId, bool on) {
    {
        // Held across both the channel lookup and the walk over its viewports, which expects the
        // lock to be held already.
        KRT_LockGuard guard(m_windowListLock);
        KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
        if (channel == nullptr)
            return 0;
        ForEachChannelViewportLocked(*channel, [on](KRT_RenderViewport& viewport) {
            viewport.SetActive(on);
        });
    }
    // Viewports of station 0 are switched as well, but the active videos are not worked out again
    // for them. The result is 1 once the channel exists, even if no viewport shows it.
    if (stationId != 0)
        UpdateActiveVideo();
    return 1;
}

bool KRT_Engine::ViewportSort(const KRT_RenderViewport& a, const KRT_RenderViewport& b) {
    // Higher z comes first: 0, 2, 1 becomes 2, 1, 0. The comparison has to stay strict, because
    // standard sorting requires that two equal elements do not come before each other.
    return a.GetZIndex() > b.GetZIndex();
}
