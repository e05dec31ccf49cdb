// The page methods the view's start-up calls itself; the page reaches them too, through the
// method table. Each forwards to the engine server with the view's handle (and its pipe for
// queued operations) when the engine server is ready, and answers the not-ready value
// otherwise.
#include "SafariPlugin.h"

#include "EngineWrapper.h"
#include "KRTEngineServer.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>

uint32_t SafariPlugin::Login(const std::wstring& server) {
    uint32_t station = 0;
    if (EngineReady())
        m_pEngine->engineServer().Login(m_hPluginHandle, m_uiPipeNumber, server.c_str(), &station);
    return station;
}

uint32_t SafariPlugin::Import(uint32_t station, const std::wstring& file) {
    uint32_t scene = 0;
    if (!EngineReady() ||
        m_pEngine->engineServer().Import(m_hPluginHandle, m_uiPipeNumber, station, file.c_str(),
                                         &scene) != 0)
        return 0;
    return scene;
}

void SafariPlugin::CreateViewport(uint32_t count) {
    // A window has at most as many viewports as the engine makes: a page's huge count (NaN
    // and texts arrive as 4294967295) must not make the view loop, here and in every
    // reshape, once per viewport asked for. The list of tops stops there too, however often
    // the page asks.
    constexpr uint32_t kMostViewports = KRT_Engine::MAX_VIEWPORTS_PER_WINDOW;
    if (EngineReady())
        m_pEngine->engineServer().CreateViewport(m_hPluginHandle, count);
    m_viewPort = static_cast<int32_t>(std::min(count, kMostViewports));
    for (int32_t i = 0; i < m_viewPort; ++i) {
        if (m_viewPortArray.size() < kMostViewports)
            m_viewPortArray.push_back(0);
        if (!EngineReady())
            continue;
        m_pEngine->ClampViewPort(m_hPluginHandle, static_cast<uint32_t>(i), 0, 0, 0, 0, m_width,
                                 m_height);
        m_pEngine->engineServer().SetViewportPositionAndSize(
            m_hPluginHandle, static_cast<uint32_t>(i), 0, 0, m_width, m_height);
    }
}

void SafariPlugin::SetViewportPositionAndSize(uint32_t viewport, int32_t left, int32_t top,
                                              int32_t width, int32_t height) {
    if (viewport >= m_viewPortArray.size())
        return;
    m_viewPortArray[viewport] = top;
    if (EngineReady())
        m_pEngine->engineServer().SetViewportPositionAndSize(
            m_hPluginHandle, viewport, left, top, static_cast<uint32_t>(width),
            static_cast<uint32_t>(height));
}

void SafariPlugin::SetViewportStationAndChannelID(uint32_t viewport, uint32_t station,
                                                  uint32_t channel) {
    if (EngineReady())
        m_pEngine->engineServer().SetViewportStationAndChannel(m_hPluginHandle, viewport, station,
                                                               channel);
}

void SafariPlugin::CommitAllViewportStationAndChannelChanges() {
    if (EngineReady())
        m_pEngine->engineServer().CommitViewportChanges(m_hPluginHandle, m_uiPipeNumber);
    m_bReadyToDraw = true;
}

uint32_t SafariPlugin::Load(uint32_t station, uint32_t scene) {
    uint32_t instance = 0;
    if (!EngineReady() ||
        m_pEngine->engineServer().Load(m_hPluginHandle, m_uiPipeNumber, station, scene, L"",
                                       &instance) != 0)
        return 0;
    return instance;
}

void SafariPlugin::TakeIn(uint32_t station, uint32_t channel, uint32_t layer, uint32_t instance) {
    if (EngineReady())
        m_pEngine->engineServer().SceneTakeIn(m_hPluginHandle, m_uiPipeNumber, station, channel,
                                              layer, instance);
}
