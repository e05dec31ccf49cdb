// The view's side of the callbacks into the page: the 0.5 s poll and the mouse handlers.
#include "SafariPlugin.h"

#include "EngineWrapper.h"

#include <algorithm>
#include <variant>

namespace {

// An answer equal to this text ends MouseToPage before it calls the page. An empty answer is a
// different case: the page's plain handler still runs.
const std::string kNoCallback = "NO_CALLBACK";

// The list must not be empty, since back() has no element then. A last item that is not a string
// gives "", which matches neither message name.
std::string LastText(const std::vector<KRTMacPageValue>& list) {
    const std::string* text = std::get_if<std::string>(&list.back());
    return text ? *text : std::string();
}

} // namespace

void SafariPlugin::checkingCallBackToBrowser() {
    if (m_needStopEngine)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<KRTMacPageValue> list = m_pEngine->getCallbackMessage(m_hPluginHandle);
    if (list.empty())
        return;
    // The plugin name goes in front, so pop_back below removes only the message name: a list of
    // just "WM_KRT_VARCHANGE" reaches MacVarChange as the name alone.
    list.insert(list.begin(), m_szPluginName);
    const std::string last = LastText(list);
    m_host.SystemLog(last);
    if (last == "WM_KRT_VARCHANGE") {
        list.pop_back();
        CallPage("MacVarChange", list);
    } else if (last == "WM_KRT_TIMELINE") {
        list.pop_back();
        CallPage("MacTimelineTrigger", list);
    } else {
        // Here the last item is part of the data, so the list goes out whole.
        CallPage("MacUserScript", list);
    }
}

void SafariPlugin::selectViewportByMousePosition(int32_t x, int32_t y) {
    m_iMousePositionX = x;
    m_iMousePositionY = y;
    m_iLastViewportSelect = m_pEngine->SelectViewportByMousePosition(m_hPluginHandle, x, y);
}

std::string SafariPlugin::MouseToPage(const char* event, const char* handlerName, double x,
                                      double y, bool drag) {
    const auto truncated = [](double v) {
        // Only NaN differs from itself. std::clamp would let it through, and casting it to an
        // integer is undefined.
        if (!(v == v))
            return int32_t{0};
        return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    };
    const int32_t ix = truncated(x);
    const int32_t iy = truncated(y);
    // Position and viewport are stored before the engine and the page hear of the event, so a
    // handler that asks for them gets this event's values.
    selectViewportByMousePosition(ix, iy);
    // The engine gets the unrounded coordinates, while MacMouseCallback gets whole ones: 10.7 goes
    // out as 10.7 here and as 10 there.
    const std::string answer = m_pEngine->MacProc(m_hPluginHandle, event, x, y);
    if (answer == kNoCallback)
        return answer;
    if (drag)
        CallPage("OnQuelmMouseMove", {});
    else if (answer.empty())
        CallPage(handlerName, {});
    else
        CallPage("MacMouseCallback",
                 {m_szPluginName, std::string(handlerName), static_cast<double>(ix),
                  static_cast<double>(iy)});
    return answer;
}

void SafariPlugin::mouseDown(double x, double y, int32_t clickCount) {
    if (!EngineReady())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Counts of 2 and above take the double-click branch, which does not call unlockCallbackEvent.
    if (clickCount < 2) {
        MouseToPage("WM_LBUTTONDOWN", "OnQuelmLMouseDown", x, y, false);
        m_pEngine->unlockCallbackEvent(m_hPluginHandle);
    } else {
        MouseToPage("WM_LBUTTONDBLCLK", "OnQuelmLMouseDbClick", x, y, false);
    }
}

void SafariPlugin::mouseUp(double x, double y) {
    if (!EngineReady())
        return;
    MouseToPage("WM_LBUTTONUP", "OnQuelmLMouseUp", x, y, false);
    m_pEngine->unlockCallbackEvent(m_hPluginHandle);
}

void SafariPlugin::rightMouseDown(double x, double y, int32_t clickCount) {
    if (!EngineReady())
        return;
    if (clickCount < 2) {
        MouseToPage("WM_RBUTTONDOWN", "OnQuelmRMouseDown", x, y, false);
        m_pEngine->unlockCallbackEvent(m_hPluginHandle);
    } else {
        MouseToPage("WM_RBUTTONDBLCLK", "OnQuelmRMouseDbClick", x, y, false);
    }
}

void SafariPlugin::rightMouseUp(double x, double y) {
    if (!EngineReady())
        return;
    MouseToPage("WM_RBUTTONUP", "OnQuelmRMouseUp", x, y, false);
    m_pEngine->unlockCallbackEvent(m_hPluginHandle);
}

void SafariPlugin::mouseMoved(double x, double y) {
    const KRTMacGLView::Rect bounds = m_glView->Bounds();
    // The bounds are half open: with width 800, x may be 0 or 799.5 but not 800. Writing the test
    // as a negated whole also turns away NaN, for which each comparison is false.
    if (!EngineReady() || !(x >= 0 && y >= 0 && x < bounds.width && y < bounds.height))
        return;
    MouseToPage("WM_MOUSEMOVE", "OnQuelmMouseMove", x, y, false);
}

void SafariPlugin::mouseDragged(double x, double y) {
    const KRTMacGLView::Rect bounds = m_glView->Bounds();
    if (!EngineReady() || !(x >= 0 && y >= 0 && x < bounds.width && y < bounds.height))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A drag is a move to the engine, and a plain move to the page unless the engine says no.
    MouseToPage("WM_MOUSEMOVE", "OnQuelmMouseMove", x, y, true);
}

void SafariPlugin::rightMouseDragged(double x, double y) { mouseDragged(x, y); }
