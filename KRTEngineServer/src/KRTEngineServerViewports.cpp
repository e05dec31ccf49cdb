// The engine server's direct engine calls on windows and viewports.
#include "KRTEngineServer.h"
#include "KRTEngineServerCalls.h"

#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using namespace engine_server_calls;

namespace {

// Clamps before the cast, so that a large unsigned size does not turn negative: 3000000000 becomes
// 2147483647, while 800 stays 800.
int SaturatedInt(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

// One value of a viewport's position and size: 0 left, 1 top, 2 width, 3 height.
int ViewportPosition(KRT_Engine* engine, krtHwnd window, uint32_t viewport, int which,
                     int32_t* out) {
    // The answer is -1 when the engine is not ready and also when it does not find the viewport,
    // because value is assigned only after a successful call.
    return Getter(engine, out, int32_t(-1), [&](KRT_Engine& e, int32_t& value) {
        int got[4] = {-1, -1, -1, -1};
        // The engine takes top before left, hence got[1] ahead of got[0]. For a viewport at left
        // 10, top 20, it writes 20 to got[1] and 10 to got[0], so which = 0 reads 10. Swapping the
        // two would exchange the answers of GetViewportLeft and GetViewportTop.
        if (e.GetViewportPositionById(window, viewport, &got[1], &got[0], &got[2], &got[3]))
            value = got[which];
    });
}

} // namespace

int KRTEngineServer::CreateViewport(krtHwnd window, uint32_t count) {
    // A count above MAX_VIEWPORTS_PER_WINDOW is lowered to it and not refused, so the host may end
    // up with fewer viewports than it asked for.
    const unsigned capped = std::min<uint32_t>(count, KRT_Engine::MAX_VIEWPORTS_PER_WINDOW);
    return Setter(ReadyEngine(), [&](KRT_Engine& e) { return e.CreateViewport(window, capped); });
}

int KRTEngineServer::SetViewportLeft(krtHwnd window, uint32_t viewport, int32_t value) {
    // The engine's own bool decides the result here and in the setters below that return it, so a
    // refusal by the engine reaches the host as well as a missing engine does.
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportLeft(window, viewport, value); });
}

int KRTEngineServer::SetViewportTop(krtHwnd window, uint32_t viewport, int32_t value) {
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportTop(window, viewport, value); });
}

int KRTEngineServer::SetViewportWidth(krtHwnd window, uint32_t viewport, uint32_t value) {
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportWidth(window, viewport, value); });
}

int KRTEngineServer::SetViewportHeight(krtHwnd window, uint32_t viewport, uint32_t value) {
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportHeight(window, viewport, value); });
}

int KRTEngineServer::SetViewportPositionAndSize(krtHwnd window, uint32_t viewport, int32_t left,
                                                int32_t top, uint32_t width, uint32_t height) {
    // Left comes before top here, the opposite of the order in which ViewportPosition asks the
    // engine for them.
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        return e.SetViewportPositionAndSize(window, viewport, left, top, width, height);
    });
}

int KRTEngineServer::SetViewportZIndex(krtHwnd window, uint32_t viewport, float z) {
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportZIndex(window, viewport, z); });
}

int KRTEngineServer::SetViewportCameraID(krtHwnd window, uint32_t viewport, uint32_t layer,
                                         uint32_t camera) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        // The engine takes a signed camera id, so a host that passes 0xFFFFFFFF reaches it as -1.
        return e.SetViewportCameraID(window, viewport, layer, static_cast<int>(camera));
    });
}

int KRTEngineServer::SetViewportRemoveBackgroundFlag(krtHwnd window, uint32_t viewport,
                                                     uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        // Exactly 1 switches the flag on: 0 and 2 both switch it off. The other viewport flags and
        // SetWindowFocus compare in the same way, while TogglePerformanceMeter accepts any nonzero
        // value.
        return e.SetViewportRemoveBackgroundFlag(window, viewport, flag == 1);
    });
}

int KRTEngineServer::SetViewportAutoRemoveOverlayBackgroundFlag(krtHwnd window, uint32_t viewport,
                                                                uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        return e.SetViewportAutoRemoveOverlayBackgroundFlag(window, viewport, flag == 1);
    });
}

