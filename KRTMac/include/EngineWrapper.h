#pragma once
// The one wrapper of the process that every plug-in view shares. It owns the engine server,
// keeps a record of every view registered while it lives, drives the frames of all views
// with one render counter, and turns the views' calls into engine-server calls.
//
// Created by the first view (which also begins the process's use of the cache folder) and
// released by the destroy that leaves no live view; the next view makes a new one. All of it
// runs on the host's main thread.
#include "KRTMacHost.h"
#include "KRTMacPageValue.h"
#include "RenderWindow.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KRTEngineServer;

class EngineWrapper {
public:
    // The wrapper, created on first use.
    static EngineWrapper* getInstancePtr(KRTMacHost& host);
    // The wrapper when one exists, else null.
    static EngineWrapper* sharedInstance();
    // Shuts the engine server down and deletes the wrapper (the views' last destroy).
    static void releaseInstance();

    ~EngineWrapper();
    EngineWrapper(const EngineWrapper&) = delete;
    EngineWrapper& operator=(const EngineWrapper&) = delete;

    KRTMacHost& host() const { return m_host; }
    KRTEngineServer& engineServer() const { return *m_engineServer; }

    uint32_t generateID() { return m_host.GenerateID(); }
    // Registers the window with the engine server, its surface drawn with the view's samples
    // per pixel, and waits, bounded, for it to be ready; false when the registration or the
    // wait failed.
    bool prepareEngine(int32_t handle, uint32_t width, uint32_t height, int32_t samples);
    void prepareStopEngine(int32_t handle);
    void RegisterWindow(int32_t handle, SafariPlugin* view);
    // The view leaves its record (the record stays and still counts for the render counter).
    void ForgetWindow(SafariPlugin* view);
    bool isEngineReady() const;

    // One frame of the window: render only, or update and render (see the render counter).
    // True when it gave the window a new picture (a frame that is not complete leaves the
    // last one shown).
    bool render(int32_t handle);
    // Whether a scene of the window's last frame sat out or reached its cap (its picture does
    // not come by drawing again at once).
    bool frameHeld(int32_t handle) const;
    // KRT_Engine::GetPlayedTime, 0 before the engine is ready.
    double playedTime() const;
    // KRT_Engine::RestartFrameTiming, when the engine is ready.
    void restartFrameTiming();
    // Hands the window's drawn frame to its surface.
    bool flushWindow(int32_t handle);
    // The window's last frame as RGBA8, rows bottom-up; false when it has none.
    bool readWindowPixels(int32_t handle, std::vector<uint8_t>& rgba, int32_t* width,
                          int32_t* height);
    void ClampViewPort(int32_t handle, uint32_t viewport, uint32_t top, uint32_t bottom,
                       uint32_t left, uint32_t right, uint32_t width, uint32_t height);

    // Callbacks (one engine message event of the window per call): the page function's
    // arguments with the message name last ("WM_KRT_VARCHANGE", "WM_KRT_TIMELINE"), the
    // arguments of a script call without a name, or nothing.
    std::vector<KRTMacPageValue> getCallbackMessage(int32_t handle);
    // The engine's answer to a mouse event, as UTF-8 (moves closer than 50 ms to the last
    // forwarded one are not forwarded and answer the empty text).
    std::string MacProc(int32_t handle, const std::string& event, double x, double y);
    void unlockCallbackEvent(int32_t handle);
    int32_t SelectViewportByMousePosition(int32_t handle, int32_t x, int32_t y);

    const std::vector<RenderWindow>& renderWindows() const { return m_renderWindow; }
    int renderCounter() const { return m_renderCounter; }
    int totalRenderWindows() const { return m_iTotalRenderWindows; }
    void setTotalRenderWindows(int count) { m_iTotalRenderWindows = count; }

    // Longest wait for the engine server's ready flag after a registration.
    static constexpr unsigned READY_WAIT_MS = 5000;

private:
    explicit EngineWrapper(KRTMacHost& host);

    KRTMacHost& m_host;
    std::unique_ptr<KRTMacCacheUse> m_cacheUse;
    std::vector<RenderWindow> m_renderWindow;
    std::unique_ptr<KRTEngineServer> m_engineServer;
    uint32_t m_mouseLastTime = 0;
    int m_iTotalRenderWindows = 0;
    int m_renderCounter = 0;
    std::mutex m_lock;
};
