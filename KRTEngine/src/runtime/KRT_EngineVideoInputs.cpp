// The viewports' video inputs: assigning a source URL or an audio level to an input, and
// committing a window's inputs to the media engine (one clip and one video image for each
// URL that no record plays yet).
//
// Inputs are read and written under their window's viewport-list lock, so a page assigning
// an input never races the commit thread reading it. Wherever both are held, the video lock
// comes first and the viewport-list lock inside it, as in the media walks.
#include "runtime/KRT_Engine.h"

#include "anim/KRT_Clip.h"
#include "math/Hash.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_ServerChannel.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Image.h"

#include <algorithm>
#include <memory>

void KRT_Engine::SetViewportVideoInput(uint32_t stationId, uint32_t channelId, uint32_t input,
                                       const std::wstring& url) {
    KRT_LockGuard guard(m_windowListLock);
    const KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
    if (channel == nullptr)
        return;
    std::vector<const KRT_RenderViewport*> shown;
    for (const auto& weak : channel->GetRenderViewportList())
        if (const std::shared_ptr<KRT_RenderViewport> viewport = weak.lock())
            shown.push_back(viewport.get());
    for (const auto& window : m_renderWindows) {
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList())
            if (std::find(shown.begin(), shown.end(), viewport.get()) != shown.end())
                viewport->SetVideoInput(input, url);
    }
}

int KRT_Engine::SetViewportVideoInput(int windowHandle, uint32_t viewportId, uint32_t input,
                                      const std::wstring& url) {
    KRT_LockGuard guard(m_windowListLock);
    const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(windowHandle);
    if (!window)
        return 0;
    KRT_LockGuard viewportGuard(window->GetViewportListLock());
    const std::shared_ptr<KRT_RenderViewport> viewport = window->GetViewportByID(viewportId);
    // An input past the last one comes from the page: refused, not a crash.
    return viewport && viewport->SetVideoInput(input, url) ? 1 : 0;
}

void KRT_Engine::RegisterVideoClip(const std::wstring& url, bool fromInput, int volume) {
    Hash hash;
    const int clientId = static_cast<int>(hash.AddText(url));
    auto image = std::make_shared<KRT_Image>();
    image->SetVideo(true);
    image->SetVideoSourceNumber(0);
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetIsVideo(true);
    clip->SetStatusHasAudio(true);
    clip->SetVideoDeviceFormat(1);
    clip->SetAudioDeviceFormat(1);
    clip->SetClipName(url);
    clip->SetClipInPosition(0);
    clip->SetClipOutPosition(0);
    clip->SetClipDuration(0);
    clip->SetLoop(!fromInput);
    clip->SetVideoSourceNumber(0);
    clip->SetNeedToGetNewURL(true);
    clip->SetClientID(clientId);
    clip->SetAutoPlay(false);
    if (fromInput) {
        clip->SetVolume(volume);
        clip->SetMediaRequest(true);
    }
    m_pMediaEngine->AddClip(clip, image, true, true);
    m_pMediaEngine->Cmd_Load(clip, -1.0f, -1.0f);
    m_pMediaEngine->Cmd_SetVolume(clip, -10000);
}

int KRT_Engine::CommitViewportVideoChanges(int windowHandle) {
    KRT_LockGuard loadingGuard(m_sceneLoadingLock);
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(windowHandle);
    if (window && m_pMediaEngine != nullptr) {
        KRT_LockGuard videoGuard(m_videoLock);
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            for (unsigned input = 0; input < KRT_RenderViewport::KRT_MAX_VIEWPORTVIDEO; ++input) {
                const std::wstring url = viewport->GetVideoInput(input);
                if (url.empty())
                    continue;
                const int level = viewport->GetAudioLevel(input);
                const KRT_MediaStruct* media = GetMediaByClipName(url);
                if (media == nullptr)
                    RegisterVideoClip(url, true, level);
                else if (media->m_spClip)
                    media->m_spClip->SetVolume(std::max(media->m_spClip->GetVolume(), level));
            }
        }
    }
    RemoveUnusedStreams();
    StartVideos();
    StopVideos();
    return 1;
}

int KRT_Engine::SetViewportAudioLevel(int windowHandle, uint32_t viewportId, uint32_t input,
                                      int level) {
    std::wstring url;
    {
        KRT_LockGuard guard(m_windowListLock);
        const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(windowHandle);
        if (!window)
            return 0;
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        const std::shared_ptr<KRT_RenderViewport> viewport = window->GetViewportByID(viewportId);
        if (!viewport || !viewport->SetAudioLevel(input, level))
            return 0;
        url = viewport->GetVideoInput(input);
    }
    // An input without a source has no record.
    if (url.empty() || m_pMediaEngine == nullptr)
        return 0;
    KRT_LockGuard videoGuard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    if (media == nullptr)
        return 0;
    if (media->m_spClip) {
        media->m_spClip->SetVolume(level);
        m_pMediaEngine->Cmd_SetVolume(media->m_spClip, level);
    }
    return 1;
}
