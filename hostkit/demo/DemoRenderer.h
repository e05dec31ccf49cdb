#pragma once
// Plays one scene frame by frame into an offscreen window through the render engine, as
// the engine runtime would: the scene's director tree advances by the frame time through
// a scene instance, particles get the frame time, and each frame is read back as pixels.
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRT_RenderEngine;
class KRT_Scene;
class KRT_SceneInstance;

namespace quelm::demo {

class DemoRenderer {
public:
    DemoRenderer(int width, int height);
    ~DemoRenderer();
    DemoRenderer(const DemoRenderer&) = delete;
    DemoRenderer& operator=(const DemoRenderer&) = delete;

    // False with a reason when the engine or its window cannot start.
    bool Start(std::shared_ptr<KRT_Scene> scene, std::string& error);
    // Advances the animation by frameTime seconds, draws, and reads the frame back as
    // RGBA8 rows, bottom row first. False when the frame could not be read.
    bool RenderFrame(float frameTime, std::vector<uint8_t>& rgba);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    void Stop();

    int m_width;
    int m_height;
    std::unique_ptr<KRT_RenderEngine> m_engine;
    KRT_RenderWindow m_window;
    KRT_RenderViewport m_viewport;
    std::shared_ptr<KRT_SceneInstance> m_instance;
    bool m_started = false;
};

} // namespace quelm::demo
