/*
 * Delivers mouse events to a responder through a table of member functions indexed by event type,
 * and finds types by name. Coordinates stay doubles in the event and are narrowed or tested
 * against a size on request.
 */
#include "MouseEvent.h"

#include "WebScriptConversion.h"

#include <utility>

namespace hostkit {

namespace {

using Handler = void (MouseResponder::*)(const MouseEvent&);

// By MouseEventType.
constexpr Handler kHandlers[] = {
    &MouseResponder::mouseDown,      &MouseResponder::mouseUp,
    &MouseResponder::rightMouseDown, &MouseResponder::rightMouseUp,
    &MouseResponder::mouseMoved,     &MouseResponder::mouseDragged,
    &MouseResponder::rightMouseDragged,
};
// Ties the table's length to the last type's number. The order of the entries is not checked and
// must follow the enumeration.
static_assert(std::size(kHandlers) == static_cast<size_t>(MouseEventType::RightMouseDragged) + 1);

} // namespace

// A plain cast of a double beyond the int32 range would be undefined behaviour.
int32_t MouseEvent::TruncatedX() const { return WebScriptConversion::SaturateToInt32(x); }
int32_t MouseEvent::TruncatedY() const { return WebScriptConversion::SaturateToInt32(y); }

// The far edges are outside: with a width of 100, x = 99.9 is inside and x = 100 is not. A NaN
// coordinate fails the comparisons and counts as outside.
bool MouseEvent::IsInside(double width, double height) const {
    return x >= 0 && x < width && y >= 0 && y < height;
}

void DispatchMouseEvent(MouseResponder& responder, const MouseEvent& event) {
    const auto index = static_cast<size_t>(event.type);
    // A type number beyond the table is dropped without a call.
    if (index < std::size(kHandlers))
        (responder.*kHandlers[index])(event);
}

// The match is exact, including case; an unknown name gives no type.
std::optional<MouseEventType> MouseEventTypeByName(std::string_view name) {
    static constexpr std::pair<std::string_view, MouseEventType> kNames[] = {
        {"mouseDown", MouseEventType::LeftMouseDown},
        {"mouseUp", MouseEventType::LeftMouseUp},
        {"rightMouseDown", MouseEventType::RightMouseDown},
        {"rightMouseUp", MouseEventType::RightMouseUp},
        {"mouseMoved", MouseEventType::MouseMoved},
        {"mouseDragged", MouseEventType::LeftMouseDragged},
        {"rightMouseDragged", MouseEventType::RightMouseDragged},
    };
    for (const auto& [known, type] : kNames)
        if (known == name)
            return type;
    return std::nullopt;
}

} // namespace hostkit
