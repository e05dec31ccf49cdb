/*
 * Keeps a single engine server for the process and shares it among the plug-in views, which name
 * their windows by an integer handle. The first getInstancePtr builds the wrapper and brings the
 * engine up, and releaseInstance takes both down. A view goes through prepareEngine, then
 * RegisterWindow, then repeated render calls, and ends with prepareStopEngine and ForgetWindow.
 * Frame queries look the window up in the engine by its handle and give false, or 0 for the time,
 * while the engine is not ready. The singleton pointer is guarded by g_classLock, while changes to
 * the list of records take m_lock.
 */
#include "EngineWrapper.h"

#include "KRTEngineServer.h"
#include "KRTGLContext.h"
#include "KRTPlatform.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_RenderEngine.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <chrono>

namespace {

std::mutex g_classLock;
EngineWrapper* g_sharedSingleton = nullptr;

} // namespace

// Only the call that creates the wrapper uses its host argument; later calls ignore theirs. That
// first host has to outlive the wrapper, whose destructor still logs through it.
EngineWrapper* EngineWrapper::getInstancePtr(KRTMacHost& host) {
    std::lock_guard<std::mutex> guard(g_classLock);
    if (g_sharedSingleton == nullptr)
        g_sharedSingleton = new EngineWrapper(host);
    return g_sharedSingleton;
}

// Creates nothing, so the result is null before the first getInstancePtr and after
// releaseInstance.
EngineWrapper* EngineWrapper::sharedInstance() {
    std::lock_guard<std::mutex> guard(g_classLock);
    return g_sharedSingleton;
}

void EngineWrapper::releaseInstance() {
    EngineWrapper* wrapper = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_classLock);
        // The pointer is taken out under the lock but deleted after it: g_classLock is not
        // recursive, so a singleton lookup made during the destructor would otherwise deadlock. A
        // second release deletes null, which does nothing.
        std::swap(wrapper, g_sharedSingleton);
    }
    delete wrapper;
}

EngineWrapper::EngineWrapper(KRTMacHost& host) : m_host(host) {
    // Packages, indexes and logs of earlier runs go before the engine opens anything there.
    m_cacheUse = m_host.BeginCacheFolderUse();
    m_engineServer = std::make_unique<KRTEngineServer>();
    m_engineServer->FinalConstruct();
    if (!m_engineServer->IsReady())
        m_engineServer->StartEngine();
    m_engineServer->SetReadyFlag(true);
    m_host.SystemLog("Load Quelm Engine Successed\n");
}

EngineWrapper::~EngineWrapper() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // FinalRelease releases the engine's graphics with a context current, then deletes it.
        m_engineServer->FinalRelease();
        m_engineServer.reset();
        m_renderWindow.clear();
    }
    // Given up only after the engine server is gone. Released earlier, the folder would count as
    // unused and another process could clean it while the engine still works there.
    m_cacheUse.reset();
    m_host.SystemLog("Unload Quelm Engine Successed\n");
}

bool EngineWrapper::prepareEngine(int32_t handle, uint32_t width, uint32_t height,
                                  int32_t samples) {
    // Registration comes first because the lookup below finds the window by this handle. Any
    // result but 0 means the engine refused it.
    if (m_engineServer->RegisterWindow(handle, width, height, 0) != 0)
        return false;
    // Before the window's first frame: its surface is made then, with this many samples.
    if (const auto window = m_engineServer->GetEngine()->GetRenderWindowByParentHandle(handle))
        window->SetSurfaceSamples(samples);
    // The engine server waits for its ready flag itself; this wait only guards the window's
    // start against a flag that went down meanwhile, and it gives up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READY_WAIT_MS);
    // Polls in 10 ms steps. A timeout returns false with the window still registered in the
    // server, so prepareStopEngine is still due for this handle.
    while (!m_engineServer->IsReady()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        KRTPlatform::KrtSleep(10);
    }
    return true;
}

void EngineWrapper::prepareStopEngine(int32_t handle) {
    m_engineServer->UnregisterWindow(handle);
}

void EngineWrapper::RegisterWindow(int32_t handle, SafariPlugin* view) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_renderWindow.push_back(RenderWindow{view, handle});
}

