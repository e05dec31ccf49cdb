/*
 * Gives access to a channel's named variables and turns its weakly held viewports into owning
 * pointers for a caller.
 */
#include "output/KRT_ServerChannel.h"

#include "KRTStrings.h"

int KRT_ServerChannel::SetVariableValue(const std::wstring& name, const std::wstring& value) {
    return m_variables.Set(name, value) ? 1 : 0;
}

const std::wstring& KRT_ServerChannel::GetVariableValue(const std::wstring& name) const {
    const std::wstring* const found = m_variables.Find(name);
    // A missing name yields a reference to the shared NULL_WSTRING; a local string would leave the
    // returned reference dangling.
    return found == nullptr ? KRTPlatform::NULL_WSTRING : *found;
}

std::vector<std::shared_ptr<KRT_RenderViewport>> KRT_ServerChannel::GetLiveRenderViewports() const {
    std::vector<std::shared_ptr<KRT_RenderViewport>> live;
    live.reserve(m_viewports.size());
    for (const auto& viewport : m_viewports) {
        // Expired viewports are dropped, so the result can be shorter than m_viewports.
        if (auto locked = viewport.lock())
            live.push_back(std::move(locked));
    }
    return live;
}
