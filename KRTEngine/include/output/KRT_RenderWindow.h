#pragma once
// The engine's model of one host view: its size and handles, the viewports drawn into it,
// two overlay viewports for the downloading and streaming indicators, the state of mouse
// interaction and a word of flags.
//
// Viewports are held by shared reference in both lists, so a viewport never moves while
// its list grows, shrinks or is sorted, and a holder outside the window (the station
// registry) can keep a reference that stays valid after the window drops the viewport.
//
// Threads: the two lists are guarded by their own lock, which the caller takes around every
// walk or change (Lock/Unlock, or a KRT_LockGuard on Get...Lock()). The flags, handles and
// size are atomic; indicator slots and names, mouse, picked and held state and the window
// colour are guarded inside the window. SetWindowSize and the two SetDefault...Object calls
// take the overlay-list lock themselves: do not call them while holding it. The indicator
// lock is never held while taking the overlay-list lock, so the indicators may be asked
// while the overlay list is locked.
#include "math/KRT_Vector3D.h"
#include "output/KRT_IndicatorSlot.h"
#include "output/KRT_RenderViewport.h"

#include "KRT_Lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KRT_IPlayableObject;
class KRT_Container;

using KRT_RenderViewportList = std::vector<std::shared_ptr<KRT_RenderViewport>>;

class KRT_RenderWindow {
public:
    static constexpr uint32_t FLAG_RESIZE = 0x1;
    static constexpr uint32_t FLAG_READY = 0x2;
    static constexpr uint32_t FLAG_INITED = 0x4;
    static constexpr uint32_t FLAG_FOCUS = 0x8;
    static constexpr uint32_t FLAG_PERFORMANCE_METER = 0x10;
    static constexpr uint32_t FLAG_VIEWPORT_CREATION_READY = 0x20;
    static constexpr uint32_t FLAG_LISTEN_TO_COMMAND = 0x40;
    static constexpr uint32_t FLAG_DISPLAY_STREAMING = 0x80;
    static constexpr uint32_t FLAG_DISPLAY_LOADING = 0x100;
    static constexpr uint32_t FLAG_DISPLAY_DOWNLOADING = 0x200;
    static constexpr uint32_t FLAG_SNAPSHOT_RENDER_WINDOW = 0x400;
    static constexpr uint32_t FLAG_SNAPSHOT_TAKEN = 0x800;
    static constexpr uint32_t FLAG_READY_FOR_SNAPSHOT_TAKEN = 0x1000;
    static constexpr uint32_t FLAG_FRAME_HELD = 0x2000;
    static constexpr uint32_t DEFAULT_FLAGS = FLAG_FOCUS;

    // Ids of the two overlay viewports in the overlay list.
    static constexpr uint32_t DOWNLOADING_OVERLAY_ID = 0;
    static constexpr uint32_t STREAMING_OVERLAY_ID = 1;

    // Sizes are kept in 16 bits and saturate to 1..65535.
    KRT_RenderWindow(int parentHandle, int childHandle, uint64_t width, uint64_t height);
    virtual ~KRT_RenderWindow();
    KRT_RenderWindow(const KRT_RenderWindow&) = delete;
    KRT_RenderWindow& operator=(const KRT_RenderWindow&) = delete;

    // Viewport lists; lock the matching lock around every walk or change.
    KRT_RenderViewportList& GetRenderViewportList() { return m_viewports; }
    const KRT_RenderViewportList& GetRenderViewportList() const { return m_viewports; }
    KRT_RenderViewportList& GetExclusiveViewportList() { return m_exclusiveViewports; }
    const KRT_RenderViewportList& GetExclusiveViewportList() const { return m_exclusiveViewports; }
    void LockViewportList() { m_viewportLock.Lock(); }
    void UnlockViewportList() { m_viewportLock.Unlock(); }
    void LockExclusiveViewportList() { m_exclusiveViewportLock.Lock(); }
    void UnlockExclusiveViewportList() { m_exclusiveViewportLock.Unlock(); }
    KRT_Lock& GetViewportListLock() { return m_viewportLock; }
    KRT_Lock& GetExclusiveViewportListLock() { return m_exclusiveViewportLock; }

    // Appends a default viewport to the normal list and returns the stored one.
    std::shared_ptr<KRT_RenderViewport> CreateNewViewport();
    // The first viewport of the normal list with that id, or empty; overlays are not searched.
    std::shared_ptr<KRT_RenderViewport> GetViewportByID(uint32_t id) const;
    // Stable sort by ascending z index: viewports of equal z keep their list order.
    void SortViewport();
    void ClearAllViewport();
    void ClearExclusiveViewport();

