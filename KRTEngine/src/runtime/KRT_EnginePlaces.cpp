// Where a playable object is shown. Scripts ask it while the frame updates their object;
// the walk holds the window-list lock only to copy the list, so what they do next (variable
// records, which take that lock again) never nests inside it.
#include "runtime/KRT_Engine.h"

#include "output/KRT_RenderViewport.h"

std::vector<KRT_PlayablePlace> KRT_Engine::GetPlacesOfPlayableObject(
    const std::shared_ptr<KRT_IPlayableObject>& object) {
    std::vector<KRT_PlayablePlace> places;
    if (!object)
        return places;
    KRT_RenderWindowList windows;
    {
        KRT_LockGuard guard(m_windowListLock);
        windows = m_renderWindows;
    }
    for (const auto& window : windows) {
        const int handle = window->GetParentHWND();
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
                if (viewport->GetPlayableObject(layer) == object)
                    places.push_back({handle, viewport->GetStationID(), viewport->GetChannelID()});
            }
        }
    }
    return places;
}
