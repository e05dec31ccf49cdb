#pragma once
// Mouse events as a view receives them, located in view coordinates: origin at the view's
// top-left corner, y growing downwards (the view is flipped), in pixels.
#include <cstdint>
#include <optional>
#include <string_view>

namespace hostkit {

enum class MouseEventType {
    LeftMouseDown,
    LeftMouseUp,
    RightMouseDown,
    RightMouseUp,
    MouseMoved,
    LeftMouseDragged,
    RightMouseDragged,
};

struct MouseEvent {
    MouseEventType type = MouseEventType::MouseMoved;
    double x = 0;
    double y = 0;
    int32_t clickCount = 1; // presses: 2 and more for a double click

    // x and y truncated towards zero and saturated to 32 bits (NaN gives 0).
    int32_t TruncatedX() const;
    int32_t TruncatedY() const;
    // Whether the point lies inside a view of the given size: 0 <= x < width, 0 <= y < height.
    bool IsInside(double width, double height) const;
};

// What receives a view's mouse events, one operation per event type.
class MouseResponder {
public:
    virtual ~MouseResponder() = default;
    virtual void mouseDown(const MouseEvent&) {}
    virtual void mouseUp(const MouseEvent&) {}
    virtual void rightMouseDown(const MouseEvent&) {}
    virtual void rightMouseUp(const MouseEvent&) {}
    virtual void mouseMoved(const MouseEvent&) {}
    virtual void mouseDragged(const MouseEvent&) {}
    virtual void rightMouseDragged(const MouseEvent&) {}
};

// The event type of a responder operation's name ("mouseDown", "rightMouseDragged", ...), by
// which pages and page-call scripts name events; none for any other text.
std::optional<MouseEventType> MouseEventTypeByName(std::string_view name);

// Hands the event to the responder's operation for its type.
void DispatchMouseEvent(MouseResponder& responder, const MouseEvent& event);

} // namespace hostkit
