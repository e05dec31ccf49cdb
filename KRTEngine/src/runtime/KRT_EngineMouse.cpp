// The engine's record of the mouse handler posted last, and the scene's mouse handlers: each
// mouse event picks what lies under the mouse and runs the Lua handlers of the interactive
// containers it enters, leaves, moves over, presses or releases.
#include "runtime/KRT_Engine.h"

#include "scene/KRT_Container.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"
#include "script/KRT_ScriptEngine.h"

#include <optional>

namespace {

// What one button holds, or what a pick found: the container, its object, station, channel.
struct MouseTarget {
    // Empty when nothing was picked or is held; RunHandler returns at once for such a target.
    std::shared_ptr<KRT_Container> container;
    // May be null while the container is set: UnloadPlayableObject can clear a held object and
    // leave its container. RunHandler then still runs the script, but charges no scene for the
    // time.
    std::shared_ptr<KRT_IPlayableObject> object;
    uint32_t stationId = 0;
    uint32_t channelId = 0;
};

// Reads what GetInteractivityObject stored in the window, so it belongs after that call; before
// it, the values are those of an earlier event.
MouseTarget Picked(const KRT_RenderWindow& window) {
    return {window.GetPickedContainer(), window.GetPickedObject(), window.GetPickedStationID(),
            window.GetPickedChannelID()};
}

// GetInteractivityObject moves the current container and object here on every pick. A second pick
// within one event would therefore make both targets name the same container, and the change from
// one to the other would be lost.
MouseTarget LastPicked(const KRT_RenderWindow& window) {
    return {window.GetLastPickedContainer(), window.GetLastPickedObject(),
            window.GetLastPickedStationID(), window.GetLastPickedChannelID()};
}

// The two buttons differ only in which of the window's held values they use.
struct MouseButton {
    const char* downHandler;
    const char* upHandler;
    // Tells that the button is down, apart from what it holds: a press on empty space sets the
    // flag and holds no container.
    bool (KRT_RenderWindow::*getHolding)() const;
    void (KRT_RenderWindow::*setHolding)(bool);
    std::shared_ptr<KRT_Container> (KRT_RenderWindow::*getContainer)() const;
    void (KRT_RenderWindow::*setContainer)(const std::shared_ptr<KRT_Container>&);
    std::shared_ptr<KRT_IPlayableObject> (KRT_RenderWindow::*getObject)() const;
    void (KRT_RenderWindow::*setObject)(const std::shared_ptr<KRT_IPlayableObject>&);
    uint32_t (KRT_RenderWindow::*getStation)() const;
    void (KRT_RenderWindow::*setStation)(uint32_t);
    uint32_t (KRT_RenderWindow::*getChannel)() const;
    void (KRT_RenderWindow::*setChannel)(uint32_t);

    MouseTarget Held(const KRT_RenderWindow& w) const {
        return {(w.*getContainer)(), (w.*getObject)(), (w.*getStation)(), (w.*getChannel)()};
    }
    // Writes all four values together; an empty MouseTarget clears the hold.
    void Hold(KRT_RenderWindow& w, const MouseTarget& target) const {
        (w.*setContainer)(target.container);
        (w.*setObject)(target.object);
        (w.*setStation)(target.stationId);
        (w.*setChannel)(target.channelId);
    }
};

// The entries follow the declaration order of MouseButton. Station and channel accessors have the
// same types, so swapping them would compile and mix up the ids without a warning.
const MouseButton kLeftButton{
    "OnLMouseDown",
    "OnLMouseUp",
    &KRT_RenderWindow::GetLMouseHolding,
    &KRT_RenderWindow::SetLMouseHolding,
    &KRT_RenderWindow::GetLMouseHoldingContainer,
    &KRT_RenderWindow::SetLMouseHoldingContainer,
    &KRT_RenderWindow::GetLMouseHoldingObject,
    &KRT_RenderWindow::SetLMouseHoldingObject,
    &KRT_RenderWindow::GetLMouseHoldingStationID,
    &KRT_RenderWindow::SetLMouseHoldingStationID,
    &KRT_RenderWindow::GetLMouseHoldingChannelID,
    &KRT_RenderWindow::SetLMouseHoldingChannelID,
};

const MouseButton kRightButton{
    "OnRMouseDown",
    "OnRMouseUp",
    &KRT_RenderWindow::GetRMouseHolding,
    &KRT_RenderWindow::SetRMouseHolding,
    &KRT_RenderWindow::GetRMouseHoldingContainer,
    &KRT_RenderWindow::SetRMouseHoldingContainer,
    &KRT_RenderWindow::GetRMouseHoldingObject,
    &KRT_RenderWindow::SetRMouseHoldingObject,
    &KRT_RenderWindow::GetRMouseHoldingStationID,
    &KRT_RenderWindow::SetRMouseHoldingStationID,
    &KRT_RenderWindow::GetRMouseHoldingChannelID,
    &KRT_RenderWindow::SetRMouseHoldingChannelID,
};

} // namespace

// The name is replaced under its own lock, so a reader taking the same lock never sees a
// half-written string.
void KRT_Engine::PostMouseEvent(const std::wstring& name) {
    KRT_LockGuard guard(m_lastMouseEventLock);
    m_strLastMouseEvent = name;
}

