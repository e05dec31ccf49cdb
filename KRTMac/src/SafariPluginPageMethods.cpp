// The page methods the view's start-up calls itself; the page reaches them too, through the
// method table. Each forwards to the engine server with the view's handle (and its pipe for
// queued operations) when the engine server is ready, and answers the not-ready value
// otherwise.
#include "SafariPlugin.h"

#include "EngineWrapper.h"
#include "KRTEngineServer.h"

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
    if (EngineReady())
        m_pEngine->engineServer().CreateViewport(m_hPluginHandle, count);
    m_viewPort = static_cast<int32_t>(std::min<uint32_t>(count, 2147483647u));
    for (int32_t i = 0; i < m_viewPort; ++i) {
        m_viewPortArray.push_back(0);
        m_pEngine->ClampViewPort(m_hPluginHandle, static_cast<uint32_t>(i), 0, 0, 0, 0, m_width,
                                 m_height);
        if (EngineReady())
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
