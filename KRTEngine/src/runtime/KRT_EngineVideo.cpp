// The engine's side of the media records: whether a record is shown, starting and pausing
// media by visibility, releasing media nothing shows and the media of released scenes, and
// the video call-backs (the streaming indicator, video status and decoder metadata records).
//
// Walks over the windows hold the window-list lock, the video lock inside it and each
// window's viewport-list lock inside that. Every read of a media record, and every release
// of one, holds the video lock.
#include "runtime/KRT_Engine.h"

#include "KRTError.h"
#include "anim/KRT_Clip.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_ISceneInstance.h"
#include "runtime/KRT_CallbackRecord.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"

#include <vector>

namespace engine_video {

// Two clips are the same media when their client ids are equal.
bool SameMedia(const KRT_MediaStruct& media, const std::shared_ptr<KRT_Clip>& clip) {
    // Going by id lets separate clip objects stand for one record. A missing clip on either side
    // matches nothing.
    return clip && media.m_spClip && clip->GetClientID() == media.m_spClip->GetClientID();
}

// The video source number of a live input, or -1 for an image that shows none.
int LiveInput(const std::shared_ptr<KRT_Image>& image) {
    if (!image)
        return -1;
    const int n = image->GetVideoSourceNumber();
    // The result is used as an index into a viewport's video inputs, so a number of
    // KRT_MAX_VIEWPORTVIDEO or more counts as no live input, just like a negative one.
    return n >= 0 && n < static_cast<int>(KRT_RenderViewport::KRT_MAX_VIEWPORTVIDEO) ? n : -1;
}

// Releases the video and audio clips of container, its siblings and their children.
void ReleaseContainerClips(KRT_IMediaEngine& mediaEngine,
                           const std::shared_ptr<KRT_Container>& container) {
    // Siblings are walked by the loop and children by recursion, so the depth of calls follows
    // only the nesting. No lock is taken and no test is made whether something else still shows a
    // clip; the callers hold the video lock for the whole walk.
    for (const KRT_Container* node = container.get(); node != nullptr; node = node->GetNext().get()) {
        if (node->GetVideoClip())
            mediaEngine.ReleaseClip(node->GetVideoClip());
        if (node->GetAudioClip())
            mediaEngine.ReleaseClip(node->GetAudioClip());
        ReleaseContainerClips(mediaEngine, node->GetChild());
    }
}

} // namespace engine_video

// ---- lookups ----

KRT_MediaStruct* KRT_Engine::GetMediaByClipName(const std::wstring& name) const {
    // The result points at the media engine's own record and no lock is taken here, so the caller
    // must hold the video lock until it has finished with the record. The first record with that
    // clip name wins.
    if (m_pMediaEngine == nullptr)
        return nullptr;
    for (const auto& [clip, media] : m_pMediaEngine->GetMediaList())
        if (media != nullptr && media->m_spClip && media->m_spClip->GetClipName() == name)
            return media;
    return nullptr;
}

KRT_MediaStruct* KRT_Engine::GetMediaByDecoder(const KRT_IDecoderPlugin* decoder) const {
    // A null decoder is turned away first, as it would otherwise match any record that has no
    // decoder.
    if (decoder == nullptr || m_pMediaEngine == nullptr)
        return nullptr;
    for (const auto& [clip, media] : m_pMediaEngine->GetMediaList())
        if (media != nullptr && media->m_pDecoder == decoder)
            return media;
    return nullptr;
}

// ---- in-use tests ----

bool KRT_Engine::IsMediaInUse(const KRT_MediaStruct& media, bool checkInputs, bool activeOnly) {
    // For callers that do not hold the window-list lock yet; the walks below that already hold it
    // call the Locked form directly.
    KRT_LockGuard guard(m_windowListLock);
    return IsMediaInUseLocked(media, checkInputs, activeOnly);
}

// Looks through the viewports of the listed windows. With checkInputs, a viewport input that names
// the clip is enough, even if no scene draws it; with activeOnly, inactive viewports are passed
// over. The caller holds the window-list lock, and the video lock as well, because the scene tests
// look up other media records.
bool KRT_Engine::IsMediaInUseLocked(const KRT_MediaStruct& media, bool checkInputs,
                                    bool activeOnly) {
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    for (const auto& window : m_renderWindows) {
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            if (activeOnly && !viewport->GetActive())
                continue;
            if (checkInputs && media.m_spClip) {
                for (unsigned input = 0; input < KRT_RenderViewport::KRT_MAX_VIEWPORTVIDEO; ++input)
                    if (viewport->GetVideoInput(input) == media.m_spClip->GetClipName())
                        return true;
            }
            for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
                const std::shared_ptr<KRT_IPlayableObject> object = viewport->GetPlayableObject(layer);
                if (!object)
                    continue;
                // One vector serves all layers, and is emptied each time so that only this
                // object's scenes are tested.
                scenes.clear();
                object->GetSceneList(scenes);
                for (const auto& scene : scenes)
                    if (IsMediaInUse(media, viewport.get(), scene))
                        return true;
            }
        }
    }
    return false;
}

