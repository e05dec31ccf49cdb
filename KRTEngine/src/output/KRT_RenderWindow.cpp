/*
 * Manages the viewports of one render window, plus two exclusive overlay viewports for the
 * downloading and streaming indicators. The constructor builds both overlays, and SetWindowSize
 * moves them whenever the size changes. Each indicator has a slot that decides between its default
 * and current object; a default object is also put on the matching overlay. The slots are guarded
 * by m_indicatorLock, the window colour by m_interactionLock, and overlay placement after
 * construction by m_exclusiveViewportLock, while the window size is stored atomically.
 */
#include "output/KRT_RenderWindow.h"

#include "output/KRT_PixelSize.h"
#include "playback/KRT_IPlayableObject.h"

#include <algorithm>

namespace krt_overlay {

// Overlays sit in the bottom corners, 5 pixels in from the side edge.
constexpr unsigned WIDTH = 89;
constexpr unsigned HEIGHT = 50;
// Measured from the window's right edge to the overlay's left edge: the width of 89 plus the gap
// of 5.
constexpr int RIGHT_INSET = 94;
constexpr int SIDE_INSET = 5;
// Equal to HEIGHT, so the overlay's lower edge lies on the window's bottom edge.
constexpr int BOTTOM_INSET = 50;
constexpr float Z_INDEX = 1000.0f;

// The requested place too: the renderer places a viewport where it was asked to be before
// it draws a scene, so an overlay placed only in pixels would be drawn at the top left.
void Place(KRT_RenderViewport& overlay, unsigned windowWidth, unsigned windowHeight) {
    // The cast comes before the subtraction so that a window lower than the overlay gives a
    // negative top instead of a wrapped unsigned value. A 1920 by 1080 window gives top 1030, with
    // left 1826 for downloading and 5 for streaming.
    const int top = static_cast<int>(windowHeight) - BOTTOM_INSET;
    int left = 0;
    if (overlay.GetViewportID() == KRT_RenderWindow::DOWNLOADING_OVERLAY_ID) {
        left = static_cast<int>(windowWidth) - RIGHT_INSET;
    } else if (overlay.GetViewportID() == KRT_RenderWindow::STREAMING_OVERLAY_ID) {
        left = SIDE_INSET;
    } else {
        return;
    }
    overlay.SetPosition(left, top);
    overlay.SetRequestedLeft(static_cast<float>(left));
    overlay.SetRequestedTop(static_cast<float>(top));
}

} // namespace krt_overlay

KRT_RenderWindow::KRT_RenderWindow(int parentHandle, int childHandle, uint64_t width,
                                   uint64_t height)
    : m_iChildHWND(childHandle), m_iParentHWND(parentHandle),
      m_usWidth(krt_pixel::SaturateSize(width)), m_usHeight(krt_pixel::SaturateSize(height)) {
    for (const uint32_t id : {DOWNLOADING_OVERLAY_ID, STREAMING_OVERLAY_ID}) {
        auto overlay = std::make_shared<KRT_RenderViewport>(parentHandle);
        // The id must be set before Place, which picks the corner by it and leaves a viewport with
        // any other id where it is.
        overlay->SetViewportID(id);
        overlay->SetSize(krt_overlay::WIDTH, krt_overlay::HEIGHT);
        overlay->SetRequestedWidth(static_cast<float>(krt_overlay::WIDTH));
        overlay->SetRequestedHeight(static_cast<float>(krt_overlay::HEIGHT));
        overlay->SetZIndex(krt_overlay::Z_INDEX);
        krt_overlay::Place(*overlay, m_usWidth.load(), m_usHeight.load());
        m_exclusiveViewports.push_back(std::move(overlay));
    }
}

KRT_RenderWindow::~KRT_RenderWindow() = default;

// The window's list and the caller share ownership, so a viewport the caller still holds outlives
// ClearAllViewport.
std::shared_ptr<KRT_RenderViewport> KRT_RenderWindow::CreateNewViewport() {
    auto viewport = std::make_shared<KRT_RenderViewport>(m_iParentHWND.load());
    m_viewports.push_back(viewport);
    return viewport;
}

// Searches the ordinary viewports only; the overlays live in a separate list and are not found
// through it. With duplicate ids the first in list order wins, which SortViewport can change.
std::shared_ptr<KRT_RenderViewport> KRT_RenderWindow::GetViewportByID(uint32_t id) const {
    const auto found =
        std::find_if(m_viewports.begin(), m_viewports.end(),
                     [id](const auto& viewport) { return viewport->GetViewportID() == id; });
    return found == m_viewports.end() ? nullptr : *found;
}

// Ascending Z index, with NaN last. The sort is stable, so viewports with equal Z keep their
// relative order from one call to the next.
void KRT_RenderWindow::SortViewport() {
    std::stable_sort(m_viewports.begin(), m_viewports.end(),
                     [](const auto& a, const auto& b) { return *a < *b; });
}

void KRT_RenderWindow::ClearAllViewport() {
    m_viewports.clear();
}

void KRT_RenderWindow::ClearExclusiveViewport() {
    m_exclusiveViewports.clear();
}

