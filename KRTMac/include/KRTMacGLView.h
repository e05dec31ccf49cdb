#pragma once
// The host's OpenGL view under a plug-in view: its context, its visible rectangle and the
// hooks of a desktop view. Coordinates are flipped (origin top-left, y downwards).
#include <cstdint>
#include <functional>

class KRTMacGLView {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };

    virtual ~KRTMacGLView() = default;
    virtual bool MakeCurrentContext() = 0;
    // Samples per pixel of the chosen pixel format; 0 for single sampling.
    virtual int32_t Samples() const = 0;
    virtual Rect VisibleRect() const = 0;
    virtual Rect Bounds() const = 0;
    // The context's surface follows the frame.
    virtual void UpdateContext() = 0;
    virtual void SetNeedsDisplay() = 0;
    // The base view's own reshape.
    virtual void BaseReshape() = 0;
    // Called when the host reshapes the view (its frame changed).
    virtual void SetReshapeHandler(std::function<void()> handler) = 0;
};