// Tests the scene's containers first, then the texture image of each DVE slot. A live input is
// followed through the viewport: an image with source number 2 leads to the clip name in the
// viewport's input 2, from there to the record of that name, and its client id is compared with
// that of media.
bool KRT_Engine::IsMediaInUse(const KRT_MediaStruct& media, const KRT_RenderViewport* viewport,
                              const std::shared_ptr<KRT_Scene>& scene) const {
    if (!scene)
        return false;
    if (IsMediaInUse(media, viewport, scene->GetContainer()))
        return true;
    for (unsigned slot = 0; slot < KRT_MAX_DVE; ++slot) {
        const std::shared_ptr<KRT_DVEContainer> layer = scene->GetDVEContainer(slot);
        const std::shared_ptr<KRT_Texture> texture = layer ? layer->GetTexture() : nullptr;
        const std::shared_ptr<KRT_Image> image = texture ? texture->GetImage() : nullptr;
        if (!image)
            continue;
        const int input = engine_video::LiveInput(image);
        if (input >= 0) {
            // A source number means something only together with a viewport's inputs, so without a
            // viewport the slot decides nothing.
            if (viewport == nullptr)
                continue;
            const KRT_MediaStruct* shown = GetMediaByClipName(viewport->GetVideoInput(input));
            if (shown != nullptr && engine_video::SameMedia(media, shown->m_spClip))
                return true;
        } else if (image == media.m_spImage) {
            // An image without a live input counts only if it is the very image object the record
            // holds.
            return true;
        }
    }
    return false;
}

bool KRT_Engine::IsMediaInUse(const KRT_MediaStruct& media, const KRT_RenderViewport* viewport,
                              const std::shared_ptr<KRT_Container>& container) const {
    for (const KRT_Container* node = container.get(); node != nullptr; node = node->GetNext().get()) {
        // The audio clip is compared only when the container has no video clip.
        if (engine_video::SameMedia(media, node->GetVideoClip() ? node->GetVideoClip()
                                                                : node->GetAudioClip()))
            return true;
        for (int t = 0; t < node->GetTextureCount(); ++t) {
            const std::shared_ptr<KRT_Texture>& texture = node->GetTexture(t);
            const int input = engine_video::LiveInput(texture ? texture->GetImage() : nullptr);
            // Only live inputs are followed here; a texture with any other image is passed over,
            // whereas the DVE slots above also compare the image itself.
            if (input < 0 || viewport == nullptr)
                continue;
            const KRT_MediaStruct* shown = GetMediaByClipName(viewport->GetVideoInput(input));
            if (shown != nullptr && engine_video::SameMedia(media, shown->m_spClip))
                return true;
        }
        // GetNext covers the siblings on this level, this call the level below.
        if (IsMediaInUse(media, viewport, node->GetChild()))
            return true;
    }
    return false;
}

// Without a viewport there are no inputs to follow, so this form looks only at the video clips in
// the scene's containers, not at textures or DVE slots.
bool KRT_Engine::IsMediaInUse(const KRT_MediaStruct& media, std::shared_ptr<KRT_Scene> scene) const {
    return scene && IsMediaInUse(media, scene->GetContainer());
}

bool KRT_Engine::IsMediaInUse(const KRT_MediaStruct& media,
                              const std::shared_ptr<KRT_Container>& container) const {
    for (const KRT_Container* node = container.get(); node != nullptr; node = node->GetNext().get()) {
        if (engine_video::SameMedia(media, node->GetVideoClip()))
            return true;
        if (IsMediaInUse(media, node->GetChild()))
            return true;
    }
    return false;
}

// ---- releasing media ----

void KRT_Engine::RemoveAllVideosInContainer(const std::shared_ptr<KRT_Container>& container) {
    if (m_pMediaEngine == nullptr)
        return;
    // Taken once around the whole recursion, since ReleaseContainerClips takes no lock itself.
    KRT_LockGuard videoGuard(m_videoLock);
    engine_video::ReleaseContainerClips(*m_pMediaEngine, container);
}

