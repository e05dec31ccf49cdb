#pragma once
// One rectangle of a render window in which up to three playable objects are drawn on top
// of each other (layer 0 background, 1 middleground, 2 foreground), with the station and
// channel it shows, its stacking order, colour, flags and live video inputs.
//
// A viewport is a plain value: copies share the playable objects of the layer table. It
// carries no lock of its own; the window's list lock guards the viewports of that list.
// Layer numbers and video-input indices arrive from the page, the network and scenes, so
// every accessor checks them: out of range is refused (false), or answers empty / 0.
#include "output/KRT_ViewportClamp.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class KRT_IPlayableObject;

class KRT_RenderViewport {
public:
    static constexpr unsigned KRT_MAX_VIEWPORTLAYER = 3;
    static constexpr unsigned KRT_MAX_VIEWPORTVIDEO = 32;

    static constexpr uint32_t FLAG_ACTIVE = 0x1;
    static constexpr uint32_t FLAG_REMOVE_BG_MIDDLE_AND_FOREGROUND = 0x2;
    static constexpr uint32_t FLAG_AUTO_REMOVE_BG_BACKGROUND = 0x4;
    static constexpr uint32_t FLAG_PERFORMANCE_METER = 0x8;
    static constexpr uint32_t FLAG_RENDER_BORDER = 0x10;
    static constexpr uint32_t FLAG_INTERACTIVE = 0x20;
    static constexpr uint32_t FLAG_AUTO_16_9 = 0x40;
    static constexpr uint32_t DEFAULT_FLAGS = FLAG_ACTIVE | FLAG_REMOVE_BG_MIDDLE_AND_FOREGROUND;

    static constexpr int DEFAULT_AUDIO_LEVEL = -10000;

    KRT_RenderViewport();
    explicit KRT_RenderViewport(int windowHandle);
    KRT_RenderViewport(const KRT_RenderViewport&) = default;
    KRT_RenderViewport& operator=(const KRT_RenderViewport&) = default;
    ~KRT_RenderViewport();

    // Ordered by z index only. A NaN z index sorts after every number (and equal to other
    // NaNs) so that sorting a list stays well defined whatever the page sent.
    bool operator<(const KRT_RenderViewport& other) const;

    // Geometry, as drawn.
    void SetPosition(int left, int top);
    void GetPosition(int& left, int& top) const;
    void SetLeft(int left) { m_iLeft = left; }
    void SetTop(int top) { m_iTop = top; }
    int GetLeft() const { return m_iLeft; }
    int GetTop() const { return m_iTop; }

    // Sizes are kept in 16 bits; they saturate to 1..65535 so that a too large value never
    // wraps and a zero size never reaches a division.
    void SetSize(uint64_t width, uint64_t height);
    void GetSize(unsigned& width, unsigned& height) const;
    void SetWidth(uint64_t width);
    void SetHeight(uint64_t height);
    unsigned GetWidth() const { return m_usWidth; }
    unsigned GetHeight() const { return m_usHeight; }

    void SetZIndex(float z) { m_fZIndex = z; }
    float GetZIndex() const { return m_fZIndex; }

    void SetAlpha(float v) { m_fAlpha = v; }
    void SetRed(float v) { m_fRed = v; }
    void SetGreen(float v) { m_fGreen = v; }
    void SetBlue(float v) { m_fBlue = v; }
    float GetAlpha() const { return m_fAlpha; }
    float GetRed() const { return m_fRed; }
    float GetGreen() const { return m_fGreen; }
    float GetBlue() const { return m_fBlue; }

    // Fractions of the width and height that are visible (1 = all), used by picking.
    void SetVisibleWidthPercent(float v) { m_fVisibleWidthPercent = v; }
    void SetVisibleHeightPercent(float v) { m_fVisibleHeightPercent = v; }
    float GetVisibleWidthPercent() const { return m_fVisibleWidthPercent; }
    float GetVisibleHeightPercent() const { return m_fVisibleHeightPercent; }

    // The clamp block, written as a whole by the engine's clamp call.
    void SetClamp(const KRT_ViewportClamp& clamp) { m_clamp = clamp; }
    const KRT_ViewportClamp& GetClamp() const { return m_clamp; }

    // The rectangle last asked for through the engine's placement calls (-1: none asked).
    void SetRequestedLeft(float v) { m_fRequestedLeft = v; }
    void SetRequestedTop(float v) { m_fRequestedTop = v; }
    void SetRequestedWidth(float v) { m_fRequestedWidth = v; }
    void SetRequestedHeight(float v) { m_fRequestedHeight = v; }
    float GetRequestedLeft() const { return m_fRequestedLeft; }
    float GetRequestedTop() const { return m_fRequestedTop; }
    float GetRequestedWidth() const { return m_fRequestedWidth; }
    float GetRequestedHeight() const { return m_fRequestedHeight; }

    void SetViewportID(uint32_t id) { m_uiViewportID = id; }
    uint32_t GetViewportID() const { return m_uiViewportID; }
    void SetStationID(uint32_t id) { m_uiStationID = id; }
    uint32_t GetStationID() const { return m_uiStationID; }
    void SetChannelID(uint32_t id) { m_uiChannelID = id; }
    uint32_t GetChannelID() const { return m_uiChannelID; }

