// The frame loop: Run and its stages (update, render, timing, clean-up), the passes over the
// playable objects, the rule that removes one inactive object per frame once their number
// reaches the maximum, and the test of whether an object is on a viewport.
//
// The passes are applied by the container to a copy of its entries taken under its lock, so
// no lock is held while an object updates: an update may come back into the engine (a scene
// change, a timeline trigger) and take the window-list lock.
#include "runtime/KRT_Engine.h"

#include "math/KRTTimer.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_Particle.h"
#include "render/KRT_RenderEngine.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_Scene.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace frame_loop {

double WallClock() {
    KRTTimer timer;
    return static_cast<double>(timer.dtime());
}

// Load stamps are milliseconds that wrap in 32 bits: a was loaded before b when the distance
// from b back to a is shorter than half the range.
bool LoadedBefore(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

} // namespace frame_loop

// Copies the due video frames of the scene's media into their images; an object whose
// frames changed recomputes the scaling of its video textures.
struct KRT_Engine::_UpdateVideoFrameBufferEachScene {
    KRT_RenderEngine* m_pRenderEngine;
    KRT_IPlayableObject* m_pObject;

    KRT_Lock& m_videoLock;

    void operator()(const std::shared_ptr<KRT_Scene>& scene) const {
        bool changed = false;
        {
            // The pass reads records that a commit or a scene release may free.
            KRT_LockGuard guard(m_videoLock);
            changed = m_pRenderEngine->UpdateVideoFrameBuffer(scene);
        }
        if (changed)
            m_pObject->ResetTextureAutoScaleForVideoImages();
    }
};

// Advances every object on air and picks the inactive object loaded longest ago.
struct KRT_Engine::_UpdatePlayableObject {
    _UpdatePlayableObject(KRT_Engine* engine, float frameTime, bool overLimit)
        : m_pEngine(engine), m_fFrameTime(frameTime), m_bOverLimit(overLimit) {}

    KRT_Engine* m_pEngine;
    float m_fFrameTime;
    bool m_bOverLimit;
    std::shared_ptr<KRT_IPlayableObject> m_spCandidate;
    uint32_t m_uiCandidateStamp = 0;
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;

    void operator()(uint32_t, const std::shared_ptr<KRT_IPlayableObject>& object) {
        if (object->Status() == KRT_PLAYABLE_ACTIVE) {
            if (object->Update(m_fFrameTime) == KRT_PlaybackResult::DONE_SCENE_CHANGED)
                m_pEngine->UpdateAfterSceneChanged();
            m_scenes.clear();
            object->GetSceneList(m_scenes);
            const _UpdateVideoFrameBufferEachScene video{m_pEngine->m_pRenderEngine.get(),
                                                         object.get(), m_pEngine->m_videoLock};
            for (const auto& scene : m_scenes)
                if (scene)
                    video(scene);
        }
        if (m_bOverLimit && object->Status() == KRT_PLAYABLE_INACTIVE) {
            // On equal stamps the first in id order stays the candidate.
            if (!m_spCandidate || frame_loop::LoadedBefore(object->StampTime(), m_uiCandidateStamp)) {
                m_spCandidate = object;
                m_uiCandidateStamp = object->StampTime();
            }
        }
    }
};

// Gives back the graphic resources and media of one scene.
struct KRT_Engine::_ReleaseSceneResource {
    KRT_Engine* m_pEngine;

    void operator()(const std::shared_ptr<KRT_Scene>& scene) const {
        m_pEngine->ReleaseSceneGraphicResource(scene);
        m_pEngine->RemoveAllVideosInScene(scene);
    }
};

// Releases the scenes of one object.
struct KRT_Engine::_ReleasePlayableObject {
    explicit _ReleasePlayableObject(KRT_Engine* engine) : m_pEngine(engine) {}

    KRT_Engine* m_pEngine;
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;

    void operator()(uint32_t, const std::shared_ptr<KRT_IPlayableObject>& object) {
        m_scenes.clear();
        object->GetSceneList(m_scenes);
        const _ReleaseSceneResource release{m_pEngine};
        for (const auto& scene : m_scenes)
            release(scene);
    }
};

// Releases the scenes of every object marked for removal and counts them.
struct KRT_Engine::_CleanUpPlayableObject {
    explicit _CleanUpPlayableObject(KRT_Engine* engine) : m_release(engine) {}

    std::vector<std::shared_ptr<KRT_IPlayableObject>> m_released;
    _ReleasePlayableObject m_release;

    void operator()(uint32_t id, const std::shared_ptr<KRT_IPlayableObject>& object) {
        if (object->Status() != KRT_PLAYABLE_TO_REMOVE)
            return;
        m_release(id, object);
        m_released.push_back(object);
    }
};

// On air when some viewport shows the object; the caller holds the window-list lock.
struct KRT_Engine::_UpdateActiveObject {
    KRT_Engine* m_pEngine;