void KRT_Engine::RemoveAllVideosInScene(const std::shared_ptr<KRT_Scene>& scene) {
    if (!scene || m_pMediaEngine == nullptr)
        return;
    // A release frees the record the renderer and the queries read under this lock.
    KRT_LockGuard videoGuard(m_videoLock);
    engine_video::ReleaseContainerClips(*m_pMediaEngine, scene->GetContainer());
    for (unsigned slot = 0; slot < KRT_MAX_DVE; ++slot) {
        const std::shared_ptr<KRT_DVEContainer> layer = scene->GetDVEContainer(slot);
        // A layer showing a still picture, or whose clips did not load, has no clip.
        const std::shared_ptr<KRT_Clip> clip =
            layer && layer->GetNumClip() > 0 ? layer->GetClipAt(0) : nullptr;
        // Only the first clip of a DVE layer is released, and one without a name is left alone.
        if (clip && !clip->GetClipName().empty())
            m_pMediaEngine->ReleaseClip(clip);
    }
}

// Releases media one at a time until a full pass finds none unused. With three unused entries
// there are four rounds: three release one each, and the fourth finds nothing and returns.
void KRT_Engine::RemoveUnusedStreams() {
    if (m_pMediaEngine == nullptr)
        return;
    KRT_LockGuard guard(m_windowListLock);
    KRT_LockGuard videoGuard(m_videoLock);
    auto& list = m_pMediaEngine->GetMediaList();
    // Each release takes one entry out; a media engine that keeps it must not hold us here.
    for (size_t rounds = list.size() + 1; rounds > 0; --rounds) {
        bool released = false;
        for (const auto& [clip, media] : list) {
            // A clip that is merely assigned to a viewport input is kept, and inactive viewports
            // count too, so hiding a viewport does not cost it its media.
            if (media != nullptr && !IsMediaInUseLocked(*media, true, false)) {
                m_pMediaEngine->ReleaseClip(clip);
                released = true;
                // The release may have changed the list being walked, so the walk ends here and
                // the next round starts again from the front.
                break;
            }
        }
        if (!released)
            return;
    }
}

// ---- starting and pausing by visibility ----

void KRT_Engine::StopVideos() {
    KRT_LockGuard guard(m_windowListLock);
    StopVideosLocked();
}

void KRT_Engine::StartVideos() {
    KRT_LockGuard guard(m_windowListLock);
    StartVideosLocked();
}

// Media that has become visible is started before hidden media is paused. Each step takes the
// window-list lock for itself, so the windows may change between the two.
void KRT_Engine::UpdateActiveVideo() {
    StartVideos();
    StopVideos();
}

// Two rules apply. Media with a live-input image is paused as soon as no active viewport shows it;
// other media keeps playing while any viewport, active or not, shows it. The caller holds the
// window-list lock, and the video lock is taken inside it.
void KRT_Engine::StopVideosLocked() {
    if (m_pMediaEngine == nullptr)
        return;
    KRT_LockGuard videoGuard(m_videoLock);
    for (const auto& [clip, media] : m_pMediaEngine->GetMediaList()) {
        if (media == nullptr)
            continue;
        if (engine_video::LiveInput(media->m_spImage) >= 0 &&
            !IsMediaInUseLocked(*media, false, true)) {
            if (m_pMediaEngine->Query_IsPlaying(clip))
                m_pMediaEngine->Cmd_Pause(clip);
            clip->SetIsUsedByScenes(true);
        }
        if (!IsMediaInUseLocked(*media, false, false) && m_pMediaEngine->Query_IsPlaying(clip))
            m_pMediaEngine->Cmd_Pause(clip);
    }
}

// Starts only media with a live-input image, and only if an active viewport shows it. This is the
// exact opposite of the first pause test in StopVideosLocked, so with unchanged windows the two
// never undo each other's work.
void KRT_Engine::StartVideosLocked() {
    if (m_pMediaEngine == nullptr)
        return;
    KRT_LockGuard videoGuard(m_videoLock);
    for (const auto& [clip, media] : m_pMediaEngine->GetMediaList()) {
        if (media == nullptr || engine_video::LiveInput(media->m_spImage) < 0 ||
            !IsMediaInUseLocked(*media, false, true))
            continue;
        if (!m_pMediaEngine->Query_IsPlaying(clip))
            m_pMediaEngine->Cmd_Play(clip);
        clip->SetIsUsedByScenes(true);
    }
}

// ---- call-backs ----