    void SetWindowHandle(int handle) { m_iWindowHandle = handle; }
    int GetWindowHandle() const { return m_iWindowHandle; }

    // Flags.
    bool GetActive() const { return HasFlag(FLAG_ACTIVE); }
    void SetActive(bool on) { SetFlag(FLAG_ACTIVE, on); }
    bool GetRemoveBGForMiddlegroundAndForegroundLayersFlag() const {
        return HasFlag(FLAG_REMOVE_BG_MIDDLE_AND_FOREGROUND);
    }
    void SetRemoveBGForMiddlegroundAndForegroundLayersFlag(bool on) {
        SetFlag(FLAG_REMOVE_BG_MIDDLE_AND_FOREGROUND, on);
    }
    bool GetAutoRemoveBGForBackgroundLayer() const {
        return HasFlag(FLAG_AUTO_REMOVE_BG_BACKGROUND);
    }
    void SetAutoRemoveBGForBackgroundLayer(bool on) { SetFlag(FLAG_AUTO_REMOVE_BG_BACKGROUND, on); }
    bool GetPerformanceMeterActive() const { return HasFlag(FLAG_PERFORMANCE_METER); }
    void SetPerformanceMeterActive(bool on) { SetFlag(FLAG_PERFORMANCE_METER, on); }
    bool GetRenderBorder() const { return HasFlag(FLAG_RENDER_BORDER); }
    void SetRenderBorder(bool on) { SetFlag(FLAG_RENDER_BORDER, on); }
    bool IsInteractiveViewport() const { return HasFlag(FLAG_INTERACTIVE); }
    void SetInteractiveViewport(bool on) { SetFlag(FLAG_INTERACTIVE, on); }
    bool Auto16_9Render() const { return HasFlag(FLAG_AUTO_16_9); }
    void Auto16_9Render(bool on) { SetFlag(FLAG_AUTO_16_9, on); }
    uint32_t GetFlags() const { return m_uiFlags; }

    // Layers 0 to 2. An empty reference clears the layer. False: layer out of range,
    // nothing changed.
    bool SetPlayableObject(uint64_t layer, const std::shared_ptr<KRT_IPlayableObject>& object);
    // Empty for an empty layer and for a layer out of range.
    std::shared_ptr<KRT_IPlayableObject> GetPlayableObject(uint64_t layer) const;
    // Marks the object of each layer for removal (its own SetToRemove), then empties
    // all three layers.
    void RemoveAllPlayableObject();

    // Stores the 1-based camera id, 0 for an id of 0 or less. False: layer out of range.
    bool SetOrvandCameraID(uint64_t layer, int id);
    // 0 for a layer out of range.
    int GetOrvandCameraID(uint64_t layer) const;

    // Video inputs 0 to 31. False: index out of range, nothing changed.
    bool SetVideoInput(uint64_t index, const std::wstring& url);
    // Empty for an index out of range.
    std::wstring GetVideoInput(uint64_t index) const;
    // The smallest index whose URL equals url, else -1; an empty url finds the first
    // empty input.
    int HasVideo(const std::wstring& url) const;
    // False: index out of range, nothing changed.
    bool SetAudioLevel(uint64_t index, int level);
    // 0 for an index out of range.
    int GetAudioLevel(uint64_t index) const;

private:
    bool HasFlag(uint32_t bit) const { return (m_uiFlags & bit) != 0; }
    void SetFlag(uint32_t bit, bool on) { m_uiFlags = on ? (m_uiFlags | bit) : (m_uiFlags & ~bit); }

    std::array<std::wstring, KRT_MAX_VIEWPORTVIDEO> m_videoInputs;
    std::map<unsigned, std::shared_ptr<KRT_IPlayableObject>> m_layers;
    std::array<int, KRT_MAX_VIEWPORTVIDEO> m_audioLevels;
    std::array<int, KRT_MAX_VIEWPORTLAYER> m_cameraIDs;
    int m_iLeft = 0;
    int m_iTop = 0;
    float m_fZIndex = 0.0f;
    float m_fAlpha = 1.0f;
    float m_fRed = 1.0f;
    float m_fGreen = 1.0f;
    float m_fBlue = 1.0f;
    float m_fVisibleWidthPercent = 1.0f;
    float m_fVisibleHeightPercent = 1.0f;
    KRT_ViewportClamp m_clamp;
    float m_fRequestedLeft = 0.0f;
    float m_fRequestedTop = 0.0f;
    float m_fRequestedWidth = -1.0f;
    float m_fRequestedHeight = -1.0f;
    uint32_t m_uiViewportID = 0;
    uint32_t m_uiStationID = 0;
    uint32_t m_uiChannelID = 0;
    uint16_t m_usWidth = 1;
    uint16_t m_usHeight = 1;
    uint32_t m_uiFlags = DEFAULT_FLAGS;
    int m_iWindowHandle = 0;
};