// Runs the container's script for the target and then, when it ran, its handler. Both are
// the scene's work, charged to its time in the current frame with its other scripts.
static void RunHandler(KRT_ScriptEngine* scripts, const char* handler, const MouseTarget& target,
                       const std::wstring& pickedName) {
    if (!scripts || !target.container)
        return;
    const auto function = target.container->GetInteractiveFunc();
    if (!function)
        return;
    const std::shared_ptr<KRT_Scene> scene = target.object ? target.object->GetScene(0) : nullptr;
    // The optional keeps the span alive past the if, up to the return, so that it covers both the
    // script and the handler call.
    std::optional<KRT_FrameTime::Span> span;
    if (scene)
        span.emplace(scene->GetFrameTime());
    if (scripts->ExecuteScript(function->GetScript(), target.object, target.stationId,
                               target.channelId) == 1)
        scripts->CallLuaFunction(handler, KRT_ScriptEngine::EMPTY_ARG_LIST, pickedName);
}

// The position packs x in the low 16 bits and y in the high 16: 0x00640032 gives x = 50 and y =
// 100. Returns 0 only when the handle has no window.
int KRT_Engine::FireMouseMove(int windowHandle, uint32_t position, uint32_t flags) {
    SetInteractivityPosition(windowHandle, static_cast<int>(position & 0xFFFFu),
                             static_cast<int>(position >> 16), flags);
    // The pick uses the position stored just above, so the order matters. The name is that of the
    // container now under the mouse, empty for none, and OnMouseLeave receives it too.
    const std::wstring name = GetInteractivityObject(windowHandle);
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(windowHandle);
    if (!window)
        return 0;
    KRT_ScriptEngine* const scripts = m_pScriptEngine.get();
    const MouseTarget picked = Picked(*window);
    const MouseTarget last = LastPicked(*window);
    // Moving from A to B leaves A, then enters B. Coming from empty space, the last container is
    // null and the leave call does nothing.
    if (last.container != picked.container) {
        RunHandler(scripts, "OnMouseLeave", last, name);
        if (!picked.container)
            return 1;
        const MouseTarget left = kLeftButton.Held(*window);
        const MouseTarget right = kRightButton.Held(*window);
        // With A held, moving on to B runs no enter handler, while returning to A runs A's with
        // the values stored at the press.
        if (left.container || right.container) {
            // While a button holds a container, only re-entering that one counts.
            if (picked.container == left.container)
                RunHandler(scripts, "OnMouseEnter", left, name);
            if (picked.container == right.container)
                RunHandler(scripts, "OnMouseEnter", right, name);
        } else {
            RunHandler(scripts, "OnMouseEnter", picked, name);
        }
    } else if (picked.container) {
        RunHandler(scripts, "OnMouseMove", last, name);
    }
    return 1;
}

// The press and release of either button.
static int ButtonDown(KRT_Engine& engine, KRT_ScriptEngine* scripts, int windowHandle,
                      const MouseButton& button) {
    // Picks afresh at the window's stored mouse position. This also shifts the current pick to the
    // last one, so the next move is compared with what the press found.
    const std::wstring name = engine.GetInteractivityObject(windowHandle);
    const std::shared_ptr<KRT_RenderWindow> window = engine.GetRenderWindowByParentHandle(windowHandle);
    if (!window)
        return 0;
    const MouseTarget picked = Picked(*window);
    // A press on nothing stores no target, yet the holding flag is still set below; ButtonUp tells
    // the two cases apart.
    if (picked.container && picked.object) {
        button.Hold(*window, picked);
        RunHandler(scripts, button.downHandler, picked, name);
    }
    (window.get()->*button.setHolding)(true);
    return 1;
}

static int ButtonUp(KRT_Engine& engine, KRT_ScriptEngine* scripts, int windowHandle,
                    const MouseButton& button) {
    const std::wstring name = engine.GetInteractivityObject(windowHandle);
    const std::shared_ptr<KRT_RenderWindow> window = engine.GetRenderWindowByParentHandle(windowHandle);
    if (!window)
        return 0;
    const MouseTarget picked = Picked(*window);
    const bool pickedSet = picked.container && picked.object;
    // A release without a recorded press runs no handler, but still clears the hold below.
    if ((window.get()->*button.getHolding)()) {
        const MouseTarget held = button.Held(*window);
        // The press began on empty space, so no container is owed an up handler; the one now under
        // the mouse gets OnMouseEnter.
        if (!held.container) {
            if (pickedSet)
                RunHandler(scripts, "OnMouseEnter", picked, name);
        } else if (held.container != picked.container) {
            // Pressed on A and released on B: A gets its up handler, then B the OnMouseEnter that
            // FireMouseMove held back during the drag.
            RunHandler(scripts, button.upHandler, held, name);
            if (pickedSet)
                RunHandler(scripts, "OnMouseEnter", picked, name);
        } else if (pickedSet) {
            RunHandler(scripts, button.upHandler, picked, name);
        }
    }
    (window.get()->*button.setHolding)(false);
    // Cleared after the handlers have run. A container left here would keep FireMouseMove from
    // entering any other.
    button.Hold(*window, MouseTarget{});
    return 1;
}

// The second argument is ignored: the pick relies on the position last set through
// SetInteractivityPosition.
int KRT_Engine::FireLButtonDown(int windowHandle, uint32_t) {
    return ButtonDown(*this, m_pScriptEngine.get(), windowHandle, kLeftButton);
}

int KRT_Engine::FireLButtonUp(int windowHandle, uint32_t) {
    return ButtonUp(*this, m_pScriptEngine.get(), windowHandle, kLeftButton);
}

int KRT_Engine::FireRButtonDown(int windowHandle, uint32_t) {
    return ButtonDown(*this, m_pScriptEngine.get(), windowHandle, kRightButton);
}

int KRT_Engine::FireRButtonUp(int windowHandle, uint32_t) {
    return ButtonUp(*this, m_pScriptEngine.get(), windowHandle, kRightButton);
}