    // Stores the size and moves the overlays to the bottom corners.
    void SetWindowSize(uint64_t width, uint64_t height);
    unsigned GetWindowWidth() const { return m_usWidth.load(); }
    unsigned GetWindowHeight() const { return m_usHeight.load(); }

    // The samples per pixel the host's pixel format asks of the window's drawing surface;
    // 0 or less means single sampling (kept as 0). The device reads it when it makes the
    // surface, at the window's first frame, so the host sets it before that.
    void SetSurfaceSamples(int32_t samples) { m_iSurfaceSamples.store(samples > 0 ? samples : 0); }
    int32_t GetSurfaceSamples() const { return m_iSurfaceSamples.load(); }

    // Indicators. The setters answer 1; SetDefault... answers 0 and changes nothing for an
    // empty object. An empty name keeps the stored one.
    int SetDefaultDownloadingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                                    const std::wstring& progressDirectorName,
                                    const std::wstring& inOutDirectorName,
                                    const std::wstring& countCtrlName);
    int SetDownloadingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                             const std::wstring& progressDirectorName,
                             const std::wstring& inOutDirectorName,
                             const std::wstring& countCtrlName);
    int SetDefaultStreamingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                                  const std::wstring& progressDirectorName,
                                  const std::wstring& inOutDirectorName);
    int SetStreamingObject(const std::shared_ptr<KRT_IPlayableObject>& object,
                           const std::wstring& progressDirectorName,
                           const std::wstring& inOutDirectorName);
    // The current object when set, else the default one.
    std::shared_ptr<KRT_IPlayableObject> GetDownloadingObject() const;
    std::shared_ptr<KRT_IPlayableObject> GetStreamingObject() const;
    bool UseDefaultDownloadingObject() const;
    bool UseDefaultStreamingObject() const;
    std::wstring GetDownloadingProgressDirectorName() const;
    std::wstring GetDownloadingInOutDirectorName() const;
    std::wstring GetDownloadingCountCtrlName() const;
    std::wstring GetStreamingProgressDirectorName() const;
    std::wstring GetStreamingInOutDirectorName() const;

    // Mouse interaction. The position is kept in signed 16 bits and saturates.
    void SetMousePosition(int x, int y);
    void GetMousePosition(int& x, int& y) const;
    void SetMouseExtendData(uint32_t data);
    uint32_t GetMouseExtendData() const;

    void SetPickedObject(const std::shared_ptr<KRT_IPlayableObject>& object);
    std::shared_ptr<KRT_IPlayableObject> GetPickedObject() const;
    void SetLastPickedObject(const std::shared_ptr<KRT_IPlayableObject>& object);
    std::shared_ptr<KRT_IPlayableObject> GetLastPickedObject() const;
    void SetLMouseHoldingObject(const std::shared_ptr<KRT_IPlayableObject>& object);
    std::shared_ptr<KRT_IPlayableObject> GetLMouseHoldingObject() const;
    void SetRMouseHoldingObject(const std::shared_ptr<KRT_IPlayableObject>& object);
    std::shared_ptr<KRT_IPlayableObject> GetRMouseHoldingObject() const;

    void SetPickedContainer(const std::shared_ptr<KRT_Container>& container);
    std::shared_ptr<KRT_Container> GetPickedContainer() const;
    void SetLastPickedContainer(const std::shared_ptr<KRT_Container>& container);
    std::shared_ptr<KRT_Container> GetLastPickedContainer() const;
    void SetLMouseHoldingContainer(const std::shared_ptr<KRT_Container>& container);
    std::shared_ptr<KRT_Container> GetLMouseHoldingContainer() const;
    void SetRMouseHoldingContainer(const std::shared_ptr<KRT_Container>& container);
    std::shared_ptr<KRT_Container> GetRMouseHoldingContainer() const;

    void SetPickedStationID(uint32_t id) { m_uiPickedStationID = id; }
    uint32_t GetPickedStationID() const { return m_uiPickedStationID; }
    void SetPickedChannelID(uint32_t id) { m_uiPickedChannelID = id; }
    uint32_t GetPickedChannelID() const { return m_uiPickedChannelID; }
    void SetLastPickedStationID(uint32_t id) { m_uiLastPickedStationID = id; }
    uint32_t GetLastPickedStationID() const { return m_uiLastPickedStationID; }
    void SetLastPickedChannelID(uint32_t id) { m_uiLastPickedChannelID = id; }
    uint32_t GetLastPickedChannelID() const { return m_uiLastPickedChannelID; }
    void SetLMouseHoldingStationID(uint32_t id) { m_uiLMouseHoldingStationID = id; }
    uint32_t GetLMouseHoldingStationID() const { return m_uiLMouseHoldingStationID; }
    void SetLMouseHoldingChannelID(uint32_t id) { m_uiLMouseHoldingChannelID = id; }
    uint32_t GetLMouseHoldingChannelID() const { return m_uiLMouseHoldingChannelID; }
    void SetRMouseHoldingStationID(uint32_t id) { m_uiRMouseHoldingStationID = id; }
    uint32_t GetRMouseHoldingStationID() const { return m_uiRMouseHoldingStationID; }
    void SetRMouseHoldingChannelID(uint32_t id) { m_uiRMouseHoldingChannelID = id; }
    uint32_t GetRMouseHoldingChannelID() const { return m_uiRMouseHoldingChannelID; }

    void SetLastPickedBoundingBoxFace(int face) { m_iLastPickedBoundingBoxFace = face; }
    int GetLastPickedBoundingBoxFace() const { return m_iLastPickedBoundingBoxFace; }
    void SetLastPickedBoundingBoxU(float u) { m_fLastPickedBoundingBoxU = u; }
    float GetLastPickedBoundingBoxU() const { return m_fLastPickedBoundingBoxU; }
    void SetLastPickedBoundingBoxV(float v) { m_fLastPickedBoundingBoxV = v; }
    float GetLastPickedBoundingBoxV() const { return m_fLastPickedBoundingBoxV; }

    void SetLMouseHolding(bool held) { m_bLMouseHolding = held; }
    bool GetLMouseHolding() const { return m_bLMouseHolding; }
    void SetRMouseHolding(bool held) { m_bRMouseHolding = held; }
    bool GetRMouseHolding() const { return m_bRMouseHolding; }
    void SetInteractiveWindow(bool interactive) { m_bInteractiveWindow = interactive; }
    bool IsInteractiveWindow() const { return m_bInteractiveWindow; }

    // Handles, id and colour.
    void SetChildHWND(int handle) { m_iChildHWND = handle; }
    int GetChildHWND() const { return m_iChildHWND; }
    void SetParentHWND(int handle) { m_iParentHWND = handle; }
    int GetParentHWND() const { return m_iParentHWND; }
    void SetRenderWindowID(int id) { m_iRenderWindowID = id; }
    int GetRenderWindowID() const { return m_iRenderWindowID; }
    void SetWindowColor(const KRT_Vector3D& color);
    KRT_Vector3D GetWindowColor() const;

    // Flags.
    bool GetResizeFlag() const { return HasFlag(FLAG_RESIZE); }
    void SetResizeFlag(bool on) { SetFlag(FLAG_RESIZE, on); }
    bool GetReady() const { return HasFlag(FLAG_READY); }
    void SetReady(bool on) { SetFlag(FLAG_READY, on); }
    // Whether a frame of the window has been shown.
    bool GetInited() const { return HasFlag(FLAG_INITED); }
    void SetInited(bool on) { SetFlag(FLAG_INITED, on); }
    // Whether a scene of the window's last frame sat out: its picture does not come by
    // drawing again at once.
    bool GetFrameHeld() const { return HasFlag(FLAG_FRAME_HELD); }
    void SetFrameHeld(bool on) { SetFlag(FLAG_FRAME_HELD, on); }
    // The engine's page frame in which the window was last drawn (0: none since its size
    // last changed).
    uint64_t GetDrawnInPageFrame() const { return m_uiDrawnInPageFrame.load(); }
    void SetDrawnInPageFrame(uint64_t frame) { m_uiDrawnInPageFrame.store(frame); }
    bool GetFocus() const { return HasFlag(FLAG_FOCUS); }
    void SetFocus(bool on) { SetFlag(FLAG_FOCUS, on); }
    bool GetPerformanceMeter() const { return HasFlag(FLAG_PERFORMANCE_METER); }
    void SetPerformanceMeter(bool on) { SetFlag(FLAG_PERFORMANCE_METER, on); }
    bool GetViewportCreationReadyFlag() const { return HasFlag(FLAG_VIEWPORT_CREATION_READY); }
    void SetViewportCreationReadyFlag(bool on) { SetFlag(FLAG_VIEWPORT_CREATION_READY, on); }
    bool GetListenToCommand() const { return HasFlag(FLAG_LISTEN_TO_COMMAND); }
    void SetListenToCommand(bool on) { SetFlag(FLAG_LISTEN_TO_COMMAND, on); }
    bool GetDisplayStreaming() const { return HasFlag(FLAG_DISPLAY_STREAMING); }
    void SetDisplayStreaming(bool on) { SetFlag(FLAG_DISPLAY_STREAMING, on); }
    bool GetDisplayLoading() const { return HasFlag(FLAG_DISPLAY_LOADING); }
    void SetDisplayLoading(bool on) { SetFlag(FLAG_DISPLAY_LOADING, on); }
    bool GetDisplayDownloading() const { return HasFlag(FLAG_DISPLAY_DOWNLOADING); }
    void SetDisplayDownloading(bool on) { SetFlag(FLAG_DISPLAY_DOWNLOADING, on); }
    bool SnapshotRenderWindow() const { return HasFlag(FLAG_SNAPSHOT_RENDER_WINDOW); }
    void SnapshotRenderWindow(bool on) { SetFlag(FLAG_SNAPSHOT_RENDER_WINDOW, on); }
    bool SnapshotTaken() const { return HasFlag(FLAG_SNAPSHOT_TAKEN); }
    void SnapshotTaken(bool on) { SetFlag(FLAG_SNAPSHOT_TAKEN, on); }
    bool ReadyForSnapshotTaken() const { return HasFlag(FLAG_READY_FOR_SNAPSHOT_TAKEN); }
    void ReadyForSnapshotTaken(bool on) { SetFlag(FLAG_READY_FOR_SNAPSHOT_TAKEN, on); }
    uint32_t GetFlags() const { return m_uiFlags.load(); }

