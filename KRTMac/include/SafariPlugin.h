#pragma once
// The plug-in view: one per embedding element. It comes up with an OpenGL view of the host
// and a share of the process's engine wrapper, starts from the tag attributes (a package
// file to import and show, or a station to log in to), draws on its frame timer, polls the
// engine's callbacks for the page every 0.5 s, hands mouse events through the engine, and
// is the object the page scripts.
//
// Everything runs on the host's main thread. The frame tick, the poll, a left press and the
// drags take the view's lock.
#include "KRTMacGLView.h"
#include "KRTMacHost.h"
#include "KRTMacPage.h"
#include "KRTMacTagAttributes.h"
#include "KRTMacTimer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class EngineWrapper;

class SafariPlugin {
public:
    // What the start-up queued for a "file" attribute, so that a host can tell when the file
    // has been imported, loaded and taken in, and whether it is shown: the pipe the commands
    // went on and the instance taken in (0 when the engine server was not ready).
    struct FileStartUp {
        std::string file;
        uint32_t pipe = 0;
        uint32_t instance = 0;
    };

    // Seconds between two polls of the engine's callbacks.
    static constexpr double kCallbackInterval = 0.5;

    // The view for the creation arguments (initWithArguments:); nullptr, after log code 601,
    // when no suitable pixel format can be had. page may be null (no page to call).
    static std::unique_ptr<SafariPlugin> plugInViewWithArguments(
        std::unique_ptr<KRTMacTagAttributes> arguments, KRTMacHost& host, KRTMacPage* page);
    ~SafariPlugin();
    SafariPlugin(const SafariPlugin&) = delete;
    SafariPlugin& operator=(const SafariPlugin&) = delete;

    // ---- life cycle ----
    void webPlugInInitialize() {}
    void webPlugInStart();
    void webPlugInStop();
    void webPlugInDestroy();

    // ---- drawing ----
    void drawRect();
    void reshape();
    // The last frame drawn for this view, RGBA8 rows bottom-up.
    bool ReadFrame(std::vector<uint8_t>& rgba, int32_t* width, int32_t* height);
    // The engine's played time (KRT_Engine::GetPlayedTime) of the picture this view drew
    // last, negative before its first draw (ticks that only marked it for redisplay, or found
    // it stopped, draw none): a host that reads frames tells a picture of a new time from a
    // copy of the last.
    double drawnTime() const { return m_drawnTime; }
    // Whether the view has shown a picture yet (a frame that is not complete shows none).
    bool presented() const { return m_bPresented; }
    // Whether a scene of the view's last frame sat out or reached its cap: drawing again at
    // once gives it no picture.
    bool held() const { return m_bHeld; }

    // ---- callbacks into the page ----
    void checkingCallBackToBrowser();
    void mouseDown(double x, double y, int32_t clickCount);
    void mouseUp(double x, double y);
    void rightMouseDown(double x, double y, int32_t clickCount);
    void rightMouseUp(double x, double y);
    void mouseMoved(double x, double y);
    void mouseDragged(double x, double y);
    void rightMouseDragged(double x, double y);

    // ---- page methods the start-up calls itself (see SafariPluginPageMethods.cpp) ----
    uint32_t Login(const std::wstring& server);
    uint32_t Import(uint32_t station, const std::wstring& file);
    void CreateViewport(uint32_t count);
    void SetViewportPositionAndSize(uint32_t viewport, int32_t left, int32_t top, int32_t width,
                                    int32_t height);
    void SetViewportStationAndChannelID(uint32_t viewport, uint32_t station, uint32_t channel);
    void CommitAllViewportStationAndChannelChanges();
    uint32_t Load(uint32_t station, uint32_t scene);
    void TakeIn(uint32_t station, uint32_t channel, uint32_t layer, uint32_t instance);

    // ---- state ----
    int32_t handle() const { return m_hPluginHandle; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    const std::string& pluginName() const { return m_szPluginName; }
    double frameRate() const { return m_frameRate; }
    int32_t requestedSamples() const { return m_iSampleCount; }
    bool isStopped() const { return m_needStopEngine; }
    bool isReadyToDraw() const { return m_bReadyToDraw; }
    bool isDestroyed() const { return m_bDestroyed; }
    bool hasTimers() const { return m_drawTimer != nullptr; }
    int32_t viewportCount() const { return m_viewPort; }
    int32_t mouseX() const { return m_iMousePositionX; }
    int32_t mouseY() const { return m_iMousePositionY; }
    int32_t lastViewportSelect() const { return m_iLastViewportSelect; }
    uint32_t pipeNumber() const { return m_uiPipeNumber; }
    // Set once the start-up queued a file; empty for a view started without one.
    const std::optional<FileStartUp>& fileStartUp() const { return m_fileStartUp; }
    KRTMacGLView& glView() const { return *m_glView; }
    KRTMacHost& host() const { return m_host; }
    // The shared wrapper; null once the view is destroyed.
    EngineWrapper* engine() const { return m_pEngine; }
    void setPipeNumber(uint32_t pipe) { m_uiPipeNumber = pipe; }
    void setPerformanceMeter(bool on) { m_bPerformanceMeter = on; }
    bool performanceMeter() const { return m_bPerformanceMeter; }

private:
    SafariPlugin(std::unique_ptr<KRTMacTagAttributes> arguments, KRTMacHost& host,
                 KRTMacPage* page);
    // initWithArguments: false when no view can be made.
    bool initWithArguments();
    void CallPage(const std::string& function, const std::vector<KRTMacPageValue>& arguments);
    void selectViewportByMousePosition(int32_t x, int32_t y);
    // One mouse event through the engine and to the page (the handlers' common steps).
    std::string MouseToPage(const char* event, const char* handlerName, double x, double y,
                            bool drag);
    bool EngineReady() const;

    KRTMacHost& m_host;
    KRTMacPage* m_page;
    std::unique_ptr<KRTMacTagAttributes> m_arguments;
    std::unique_ptr<KRTMacGLView> m_glView;
    std::unique_ptr<KRTMacTimer> m_callbackTimer;
    std::unique_ptr<KRTMacTimer> m_drawTimer;
    std::recursive_mutex m_lock;

    int32_t m_hPluginHandle = 0;
    int32_t m_iLastViewportSelect = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_uiPipeNumber = 0;
    std::string m_szPluginName;
    EngineWrapper* m_pEngine = nullptr;
    double m_frameRate = 0.015;
    int32_t m_iSampleCount = 0;
    bool m_bPluginAwakeFromTab = false;
    bool m_bPerformanceMeter = false;
    bool m_bResize = false;
    int32_t m_iMousePositionX = 0;
    int32_t m_iMousePositionY = 0;
    bool m_needStopEngine = false;
    bool m_bReadyToDraw = false;
    bool m_bStarted = false;     // the first start ran
    bool m_bStartFailed = false; // and the engine refused the window
    bool m_bDestroyed = false;
    int32_t m_viewPort = 0;
    std::vector<double> m_viewPortArray;
    std::optional<FileStartUp> m_fileStartUp;
    double m_drawnTime = -1.0;
    bool m_bPresented = false;
    bool m_bHeld = false;
};
