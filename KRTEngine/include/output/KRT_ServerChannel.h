#pragma once
// One channel of a station: the viewports that show it and its variables. Only the engine
// creates, fills and deletes channels, under its own lock; a channel holds no lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_RenderViewport;

class KRT_ServerChannel {
public:
    // Viewports belong to their windows. A weak reference cannot dangle when a window
    // drops or moves a viewport before the engine's next registry rebuild: it then reads
    // as expired.
    using ViewportList = std::vector<std::weak_ptr<KRT_RenderViewport>>;
    using Variables = std::map<std::wstring, std::wstring>;

    KRT_ServerChannel() = default;
    KRT_ServerChannel(const KRT_ServerChannel&) = delete;
    KRT_ServerChannel& operator=(const KRT_ServerChannel&) = delete;
    ~KRT_ServerChannel() = default;

    void SetChannelID(uint32_t id) { m_uiChannelID = id; }
    uint32_t GetChannelID() const { return m_uiChannelID; }

    ViewportList& GetRenderViewportList() { return m_viewports; }
    const ViewportList& GetRenderViewportList() const { return m_viewports; }
    // The listed viewports that still exist, in list order.
    std::vector<std::shared_ptr<KRT_RenderViewport>> GetLiveRenderViewports() const;

    // Stores or replaces; 1.
    int SetVariableValue(const std::wstring& name, const std::wstring& value);
    // The stored value, or KRTPlatform::NULL_WSTRING when the name is absent.
    const std::wstring& GetVariableValue(const std::wstring& name) const;

    // The engine's mark while it rebuilds its registry.
    void SetUsed(bool used) { m_bUsed = used; }
    bool IsUsed() const { return m_bUsed; }

private:
    ViewportList m_viewports;
    Variables m_variables;
    uint32_t m_uiChannelID = 0;
    bool m_bUsed = true;
};
