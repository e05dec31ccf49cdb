// Queries and transport commands that name a video by its URL (the clip name of its media
// record), the decoder command of a viewport input, and the playlist's video operations.
//
// Each of them reads the record under the video lock: the commit thread's release of unused
// streams, the clean-up's release of a scene's clips and the media engine's delete threads
// free records, and a lookup must not hand out one that is going.
#include "runtime/KRT_Engine.h"

#include "anim/KRT_Clip.h"
#include "output/KRT_RenderViewport.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"

namespace engine_video_queries {

const wchar_t* const kNoVideo = L"novideo";

} // namespace engine_video_queries

int64_t KRT_Engine::GetVideoCurrentPosition(const std::wstring& url) const {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    return media != nullptr && media->m_spClip ? m_pMediaEngine->GetCurrentPosition(media->m_spClip)
                                               : -1;
}

int64_t KRT_Engine::GetVideoDuration(const std::wstring& url) const {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    return media != nullptr && media->m_spClip ? m_pMediaEngine->GetDuration(media->m_spClip) : -1;
}

bool KRT_Engine::IsVideoPlaying(const std::wstring& url) {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    return media != nullptr && media->m_spClip && m_pMediaEngine->Query_IsPlaying(media->m_spClip);
}

void KRT_Engine::SeekVideo(const std::wstring& url, int64_t position) {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    if (media == nullptr || !media->m_spClip)
        return;
    // Only the low 32 bits travel to the media engine.
    m_pMediaEngine->Cmd_Seek(media->m_spClip,
                             static_cast<int>(static_cast<uint32_t>(position & 0xFFFFFFFF)));
    m_pMediaEngine->Cmd_Play(media->m_spClip);
    media->m_spClip->SetIsUsedByScenes(true);
}

void KRT_Engine::PauseVideo(const std::wstring& url) {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    if (media != nullptr && media->m_spClip && m_pMediaEngine->Query_IsPlaying(media->m_spClip))
        m_pMediaEngine->Cmd_Pause(media->m_spClip);
}

void KRT_Engine::PlayVideo(const std::wstring& url) {
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    if (media != nullptr && media->m_spClip && !m_pMediaEngine->Query_IsPlaying(media->m_spClip))
        m_pMediaEngine->Cmd_Play(media->m_spClip);
}

std::wstring KRT_Engine::VideoDecoderCommand(int windowHandle, uint32_t viewportId, uint32_t input,
                                             const std::wstring& command) {
    // The input index comes from the page: one past the last input names none.
    if (input >= KRT_RenderViewport::KRT_MAX_VIEWPORTVIDEO)
        return engine_video_queries::kNoVideo;
    std::wstring url;
    {
        KRT_LockGuard guard(m_windowListLock);
        const std::shared_ptr<KRT_RenderWindow> window = FindWindowLocked(windowHandle);
        if (!window)
            return engine_video_queries::kNoVideo;
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        const std::shared_ptr<KRT_RenderViewport> viewport = window->GetViewportByID(viewportId);
        if (!viewport)
            return engine_video_queries::kNoVideo;
        url = viewport->GetVideoInput(input);
    }
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = url.empty() ? nullptr : GetMediaByClipName(url);
    // A record whose decoder is gone has nothing to answer with.
    if (media == nullptr || media->m_pDecoder == nullptr)
        return engine_video_queries::kNoVideo;
    return std::wstring(media->m_pDecoder->Command(command));
}

void KRT_Engine::PlaylistLoadVideo(const std::wstring& url) {
    KRT_LockGuard loadingGuard(m_sceneLoadingLock);
    if (m_pMediaEngine == nullptr)
        return;
    KRT_LockGuard guard(m_videoLock);
    if (GetMediaByClipName(url) == nullptr)
        RegisterVideoClip(url, false, 0);
}

void KRT_Engine::PlaylistUnloadVideo(const std::wstring& url) {
    KRT_LockGuard loadingGuard(m_sceneLoadingLock);
    KRT_LockGuard guard(m_videoLock);
    const KRT_MediaStruct* media = GetMediaByClipName(url);
    if (media != nullptr && media->m_spClip)
        m_pMediaEngine->ReleaseClip(media->m_spClip);
}

void KRT_Engine::PlaylistSeekVideo(const std::wstring& url, int64_t position) {
    SeekVideo(url, position);
}

// A decoder asks from its own thread. It must not hold its pool's lock here: the frame loop
// holds the video lock while it takes that pool lock.
float KRT_Engine::GetMediaCurrentTime(const KRT_IDecoderPlugin* decoder) {
    KRT_Engine& engine = Instance();
    KRT_LockGuard guard(engine.m_videoLock);
    const KRT_MediaStruct* media = engine.GetMediaByDecoder(decoder);
    return media != nullptr ? media->m_fMasterTime.load() : 0.0f;
}