void KRT_RenderWindow::SetWindowSize(uint64_t width, uint64_t height) {
    // The overlays are placed from these local values, not from the members, so a concurrent
    // resize cannot mix two sizes within one pass.
    const uint16_t storedWidth = krt_pixel::SaturateSize(width);
    const uint16_t storedHeight = krt_pixel::SaturateSize(height);
    m_usWidth.store(storedWidth);
    m_usHeight.store(storedHeight);
    KRT_LockGuard guard(m_exclusiveViewportLock);
    for (const auto& overlay : m_exclusiveViewports) {
        krt_overlay::Place(*overlay, storedWidth, storedHeight);
    }
}

// Puts the object on layer 0 of the overlay with this id. Once ClearExclusiveViewport has emptied
// the list there is no match and nothing happens.
void KRT_RenderWindow::PlaceOnOverlay(uint32_t overlayID,
                                      const std::shared_ptr<KRT_IPlayableObject>& object) {
    KRT_LockGuard guard(m_exclusiveViewportLock);
    for (const auto& overlay : m_exclusiveViewports) {
        if (overlay->GetViewportID() == overlayID) {
            overlay->SetPlayableObject(0, object);
            return;
        }
    }
}

// Returns 0 for a null object, leaving slot and overlay as they were. The inner block releases
// m_indicatorLock before PlaceOnOverlay takes the overlay lock, so the two are not held together
// and no lock order arises between them.
int KRT_RenderWindow::SetDefaultDownloadingObject(
    const std::shared_ptr<KRT_IPlayableObject>& object, const std::wstring& progressDirectorName,
    const std::wstring& inOutDirectorName, const std::wstring& countCtrlName) {
    {
        std::lock_guard guard(m_indicatorLock);
        if (!m_downloading.SetDefault(object,
                                      {progressDirectorName, inOutDirectorName, countCtrlName})) {
            return 0;
        }
    }
    PlaceOnOverlay(DOWNLOADING_OVERLAY_ID, object);
    return 1;
}

// Changes only the slot, not the overlay's layer. Null is accepted here, unlike for the default:
// it ends the current object and reactivates the default, and the result is still 1.
int KRT_RenderWindow::SetDownloadingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                                           const std::wstring& progressDirectorName,
                                           const std::wstring& inOutDirectorName,
                                           const std::wstring& countCtrlName) {
    std::lock_guard guard(m_indicatorLock);
    m_downloading.SetCurrent(object, {progressDirectorName, inOutDirectorName, countCtrlName});
    return 1;
}

int KRT_RenderWindow::SetDefaultStreamingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                                                const std::wstring& progressDirectorName,
                                                const std::wstring& inOutDirectorName) {
    {
        std::lock_guard guard(m_indicatorLock);
        // Streaming has no count control name to pass; the empty third name leaves the slot's
        // stored one unchanged.
        if (!m_streaming.SetDefault(object, {progressDirectorName, inOutDirectorName, {}})) {
            return 0;
        }
    }
    PlaceOnOverlay(STREAMING_OVERLAY_ID, object);
    return 1;
}

int KRT_RenderWindow::SetStreamingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                                         const std::wstring& progressDirectorName,
                                         const std::wstring& inOutDirectorName) {
    std::lock_guard guard(m_indicatorLock);
    m_streaming.SetCurrent(object, {progressDirectorName, inOutDirectorName, {}});
    return 1;
}

std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetDownloadingObject() const {
    std::lock_guard guard(m_indicatorLock);
    return m_downloading.Get();
}

std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetStreamingObject() const {
    std::lock_guard guard(m_indicatorLock);
    return m_streaming.Get();
}

bool KRT_RenderWindow::UseDefaultDownloadingObject() const {
    std::lock_guard guard(m_indicatorLock);
    return m_downloading.UseDefault();
}

bool KRT_RenderWindow::UseDefaultStreamingObject() const {
    std::lock_guard guard(m_indicatorLock);
    return m_streaming.UseDefault();
}

// The name is returned by value and copied before the guard unlocks, so a later change to the slot
// cannot touch the caller's string. The other name getters work the same way.
std::wstring KRT_RenderWindow::GetDownloadingProgressDirectorName() const {
    std::lock_guard guard(m_indicatorLock);
    return m_downloading.GetNames().m_strProgressDirector;
}

std::wstring KRT_RenderWindow::GetDownloadingInOutDirectorName() const {
    std::lock_guard guard(m_indicatorLock);
    return m_downloading.GetNames().m_strInOutDirector;
}

std::wstring KRT_RenderWindow::GetDownloadingCountCtrlName() const {
    std::lock_guard guard(m_indicatorLock);
    return m_downloading.GetNames().m_strCountCtrl;
}

std::wstring KRT_RenderWindow::GetStreamingProgressDirectorName() const {
    std::lock_guard guard(m_indicatorLock);
    return m_streaming.GetNames().m_strProgressDirector;
}

std::wstring KRT_RenderWindow::GetStreamingInOutDirectorName() const {
    std::lock_guard guard(m_indicatorLock);
    return m_streaming.GetNames().m_strInOutDirector;
}

// Shares its lock with the mouse state, not with the indicators.
void KRT_RenderWindow::SetWindowColor(const KRT_Vector3D& color) {
    std::lock_guard guard(m_interactionLock);
    m_vWindowColor = color;
}

KRT_Vector3D KRT_RenderWindow::GetWindowColor() const {
    std::lock_guard guard(m_interactionLock);
    return m_vWindowColor;
}
