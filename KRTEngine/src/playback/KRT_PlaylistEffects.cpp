/*
 * Carries out the outside calls a playlist collected while it was locked. Fetches go first, then
 * shows, video inputs and finally frame updates, so an item newly put on a track is positioned
 * before it is advanced. The caller must have released the playlist lock, since failures are
 * reported back into the playlist.
 */
#include "KRT_PlaylistEffects.h"

#include "output/KRT_IdGenerator.h"
#include "playback/KRT_Playlist.h"
#include "runtime/KRT_IControllerCommands.h"
#include "runtime/KRT_IViewportVideoInputs.h"

void KRT_PlaylistEffects::Run(KRT_Playlist& playlist) {
    if (!m_vecFetches.empty()) {
        // Pipe 0 of the playlist's window, made engine-wide.
        const uint32_t pipeId = KRT_IdGenerator::GenerateInternalId(m_iWindowHandle, 0);
        KRT_IControllerCommands* controller = KRT_IControllerCommands::Get();
        for (const Fetch& fetch : m_vecFetches) {
            // Stays 0 without a controller, so the fetch takes the same failure path as a refused
            // one.
            int queued = 0;
            if (controller != nullptr && fetch.m_eType == PL_OBJECT_SCENE) {
                queued = controller->ExecuteLoadSceneCommand(
                    pipeId, m_uiStationId, m_iWindowHandle, fetch.m_strUrl, fetch.m_uiLocationId,
                    fetch.m_uiPlayableObjectId, m_uiPlaylistId);
            } else if (controller != nullptr) {
                queued = controller->ExecuteLoadVideoCommand(pipeId, m_uiStationId, m_iWindowHandle,
                                                             fetch.m_strUrl, m_uiPlaylistId);
            }
            // Only 1 counts as queued. Scenes are then reported by object id and videos by URL,
            // matching what each command was given.
            if (queued == 1)
                continue;
            if (fetch.m_eType == PL_OBJECT_SCENE)
                playlist.ReportFailLoadScene(fetch.m_uiPlayableObjectId);
            else
                playlist.ReportFailLoadVideo(fetch.m_strUrl);
        }
    }
    for (const ItemShow& show : m_vecShows) {
        // Show sets the item's time; Continue follows only for items entered during playback, so a
        // seek leaves them positioned without starting them.
        show.m_spItem->Show(show.m_fTime);
        if (show.m_bContinue)
            show.m_spItem->Continue();
    }
    if (!m_vecVideoInputs.empty()) {
        // Without a video input service the inputs are skipped, and the updates below still run.
        if (KRT_IViewportVideoInputs* inputs = KRT_IViewportVideoInputs::Get()) {
            for (const VideoInput& input : m_vecVideoInputs) {
                inputs->SetViewportVideoInput(m_iWindowHandle, m_uiViewportId, input.m_uiInput,
                                              input.m_strUrl);
                inputs->CommitViewportVideoChanges(m_iWindowHandle);
            }
        }
    }
    for (const std::shared_ptr<KRT_IPlayableObject>& item : m_vecUpdates)
        item->Update(m_fFrameTime);
}
