// One mouse event of a host window: the engine's handler for it, and which page handler
// the host should call afterwards.
#include "KRTEngineServer.h"

#include "KRTController.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A null-free pair of the host's event name and the engine call for it. The lambdas in the table
// capture nothing, so they convert to this plain function pointer and the table can be constexpr.
struct MouseRoute {
    const wchar_t* event;
    void (*fire)(KRT_Engine& engine, int window, uint32_t position);
};

// Events missing here (double clicks, the middle button, the wheel, characters) fire nothing.
constexpr std::array<MouseRoute, 5> kMouseRoutes{{
    {L"WM_LBUTTONDOWN", [](KRT_Engine& e, int w, uint32_t p) { e.FireLButtonDown(w, p); }},
    {L"WM_LBUTTONUP", [](KRT_Engine& e, int w, uint32_t p) { e.FireLButtonUp(w, p); }},
    {L"WM_MOUSEMOVE", [](KRT_Engine& e, int w, uint32_t p) { e.FireMouseMove(w, p, 0); }},
    {L"WM_RBUTTONDOWN", [](KRT_Engine& e, int w, uint32_t p) { e.FireRButtonDown(w, p); }},
    {L"WM_RBUTTONUP", [](KRT_Engine& e, int w, uint32_t p) { e.FireRButtonUp(w, p); }},
}};

// The page handlers an interactive window passes on.
constexpr std::array<const wchar_t*, 5> kHandlerNames{
    L"OnQuelmMouseMove", L"OnQuelmLMouseUp", L"OnQuelmLMouseDown", L"OnQuelmRMouseUp",
    L"OnQuelmRMouseDown"};

} // namespace

uint32_t KRTEngineServer::PackMousePosition(int32_t x, int32_t y) {
    // The mask keeps a negative x out of the y half: x = -1, y = 2 packs to 0x0002FFFF. Only the
    // low 16 bits of either coordinate survive.
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}

std::wstring KRTEngineServer::ChooseMouseAnswer(bool interactive, const std::wstring& posted) {
    // An interactive window passes on just the listed handler names, and another text or none
    // becomes NO_CALLBACK. Other windows pass on whatever was posted, with SOME_CALLBACK standing
    // for nothing.
    if (interactive) {
        const bool handler = std::any_of(kHandlerNames.begin(), kHandlerNames.end(),
                                         [&](const wchar_t* name) { return posted == name; });
        return handler ? posted : std::wstring(NO_CALLBACK);
    }
    return posted.empty() ? std::wstring(SOME_CALLBACK) : posted;
}

std::wstring KRTEngineServer::MacProc(krtHwnd window, const std::wstring& event, int32_t x,
                                      int32_t y) {
    KRT_Engine* const engine = m_pEngine;
    if (engine == nullptr)
        return ChooseMouseAnswer(false, std::wstring());
    // Emptied before the handler fires, so that an event which posts nothing, or has no route, is
    // not answered with the name left by an earlier event.
    engine->PostMouseEvent(std::wstring());
    const uint32_t position = PackMousePosition(x, y);
    const auto route = std::find_if(kMouseRoutes.begin(), kMouseRoutes.end(),
                                    [&](const MouseRoute& r) { return event == r.event; });
    if (route != kMouseRoutes.end())
        route->fire(*engine, window, position);
    KRTController* const controller = KRTController::getSingletonPtr();
    // Without a controller the window counts as not interactive, so an empty post gives
    // SOME_CALLBACK.
    const bool interactive = controller != nullptr && controller->IsInteractiveWindow(window);
    return ChooseMouseAnswer(interactive, engine->GetLastPostMouseEvent());
}
