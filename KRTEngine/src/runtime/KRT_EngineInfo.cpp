// The engine information report: the media, window and playable-object counts, the station
// registry with the scenes each channel shows, and every window's viewports with their scenes.
//
// The controller asks for it from a worker thread (after a failed import, or on a command)
// while the main thread adds and removes windows and rebuilds the registry. So the whole walk
// holds the window-list lock, which also guards the registry, and inside it the engine's usual
// inner locks: the video lock for the media count, each window's viewport-list lock for its
// viewports. Under them it calls out only to leaf locks: the playable-object container's
// count and the objects' scene lists.
#include "runtime/KRT_Engine.h"

#include "output/KRT_RenderViewport.h"
#include "playback/KRT_IPlayableObject.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_Scene.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <vector>

namespace engine_info {

// The scene lines of the viewport's layers: one per entry of the scene list of the object on
// each layer. Channel and viewport lines differ in their indent and in the text between the
// address and the scene's id. The caller holds the viewport's list lock.
void WriteLayerScenes(std::wostringstream& out, const KRT_RenderViewport& viewport,
                      const wchar_t* indent, const wchar_t* beforeId) {
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
        const std::shared_ptr<KRT_IPlayableObject> object = viewport.GetPlayableObject(layer);
        if (!object)
            continue;
        scenes.clear();
        object->GetSceneList(scenes);
        for (const auto& scene : scenes) {
            out << indent << L"Scene(layer " << layer << L") PTR(id) = ";
            if (!scene) {
                out << L"NULL\n";
                continue;
            }
            // The address as a number: a streamed pointer would bring its own "0x".
            out << L"0x" << std::hex << reinterpret_cast<uintptr_t>(scene.get()) << beforeId
                << scene->GetID() << std::dec << L" )\n";
        }
    }
}

} // namespace engine_info

std::wstring KRT_Engine::GetInfo() {
    using engine_info::WriteLayerScenes;
    std::wostringstream out;
    // Plain digits whatever global locale the host set: no grouping, a point for decimals.
    out.imbue(std::locale::classic());
    KRT_LockGuard guard(m_windowListLock);

    size_t mediaCount = 0;
    if (m_pMediaEngine != nullptr) {
        KRT_LockGuard videoGuard(m_videoLock);
        mediaCount = m_pMediaEngine->GetMediaList().size();
    }
    out << L"m_cVideoFrameBufferList(" << mediaCount << L")\n"
        << L"m_pRenderWindowList(" << m_renderWindows.size() << L")\n"
        << L"m_cSceneInstanceList(" << m_playableObjects.GetCount() << L")\n\n";

    for (const auto& station : m_stations) {
        out << L"StationID = " << station->GetStationID() << L'\n';
        for (const auto& channel : station->GetServerChannelList()) {
            out << L"\tChannelID = " << channel->GetChannelID() << L'\n';
            // The first viewport a window still holds, as for the channel's on-air lookups.
            for (const auto& viewport : channel->GetLiveRenderViewports()) {
                KRT_RenderWindow* owner = FindViewportOwnerLocked(viewport.get());
                if (owner == nullptr)
                    continue;
                KRT_LockGuard viewportGuard(owner->GetViewportListLock());
                WriteLayerScenes(out, *viewport, L"\t\t", L"( 0x");
                break;
            }
        }
    }

    out << L"\nRenderWindow Count = " << m_renderWindows.size() << L'\n';
    for (const auto& window : m_renderWindows) {
        out << L"\tRenderWindow ID = " << window->GetRenderWindowID() << L", w = "
            << window->GetWindowWidth() << L", h = " << window->GetWindowHeight() << L'\n';
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            out << L"\t\tRenderViewport ID = " << viewport->GetViewportID() << L"\t[station id = "
                << viewport->GetStationID() << L", channel id = " << viewport->GetChannelID()
                << L", x = " << viewport->GetLeft() << L", y = " << viewport->GetTop() << L", w = "
                << viewport->GetWidth() << L", h = " << viewport->GetHeight() << L", z = "
                << viewport->GetZIndex() << L"] " << (viewport->GetActive() ? L"*** active" : L"")
                << L'\n';
            WriteLayerScenes(out, *viewport, L"\t\t\t", L" ( 0x");
        }
    }
    return out.str();
}
