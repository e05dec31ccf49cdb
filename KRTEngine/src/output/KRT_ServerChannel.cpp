#include "output/KRT_ServerChannel.h"

#include "KRTStrings.h"

int KRT_ServerChannel::SetVariableValue(const std::wstring& name, const std::wstring& value) {
    m_variables[name] = value;
    return 1;
}

const std::wstring& KRT_ServerChannel::GetVariableValue(const std::wstring& name) const {
    const auto found = m_variables.find(name);
    return found == m_variables.end() ? KRTPlatform::NULL_WSTRING : found->second;
}

std::vector<std::shared_ptr<KRT_RenderViewport>> KRT_ServerChannel::GetLiveRenderViewports() const {
    std::vector<std::shared_ptr<KRT_RenderViewport>> live;
    live.reserve(m_viewports.size());
    for (const auto& viewport : m_viewports) {
        if (auto locked = viewport.lock())
            live.push_back(std::move(locked));
    }
    return live;
}