int KRTEngineServer::SetViewportActive(krtHwnd window, uint32_t viewport, uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        return e.SetViewportActive(static_cast<int>(window), viewport, flag == 1);
    });
}

int KRTEngineServer::SetViewportBorder(krtHwnd window, uint32_t viewport, uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        e.SetViewportBorder(window, viewport, flag == 1);
        // The engine call gives no result used here, so with a ready engine the setter reports
        // success, even if the engine did nothing with the request.
        return true;
    });
}

int KRTEngineServer::SetViewportBorderColor(krtHwnd window, uint32_t viewport, float r, float g,
                                            float b) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        e.SetViewportBorderColor(window, viewport, r, g, b);
        return true;
    });
}

int KRTEngineServer::SetViewportStationID(krtHwnd window, uint32_t viewport, krtStaId station) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    // Translated only once the engine is known to be ready. The window takes part in the
    // translation, so the same host station given for another window need not yield the same
    // engine station.
    const krtStaId engineStation = ToEngineStation(window, station);
    return engine->SetViewportStationID(window, viewport, engineStation) ? 0 : 1;
}

int KRTEngineServer::SetViewportChannelID(krtHwnd window, uint32_t viewport, uint32_t channel) {
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.SetViewportChannelID(window, viewport, channel); });
}

int KRTEngineServer::SetViewportStationAndChannel(krtHwnd window, uint32_t viewport,
                                                  krtStaId station, uint32_t channel) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    const krtStaId engineStation = ToEngineStation(window, station);
    // Station and channel go to the engine in one call, and its single answer covers both: 0 when
    // it accepted the pair, 1 when it did not.
    return engine->SetViewportStationAndChannel(window, viewport, engineStation, channel) ? 0 : 1;
}

// The edges run top, bottom, left, right, unlike the left, top order of
// SetViewportPositionAndSize. All are unsigned, so a negative host value would arrive as a very
// large one.
int KRTEngineServer::ClampViewport(krtHwnd window, uint32_t viewport, uint32_t top,
                                   uint32_t bottom, uint32_t left, uint32_t right, uint32_t width,
                                   uint32_t height) {
    KRT_Engine* const engine = ReadyEngine();
    if (engine == nullptr)
        return 1;
    // The engine's answer as it is: 1 done, 0 refused.
    return engine->ClampViewport(window, viewport, top, bottom, left, right, width, height) ? 1
                                                                                          : 0;
}

int KRTEngineServer::GetViewportLeft(krtHwnd window, uint32_t viewport, int32_t* out) {
    // The number picks the slot of ViewportPosition's array: 0 here, then 1, 2 and 3 for top,
    // width and height. Each getter asks the engine for all four values and keeps one.
    return ViewportPosition(ReadyEngine(), window, viewport, 0, out);
}

int KRTEngineServer::GetViewportTop(krtHwnd window, uint32_t viewport, int32_t* out) {
    return ViewportPosition(ReadyEngine(), window, viewport, 1, out);
}

int KRTEngineServer::GetViewportWidth(krtHwnd window, uint32_t viewport, int32_t* out) {
    return ViewportPosition(ReadyEngine(), window, viewport, 2, out);
}

int KRTEngineServer::GetViewportHeight(krtHwnd window, uint32_t viewport, int32_t* out) {
    return ViewportPosition(ReadyEngine(), window, viewport, 3, out);
}

int KRTEngineServer::GetViewportZIndex(krtHwnd window, uint32_t viewport, float* out) {
    // NOT_READY_TIME is the shared float answer for no value. It is given for a viewport that is
    // not found as well as for an engine that is not ready.
    return Getter(ReadyEngine(), out, NOT_READY_TIME, [&](KRT_Engine& e, float& value) {
        if (const auto found = e.GetViewport(window, viewport))
            value = found->GetZIndex();
    });
}

int KRTEngineServer::GetViewportCameraId(krtHwnd window, uint32_t viewport, uint32_t layer,
                                         int32_t* out) {
    // An unknown viewport leaves -1. For a known one the layer is handed on unchecked by this
    // method, and the viewport's answer is returned as it is.
    return Getter(ReadyEngine(), out, int32_t(-1), [&](KRT_Engine& e, int32_t& value) {
        if (const auto found = e.GetViewport(window, viewport))
            value = found->GetOrvandCameraID(layer);
    });
}

