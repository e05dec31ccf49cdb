/*
 * Drives the render engine for one scene: Start brings up the engine, then the window, then the
 * scene instance in the viewport, and RenderFrame updates, draws and reads back. Stop undoes this,
 * from the destructor or when the window cannot be made current. m_started tells RenderFrame and
 * Stop whether there is an engine to work with.
 */
#include "DemoRenderer.h"

#include "KRTGLContext.h"
#include "playback/KRT_SceneInstance.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_Particle.h"
#include "render/KRT_RenderEngine.h"
#include "scene/KRT_Scene.h"

#include <utility>

namespace quelm::demo {

DemoRenderer::DemoRenderer(int width, int height)
    : m_width(width), m_height(height),
      m_window(0, 0, static_cast<uint64_t>(width), static_cast<uint64_t>(height)) {}

DemoRenderer::~DemoRenderer() {
    Stop();
}

bool DemoRenderer::Start(std::shared_ptr<KRT_Scene> scene, std::string& error) {
    if (m_width <= 0 || m_height <= 0) {
        error = "the frame size must be positive";
        return false;
    }
    m_engine = std::make_unique<KRT_RenderEngine>();
    if (m_engine->Init() != 1) {
        error = "the render engine could not start (no OpenGL context)";
        m_engine.reset();
        return false;
    }
    // Set before the window is tried, because Stop returns at once without it and the engine would
    // not be released.
    m_started = true;
    if (!m_engine->ActiveRenderWindow(m_window, m_window)) {
        error = "the offscreen window could not be made current";
        Stop();
        return false;
    }
    m_instance = std::make_shared<KRT_SceneInstance>(std::move(scene), 1, 0);
    m_instance->Init();
    m_viewport.SetSize(static_cast<uint64_t>(m_width), static_cast<uint64_t>(m_height));
    m_viewport.SetActive(true);
    m_viewport.SetPlayableObject(1, m_instance);
    return true;
}

bool DemoRenderer::RenderFrame(float frameTime, std::vector<uint8_t>& rgba) {
    rgba.clear();
    if (!m_started)
        return false;
    m_instance->Update(frameTime);
    KRT_Particle::SetLastFrameTime(frameTime);
    m_engine->BeginRender();
    m_engine->RenderRenderViewport(m_window, m_viewport, 0);
    m_engine->EndRender();
    m_engine->Flush();
    // Reading back needs the OpenGL device and its context for this window; without either the
    // frame fails and rgba stays empty.
    auto* device = dynamic_cast<KRT_GraphicsOGL*>(m_engine->GetGraphics());
    KRTGLContext* context = device ? device->GetWindowContext(m_window) : nullptr;
    return context && context->ReadFrame(0, 0, m_width, m_height, rgba);
}

void DemoRenderer::Stop() {
    if (!m_started)
        return;
    m_started = false;
    // This is static state of KRT_Particle, so the last frame's time would otherwise outlive the
    // renderer.
    KRT_Particle::SetLastFrameTime(-1.0f);
    // The instance is let go while the engine still exists; the engine goes last, as both release
    // calls need it.
    m_viewport.SetPlayableObject(1, nullptr);
    m_instance.reset();
    m_engine->Release();
    m_engine->ReleaseRenderWindow(m_window);
    m_engine.reset();
}

} // namespace quelm::demo