void EngineWrapper::ForgetWindow(SafariPlugin* view) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (RenderWindow& record : m_renderWindow) {
        // Clears the pointer in each matching record so that none dangles. A view that was never
        // registered matches nothing, so the call is harmless for it.
        if (record.m_window == view)
            record.m_window = nullptr;
    }
}

bool EngineWrapper::isEngineReady() const { return m_engineServer->IsReady(); }

namespace {

// Null when the engine is not ready, has no render engine, draws with a device other than OpenGL
// (the cast fails), or does not know the handle. Callers must check.
KRTGLContext* WindowContext(KRTEngineServer& server, int32_t handle) {
    KRT_Engine* engine = server.IsReady() ? server.GetEngine() : nullptr;
    if (engine == nullptr || engine->GetRenderEngine() == nullptr)
        return nullptr;
    auto* device = dynamic_cast<KRT_GraphicsOGL*>(engine->GetRenderEngine()->GetGraphics());
    const auto window = engine->GetRenderWindowByParentHandle(handle);
    return device && window ? device->GetWindowContext(*window) : nullptr;
}

} // namespace

bool EngineWrapper::render(int32_t handle) {
    KRT_Engine* engine = isEngineReady() ? m_engineServer->GetEngine() : nullptr;
    if (engine == nullptr)
        return false;
    const KRTGLContext* before = WindowContext(*m_engineServer, handle);
    const uint64_t presented = before ? before->PresentCount() : 0;
    // With several views the counter is shared: n render-only ticks, then one full frame.
    const int n = static_cast<int>(m_renderWindow.size());
    // With two records the calls run as follows: counter 0 and 1 give render-only ticks and raise
    // it to 2, then 2 equals n and the third call is a full frame that resets it. With one record
    // each call is a full frame.
    if (n != 1 && m_renderCounter != n) {
        engine->Run(handle, 1);
        ++m_renderCounter;
    } else {
        engine->Run(handle, 0);
        m_renderCounter = 0;
    }
    // The window's first frame makes its context.
    const KRTGLContext* after = WindowContext(*m_engineServer, handle);
    // True only if this call showed a picture: the present count moved, or the context is new and
    // has presented at least once. A new context with count 0 gives false.
    return after && (after != before || after->PresentCount() != presented) &&
           after->PresentCount() != 0;
}

bool EngineWrapper::frameHeld(int32_t handle) const {
    KRT_Engine* engine = isEngineReady() ? m_engineServer->GetEngine() : nullptr;
    const auto window = engine ? engine->GetRenderWindowByParentHandle(handle) : nullptr;
    return window && window->GetFrameHeld();
}

double EngineWrapper::playedTime() const {
    const KRT_Engine* engine = isEngineReady() ? m_engineServer->GetEngine() : nullptr;
    // 0.0 can also mean that the engine is not ready, so the value is meaningful only after a
    // successful render, which is when drawRect asks for it.
    return engine != nullptr ? engine->GetPlayedTime() : 0.0;
}

void EngineWrapper::restartFrameTiming() {
    if (KRT_Engine* engine = isEngineReady() ? m_engineServer->GetEngine() : nullptr)
        engine->RestartFrameTiming();
}

bool EngineWrapper::flushWindow(int32_t handle) {
    KRTGLContext* context = WindowContext(*m_engineServer, handle);
    return context && context->Flush();
}

bool EngineWrapper::readWindowPixels(int32_t handle, std::vector<uint8_t>& rgba, int32_t* width,
                                     int32_t* height) {
    // Cleared first, so a missing context leaves an empty buffer rather than an old frame; width
    // and height are then untouched.
    rgba.clear();
    KRTGLContext* context = WindowContext(*m_engineServer, handle);
    if (context == nullptr || !context->MakeCurrent())
        return false;
    *width = context->Width();
    *height = context->Height();
    // As a viewer sees it: resolved and opaque.
    return context->ReadFrame(0, 0, *width, *height, rgba);
}

void EngineWrapper::ClampViewPort(int32_t handle, uint32_t viewport, uint32_t top, uint32_t bottom,
                                  uint32_t left, uint32_t right, uint32_t width, uint32_t height) {
    // Top, bottom, left and right are margins cut from the view's edges, not coordinates. The call
    // is dropped while the engine is not ready.
    if (isEngineReady())
        m_engineServer->ClampViewport(handle, viewport, top, bottom, left, right, width, height);
}