void KRT_Engine::VideoStatusCB(int, KRT_VIDEO_STATUS status, uint32_t stationId, int windowHandle) {
    // Only the begin and end of streaming are handled, and at least one of station and window must
    // be given.
    if ((stationId == 0 && windowHandle == 0) ||
        (status != VIDEO_STATUS_STREAMING_BEGIN && status != VIDEO_STATUS_STREAMING_END))
        return;
    KRT_RenderWindowList windows;
    // A window handle takes precedence over the station id. Either way the windows are held by
    // shared pointers, which keep them alive through the loop below.
    if (windowHandle != 0) {
        if (std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(windowHandle))
            windows.push_back(std::move(window));
    } else {
        windows = GetRenderWindowListByStation(stationId);
    }
    // No engine lock is held while the indicator plays.
    for (const auto& window : windows) {
        const std::shared_ptr<KRT_IPlayableObject> object = window->GetStreamingObject();
        const std::shared_ptr<KRT_ISceneInstance> indicator =
            object ? object->AsSceneInstance() : nullptr;
        if (!indicator)
            continue;
        const std::wstring inOut = window->GetStreamingInOutDirectorName();
        const std::wstring progress = window->GetStreamingProgressDirectorName();
        const bool begin = status == VIDEO_STATUS_STREAMING_BEGIN;
        // One director serves both ways: it runs forwards when streaming begins and backwards when
        // it ends. The direction has to be set before Continue, which goes on from the present
        // position instead of starting over. The progress director runs only between begin and
        // end.
        indicator->SetReverse(inOut, !begin);
        indicator->Continue(inOut);
        if (begin)
            indicator->Start(progress);
        else
            indicator->Stop(progress);
    }
}

void KRT_Engine::PostVideoStatus(const std::shared_ptr<KRT_Clip>& clip, const std::wstring& url,
                                 const std::wstring& status) {
    // With no windows, nothing is logged or kept. The count is atomic, so no window lock is needed
    // to read it.
    if (m_uiWindowCount.load() == 0)
        return;
    const std::wstring record = KRT_CallbackRecord()
                                    .Add("PlayableID", clip ? clip->GetParentPlayableID() : 0u)
                                    .Add("VideoURL", url)
                                    .Add("VideoStatus", status)
                                    .Text();
    // The record is passed as an argument, not as the format, so a percent sign in the URL is not
    // taken for a format code.
    m_pError->SubmitLog(1, L"Engine", L"VideoStatus History -> %s", record.c_str());
    m_pHistory->push_log(EngineHistory::HISTORY_VIDEO_STATUS, record);
}

// Finds the clip name behind the decoder, then reports the data to each listed window that has a
// viewport with that clip among its inputs.
void KRT_Engine::FireDecoderMetadata(const KRT_IDecoderPlugin* decoder, const char* data) {
    if (data == nullptr || m_pMediaEngine == nullptr)
        return;
    // The name is fetched in a block of its own so that the video lock is gone before the
    // window-list lock is taken. The other walks take the window-list lock first; nesting the two
    // the other way round here could deadlock.
    std::wstring name;
    {
        // The record may be released while the windows are walked: only its name is kept.
        KRT_LockGuard videoGuard(m_videoLock);
        const KRT_MediaStruct* media = GetMediaByDecoder(decoder);
        if (media == nullptr || !media->m_spClip)
            return;
        name = media->m_spClip->GetClipName();
    }
    // An empty name would match every input without a source.
    if (name.empty())
        return;
    std::wstring text;
    // Each byte becomes one wide character, with no decoding: the two UTF-8 bytes C3 A9 give two
    // characters. The cast to unsigned char keeps a byte such as E9 at 00E9 where char is signed,
    // instead of extending its sign.
    for (const char* c = data; *c != '\0'; ++c)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    KRT_LockGuard guard(m_windowListLock);
    for (const auto& window : m_renderWindows) {
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            const int input = viewport->HasVideo(name);
            if (input < 0)
                continue;
            const std::wstring record = KRT_CallbackRecord()
                                            .Add("ViewportID", viewport->GetViewportID())
                                            .Add("VideoNumber", static_cast<int32_t>(input))
                                            .Add("URL", name)
                                            .Add("Data", text)
                                            .Text();
            m_pError->SubmitLog(1, L"Engine", L"DecoderMataData History -> %s", record.c_str());
            // The record goes into the history before the message is posted, so a receiver that
            // reacts at once can already find it.
            m_pHistory->push_log(EngineHistory::HISTORY_DECODER_METADATA, record,
                                 window->GetParentHWND());
            PostMessageEvent(window->GetParentHWND(), L"WM_KRT_DECODER_METADATA");
            // One record and one message per window: later viewports of this window with the same
            // clip are not reported.
            break;
        }
    }
}