private:
    bool HasFlag(uint32_t bit) const { return (m_uiFlags.load() & bit) != 0; }
    void SetFlag(uint32_t bit, bool on) {
        if (on) {
            m_uiFlags.fetch_or(bit);
        } else {
            m_uiFlags.fetch_and(~bit);
        }
    }

    // Puts the object on layer 0 of the overlay with that id, when the overlay exists.
    void PlaceOnOverlay(uint32_t overlayID, const std::shared_ptr<KRT_IPlayableObject>& object);

    KRT_RenderViewportList m_viewports;
    KRT_Lock m_viewportLock;
    KRT_RenderViewportList m_exclusiveViewports;
    KRT_Lock m_exclusiveViewportLock;

    std::atomic<int> m_iChildHWND;
    std::atomic<int> m_iParentHWND;
    std::atomic<int> m_iRenderWindowID{0};
    std::atomic<uint64_t> m_uiDrawnInPageFrame{0};
    std::atomic<uint16_t> m_usWidth;
    std::atomic<uint16_t> m_usHeight;
    std::atomic<int32_t> m_iSurfaceSamples{0};

    // Guards both indicator slots.
    mutable std::mutex m_indicatorLock;
    KRT_IndicatorSlot m_downloading;
    KRT_IndicatorSlot m_streaming;

    std::atomic<bool> m_bInteractiveWindow{false};

    // Guards the mouse position and data, the picked and held references and the colour.
    mutable std::mutex m_interactionLock;
    int16_t m_sMouseX = -1;
    int16_t m_sMouseY = -1;
    uint32_t m_uiMouseExtendData = 0;
    std::shared_ptr<KRT_IPlayableObject> m_spPickedObject;
    std::shared_ptr<KRT_IPlayableObject> m_spLastPickedObject;
    std::shared_ptr<KRT_Container> m_spPickedContainer;
    std::shared_ptr<KRT_Container> m_spLastPickedContainer;
    std::shared_ptr<KRT_Container> m_spLMouseHoldingContainer;
    std::shared_ptr<KRT_Container> m_spRMouseHoldingContainer;
    std::shared_ptr<KRT_IPlayableObject> m_spLMouseHoldingObject;
    std::shared_ptr<KRT_IPlayableObject> m_spRMouseHoldingObject;
    KRT_Vector3D m_vWindowColor{0.0f, 0.0f, 0.0f};

    std::atomic<uint32_t> m_uiPickedStationID{0};
    std::atomic<uint32_t> m_uiPickedChannelID{0};
    std::atomic<uint32_t> m_uiLastPickedStationID{0};
    std::atomic<uint32_t> m_uiLastPickedChannelID{0};
    std::atomic<uint32_t> m_uiLMouseHoldingStationID{0};
    std::atomic<uint32_t> m_uiLMouseHoldingChannelID{0};
    std::atomic<uint32_t> m_uiRMouseHoldingStationID{0};
    std::atomic<uint32_t> m_uiRMouseHoldingChannelID{0};
    std::atomic<int> m_iLastPickedBoundingBoxFace{0};
    std::atomic<float> m_fLastPickedBoundingBoxU{-1.0f};
    std::atomic<float> m_fLastPickedBoundingBoxV{-1.0f};
    std::atomic<bool> m_bLMouseHolding{false};
    std::atomic<bool> m_bRMouseHolding{false};

    std::atomic<uint32_t> m_uiFlags{DEFAULT_FLAGS};
};
