/*
 * Joins an OpenGLView to the interface a plug-in view draws through. Most calls go from the
 * interface down to the base view, while a reshape goes the other way, from the base view up to
 * the installed handler.
 */
#pragma once
// An OpenGL view of the host layer under a plug-in view: the plug-in view reshapes with it.
#include "KRTMacGLView.h"
#include "OpenGLView.h"

namespace hostkit {

class MacOpenGLView : public OpenGLView, public KRTMacGLView {
public:
    bool MakeCurrentContext() override { return makeCurrentContext(); }
    int32_t Samples() const override { return pixelFormat().samples; }
    KRTMacGLView::Rect VisibleRect() const override { return Convert(visibleRect()); }
    KRTMacGLView::Rect Bounds() const override { return Convert(bounds()); }
    void UpdateContext() override { update(); }
    void SetNeedsDisplay() override { setNeedsDisplay(true); }
    // Qualified to skip the override below: a handler that calls this would otherwise be called
    // again without end.
    void BaseReshape() override { OpenGLView::reshape(); }
    void SetReshapeHandler(std::function<void()> handler) override { m_onReshape = std::move(handler); }

    void reshape() override {
        // A handler replaces the base's reshape, so the context keeps its old size until the
        // handler calls BaseReshape or UpdateContext.
        if (m_onReshape)
            m_onReshape();
        else
            OpenGLView::reshape();
    }

private:
    static KRTMacGLView::Rect Convert(const OpenGLView::Rect& r) {
        return KRTMacGLView::Rect{r.x, r.y, r.width, r.height};
    }
    std::function<void()> m_onReshape;
};

} // namespace hostkit