int KRTEngineServer::GetViewportId(krtHwnd window, int32_t x, int32_t y, int32_t* out) {
    return Getter(ReadyEngine(), out, int32_t(-1), [&](KRT_Engine& e, int32_t& value) {
        // With a ready engine its answer always replaces the -1, so what a point outside every
        // viewport gives is up to the engine.
        value = e.GetViewportIdByPosition(window, x, y);
    });
}

int KRTEngineServer::TogglePerformanceMeter(krtHwnd window, uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        e.SetPerformanceMeter(window, flag != 0);
        return true;
    });
}

int KRTEngineServer::SetWindowColor(krtHwnd window, uint8_t r, uint8_t g, uint8_t b) {
    // With no engine the colour is dropped and the answer is still 0, so the host cannot learn
    // from the result whether it was applied. ResizeWindow answers in the same way.
    if (m_pEngine != nullptr)
        m_pEngine->SetWindowColor(window, r, g, b);
    return 0;
}

int KRTEngineServer::SetWindowFocus(krtHwnd window, uint32_t flag) {
    return Setter(ReadyEngine(), [&](KRT_Engine& e) {
        e.SetRenderWindowFocus(window, flag == 1);
        return true;
    });
}

int KRTEngineServer::ResizeWindow(krtHwnd window, uint32_t width, uint32_t height) {
    // The host's sizes are unsigned and the engine's are int, so both go through SaturatedInt: an
    // oversized width becomes the largest int and never a negative one.
    if (m_pEngine != nullptr)
        m_pEngine->ResizeWindow(window, SaturatedInt(width), SaturatedInt(height), true);
    return 0;
}

int KRTEngineServer::TakeSnapshot(krtHwnd window, uint32_t viewport, const wchar_t* file) {
    // The snapshot's success is the engine's answer, unlike the setters that return true whatever
    // happens.
    return Setter(ReadyEngine(),
                  [&](KRT_Engine& e) { return e.TakeSnapshot(window, viewport, Text(file)); });
}

int KRTEngineServer::GetFPS(uint32_t* out) {
    return Getter(ReadyEngine(), out, uint32_t(0),
                  [](KRT_Engine& e, uint32_t& value) { value = e.GetFramesPerSecond(); });
}

int KRTEngineServer::GetInteractivityFace(krtHwnd window, int32_t* out) {
    // Stays -1 when no render window has this parent handle. Face, U and V are read by separate
    // calls that each look the window up again, so they belong to one pick only if no other pick
    // came in between.
    return Getter(ReadyEngine(), out, int32_t(-1), [&](KRT_Engine& e, int32_t& value) {
        if (const auto found = e.GetRenderWindowByParentHandle(window))
            value = found->GetLastPickedBoundingBoxFace();
    });
}

int KRTEngineServer::GetInteractivityU(krtHwnd window, float* out) {
    // The fallback differs from the face's -1: a window that is not found gives NOT_READY_TIME for
    // U and V.
    return Getter(ReadyEngine(), out, NOT_READY_TIME, [&](KRT_Engine& e, float& value) {
        if (const auto found = e.GetRenderWindowByParentHandle(window))
            value = found->GetLastPickedBoundingBoxU();
    });
}

int KRTEngineServer::GetInteractivityV(krtHwnd window, float* out) {
    return Getter(ReadyEngine(), out, NOT_READY_TIME, [&](KRT_Engine& e, float& value) {
        if (const auto found = e.GetRenderWindowByParentHandle(window))
            value = found->GetLastPickedBoundingBoxV();
    });
}

// The window is not used: the object's name is kept by the engine as a whole, whereas face, U and
// V come from the window asked about.
int KRTEngineServer::GetInteractivityObject(krtHwnd, wchar_t** out) {
    return TextGetter(ReadyEngine(), out, [](KRT_Engine& e, std::wstring& value) {
        value = e.GetCallbackInteractivityObject();
    });
}
