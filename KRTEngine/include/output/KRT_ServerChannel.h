#pragma once
// One channel of a station: the viewports that show it and its variables. Only the engine
// creates, fills and deletes channels, under its own lock; a channel holds no lock.
//
// Pages, pushed commands, registrations and scene scripts set the variables; together they
// hold at most MAX_VARIABLES names and MAX_VARIABLE_BYTES (counted as KRT_VariableMap
// counts them).
#include "playback/KRT_VariableMap.h"

#include <cstddef>
#include <cstdint>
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
    static constexpr size_t MAX_VARIABLES = 4096;
    static constexpr size_t MAX_VARIABLE_BYTES = size_t{8} << 20;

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

    // Stores or replaces: 1; 0 and nothing stored when the variables would pass their bounds.
    int SetVariableValue(const std::wstring& name, const std::wstring& value);
    // The stored value, or KRTPlatform::NULL_WSTRING when the name is absent.
    const std::wstring& GetVariableValue(const std::wstring& name) const;

    // The engine's mark while it rebuilds its registry.
    void SetUsed(bool used) { m_bUsed = used; }
    bool IsUsed() const { return m_bUsed; }

private:
    ViewportList m_viewports;
    KRT_VariableMap m_variables{MAX_VARIABLES, MAX_VARIABLE_BYTES};
    uint32_t m_uiChannelID = 0;
    bool m_bUsed = true;
};