    void operator()(uint32_t, const std::shared_ptr<KRT_IPlayableObject>& object) const {
        if (object->Status() == KRT_PLAYABLE_TO_REMOVE)
            return;
        object->SetStatusUnlessToRemove(m_pEngine->IsPlayableObjectInUseLocked(object)
                                            ? KRT_PLAYABLE_ACTIVE
                                            : KRT_PLAYABLE_INACTIVE);
    }
};

double KRT_Engine::FrameClockNow() const {
    return m_frameClock ? m_frameClock() : frame_loop::WallClock();
}

void KRT_Engine::RestartFrameTiming() {
    m_fFrameTime.store(0.0f);
    KRT_Particle::SetLastFrameTime(0.0f);
    m_dPreviousFrameTime = FrameClockNow();
}

int KRT_Engine::Run(int handle, int renderOnly) {
    // Frames need the render engine: nothing runs before Init or after Release.
    if (!m_pRenderEngine)
        return 0;
    if (m_fFrameTime.load() == -1.0f)
        RestartFrameTiming();
    // A full frame begins a page frame: the update of every object on air and then the
    // drawing of every view, each view in its own call, until the next full frame. Each
    // scene's work in it is measured from here (its update, scripts, drawing in every view).
    // The draws before the first full frame are the first page frame's.
    if (renderOnly == 0 || !KRT_FrameTime::Started()) {
        // The page frame that ends lasted this long on the frame clock (the real clock, or
        // the host's virtual one): what scenes sitting it out have paid back.
        const double began = FrameClockNow();
        const double lasted = m_dPageFrameBegan < 0.0 ? 0.0 : began - m_dPageFrameBegan;
        m_dPageFrameBegan = began;
        ++m_uiPageFrame;
        KRT_FrameTime::StartFrame(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(lasted, 0.0))));
    }
    // The indicators of downloads reported since the last frame play here, on the main
    // thread, before the objects advance.
    ApplyDownloadReports();
    if (renderOnly == 0) {
        m_dPlayedTime.store(m_dPlayedTime.load() + m_fFrameTime.load());
        Run_Update();
    }
    Run_Render(handle, renderOnly != 0);
    if (renderOnly != 0)
        return 1;

    // Measured at the end of the frame: the next update advances by the time from the end
    // of the previous full frame to the end of this one.
    const double end = FrameClockNow();
    m_dLastFrameLength = end - m_dPreviousFrameTime;
    m_fFrameTime.store(static_cast<float>(m_dLastFrameLength));
    // The particle simulation steps by the engine's last frame time.
    KRT_Particle::SetLastFrameTime(m_fFrameTime.load());
    m_dPreviousFrameTime = end;

    m_fAccTime += m_fFrameTime.load();
    m_fFrameCounter += 1.0f;
    if (m_fAccTime > 1.0f) {
        m_uiFramesPerSecond.store(static_cast<unsigned>(m_fFrameCounter));
        m_fFrameCounter = 0.0f;
        m_fAccTime = 0.0f;
    }
    Run_CleanUp();
    return 1;
}

void KRT_Engine::Run_Update() {
    _UpdatePlayableObject pass{this, m_fFrameTime.load(),
                               m_playableObjects.GetCount() >= m_uiMaxPlayableObjects.load()};
    m_playableObjects.ProcessAllPlayableObject(std::ref(pass));
    // One object per frame at most, never one on air: a take-in on another thread since the
    // pass chose it keeps it.
    if (pass.m_bOverLimit && pass.m_spCandidate)
        m_playableObjects.SetToRemoveIfInactive(pass.m_spCandidate);
}

void KRT_Engine::Run_Render(int handle, bool renderOnly) {
    if (!m_pRenderEngine)
        return;
    KRT_LockGuard guard(m_windowListLock);
    if (m_renderWindows.empty())
        return;
    // The update and draw passes look media records up by their viewports' input names
    // while a commit, a clean-up or a playlist may release them. Held once for the whole
    // pass rather than per lookup: inside the window list, outside every viewport list, and
    // never taken by anything the passes call (a record's pool lock nests inside it).
    KRT_LockGuard videoGuard(m_videoLock);
    KRT_RenderWindow& first = *m_renderWindows.front();
    for (const auto& window : m_renderWindows) {
        // With several views a page frame holds a tick more than there are views, so one
        // view's tick comes twice: nothing was updated since its first drawing, and drawing
        // it again would show the same picture and charge its scenes twice.
        if (window->GetParentHWND() != handle ||
            (renderOnly && m_uiPageFrame != 0 && window->GetDrawnInPageFrame() == m_uiPageFrame))
            continue;
        m_pRenderEngine->SetVerticalSync(true);
        if (m_pRenderEngine->ActiveRenderWindow(first, *window) && window->GetFocus()) {
            window->SetDrawnInPageFrame(m_uiPageFrame);
            Run_RenderSingleWindow(*window);
        }
    }
}

void KRT_Engine::PrepareDevice(int handle) {
    if (!m_pRenderEngine)
        return;
    KRT_LockGuard guard(m_windowListLock);
    if (m_renderWindows.empty())
        return;
    KRT_RenderWindow& first = *m_renderWindows.front();
    for (const auto& window : m_renderWindows)
        if (window->GetParentHWND() == handle && !window->GetReady())
            m_pRenderEngine->ActiveRenderWindow(first, *window);
}

