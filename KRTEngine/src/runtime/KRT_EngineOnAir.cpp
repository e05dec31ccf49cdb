// Take-in, take-out and unload: what the viewports of a station's channel show on each of
// their three layers.
//
// These run on the controller's worker threads while the main thread draws and rebuilds the
// registry, so the registry is read under the window-list lock. That lock is released before
// UpdateAfterSceneChanged and UpdateActiveObject take it again, and before any playback
// operation (an object's Reset) runs.
#include "runtime/KRT_Engine.h"

#include "KRTError.h"
#include "output/KRT_RenderViewport.h"

#include <vector>

namespace engine_on_air {

bool IsLayer(unsigned layer) {
    return layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER;
}

bool Holds(const std::shared_ptr<KRT_IPlayableObject>& held, uint32_t id) {
    return held && held->Id() == id;
}

} // namespace engine_on_air

int KRT_Engine::TakeIn(uint32_t stationId, uint32_t channelId, unsigned layer,
                       const std::shared_ptr<KRT_IPlayableObject>& object) {
    if (!object)
        return TakeOut(stationId, channelId, layer);
    const uint32_t id = object->Id();
    {
        KRT_LockGuard guard(m_windowListLock);
        const KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
        if (channel == nullptr || !engine_on_air::IsLayer(layer)) {
            m_pError->SubmitLog(501, L"Engine", L"<%u,%d,%d>", stationId,
                                static_cast<int>(channelId), static_cast<int>(layer));
            return 0;
        }
        // Claimed before it is shown: an object the clean-up has marked is leaving the
        // container and must not stay on a layer after it is gone. Under the window-list
        // lock nothing recomputes the status between the claim and the layers.
        if (!m_playableObjects.SetActiveUnlessToRemove(object)) {
            m_pError->SubmitLog(501, L"Engine", L"PlayableObject id = %u, %#0.8x", id, id);
            return 0;
        }
        ForEachChannelViewportLocked(*channel, [&](KRT_RenderViewport& viewport) {
            viewport.SetPlayableObject(layer, object);
            // The object keeps the handle and id of the last viewport.
            object->SetHwnd(viewport.GetWindowHandle());
            object->SetViewportId(viewport.GetViewportID());
        });
    }
    m_pError->SubmitLog(500, L"Engine", L"TakeIn OK <%u,%d,%d>, PlayableObjectID %u<%0.8X>",
                        stationId, static_cast<int>(channelId), static_cast<int>(layer), id, id);
    UpdateAfterSceneChanged();
    return 1;
}

int KRT_Engine::TakeIn(uint32_t stationId, uint32_t channelId, unsigned layer, uint32_t id) {
    if (id == 0)
        return TakeOut(stationId, channelId, layer);
    const std::shared_ptr<KRT_IPlayableObject> object = m_playableObjects.GetPlayableObject(id);
    if (!object) {
        m_pError->SubmitLog(501, L"Engine", L"PlayableObject id = %u, %#0.8x", id, id);
        return 0;
    }
    return TakeIn(stationId, channelId, layer, object);
}

int KRT_Engine::TakeOut(uint32_t stationId, uint32_t channelId, unsigned layer) {
    std::vector<std::shared_ptr<KRT_IPlayableObject>> taken;
    {
        KRT_LockGuard guard(m_windowListLock);
        const KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
        if (channel == nullptr || !engine_on_air::IsLayer(layer))
            return 0;
        ForEachChannelViewportLocked(*channel, [&](KRT_RenderViewport& viewport) {
            if (std::shared_ptr<KRT_IPlayableObject> object = viewport.GetPlayableObject(layer)) {
                taken.push_back(std::move(object));
                viewport.SetPlayableObject(layer, nullptr);
            }
        });
    }
    for (const auto& object : taken)
        object->Reset();
    UpdateActiveObject();
    StopVideos();
    return 1;
}

int KRT_Engine::UnloadPlayableObject(uint32_t id) {
    bool found = false;
    {
        KRT_LockGuard guard(m_windowListLock);
        for (const auto& window : m_renderWindows) {
            {
                KRT_LockGuard viewportGuard(window->GetViewportListLock());
                for (const auto& viewport : window->GetRenderViewportList()) {
                    for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER;
                         ++layer) {
                        const std::shared_ptr<KRT_IPlayableObject> object =
                            viewport->GetPlayableObject(layer);
                        if (!engine_on_air::Holds(object, id))
                            continue;
                        object->SetToRemove();
                        viewport->SetPlayableObject(layer, nullptr);
                        found = true;
                    }
                }
            }
            if (engine_on_air::Holds(window->GetPickedObject(), id)) {
                window->SetPickedObject(nullptr);
                window->SetPickedContainer(nullptr);
            }
            if (engine_on_air::Holds(window->GetLastPickedObject(), id)) {
                window->SetLastPickedObject(nullptr);
                window->SetLastPickedContainer(nullptr);
            }
            if (engine_on_air::Holds(window->GetLMouseHoldingObject(), id))
                window->SetLMouseHoldingObject(nullptr);
            if (engine_on_air::Holds(window->GetRMouseHoldingObject(), id))
                window->SetRMouseHoldingObject(nullptr);
            if (!window->GetPickedObject() && !window->GetLastPickedObject()) {
                window->SetLMouseHoldingContainer(nullptr);
                window->SetRMouseHoldingContainer(nullptr);
            }
        }
        // Marked wherever it is: an object loaded but shown nowhere goes at the next clean-up
        // too, instead of waiting for the object limit. Marked under the same lock as the
        // layers are cleared, so a take-in on another thread either sees the mark and refuses
        // or has shown the object before the layers were cleared.
        if (const std::shared_ptr<KRT_IPlayableObject> object =
                m_playableObjects.GetPlayableObject(id)) {
            object->SetToRemove();
            found = true;
        }
    }
    return found ? 1 : 0;
}