void KRT_Engine::Run_RenderSingleWindow(KRT_RenderWindow& window) {
    // Both lists stay locked while they are drawn: another thread may change what a
    // viewport shows (a take-in, an indicator) only between frames.
    KRT_LockGuard viewportGuard(window.GetViewportListLock());
    KRT_LockGuard overlayGuard(window.GetExclusiveViewportListLock());
    size_t count = 0;
    for (const auto& viewport : window.GetRenderViewportList())
        if (viewport->GetActive() && count < DRAW_LIST_SIZE)
            m_drawList[count++] = viewport;
    if (window.UseDefaultDownloadingObject()) {
        for (const auto& overlay : window.GetExclusiveViewportList()) {
            if (!overlay->GetActive() || count >= DRAW_LIST_SIZE)
                continue;
            const uint32_t id = overlay->GetViewportID();
            if (id == KRT_RenderWindow::DOWNLOADING_OVERLAY_ID && !window.GetDisplayDownloading())
                continue;
            if (id == KRT_RenderWindow::STREAMING_OVERLAY_ID && !window.GetDisplayStreaming())
                continue;
            m_drawList[count++] = overlay;
        }
    }

    m_pRenderEngine->BeginRender();
    const bool meter = window.GetPerformanceMeter();
    int drawn = 0;
    float sums[3] = {0.0f, 0.0f, 0.0f};
    for (size_t j = 0; j < count; ++j) {
        drawn += m_pRenderEngine->RenderRenderViewport(window, *m_drawList[j],
                                                       static_cast<unsigned>(j));
        if (meter) {
            float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f;
            m_pRenderEngine->GetStatisticalTimer(*m_drawList[j], t0, t1, t2);
            sums[0] += t0;
            sums[1] += t1;
            sums[2] += t2;
        }
    }
    const unsigned width = window.GetWindowWidth();
    const unsigned height = window.GetWindowHeight();
    if (meter)
        m_pRenderEngine->RenderPerformanceMeter(width, height, 60.0f * sums[0], 60.0f * sums[1],
                                                60.0f * sums[2]);
    if (drawn == 0)
        m_pRenderEngine->ClearScreen(window.GetWindowColor());
    m_pRenderEngine->RenderTexts(static_cast<int>(width), static_cast<int>(height));
    // Only a whole picture is shown: while a scene of the window sits out, was cut or waits
    // for a picture's upload, the window keeps showing its last complete picture (none yet:
    // nothing), never a cut one.
    window.SetFrameHeld(m_pRenderEngine->IsFrameHeld());
    if (m_pRenderEngine->IsFrameComplete()) {
        m_pRenderEngine->PresentWindow(window);
    }

    for (size_t j = 0; j < count; ++j)
        m_drawList[j].reset();
}

void KRT_Engine::Run_CleanUp() {
    m_pRenderEngine->ClearAllRenderTexts();
    {
        KRT_LockGuard guard(m_videoLock);
        m_pRenderEngine->UpdateVideoFrameBuffer();
    }
    _CleanUpPlayableObject pass{this};
    m_playableObjects.ProcessAllPlayableObject(std::ref(pass));
    if (pass.m_released.empty())
        return;
    // Only what was released: an object unloaded on another thread since the pass saw it
    // would otherwise leave with its graphic resources.
    m_playableObjects.RemoveUnusedScenes(pass.m_released);
    StopVideos();
    RemoveUnusedStreams();
}

void KRT_Engine::ReleaseAllSceneResources() {
    _ReleasePlayableObject pass{this};
    m_playableObjects.ProcessAllPlayableObject(std::ref(pass));
}

void KRT_Engine::UpdateActiveObject() {
    KRT_LockGuard guard(m_windowListLock);
    m_playableObjects.ProcessAllPlayableObject(_UpdateActiveObject{this});
}

bool KRT_Engine::IsPlayableObjectInUse(const std::shared_ptr<KRT_IPlayableObject>& object) {
    KRT_LockGuard guard(m_windowListLock);
    return IsPlayableObjectInUseLocked(object);
}

bool KRT_Engine::IsPlayableObjectInUseLocked(const std::shared_ptr<KRT_IPlayableObject>& object) {
    if (!object)
        return false;
    for (const auto& window : m_renderWindows) {
        {
            KRT_LockGuard viewportGuard(window->GetViewportListLock());
            for (const auto& viewport : window->GetRenderViewportList())
                for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer)
                    if (viewport->GetPlayableObject(layer) == object)
                        return true;
        }
        KRT_LockGuard overlayGuard(window->GetExclusiveViewportListLock());
        for (const auto& overlay : window->GetExclusiveViewportList())
            if (overlay->GetPlayableObject(0) == object)
                return true;
    }
    return false;
}

void KRT_Engine::ReleaseSceneGraphicResource(const std::shared_ptr<KRT_Scene>& scene) {
    if (scene && m_pRenderEngine)
        m_pRenderEngine->ReleaseSceneResource(scene);
}
