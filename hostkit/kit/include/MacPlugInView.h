#pragma once
// The plug-in view (SafariPlugin) embedded in the host layer: the browser's life-cycle calls
// and mouse events go to it, its page calls go to the page's script object, and its OpenGL
// view gets the tag's size as its frame, as a page's layout would give it.
#include "MacHostServices.h"
#include "MouseEvent.h"
#include "PageScriptObject.h"
#include "SafariPlugin.h"
#include "WebPlugIn.h"
#include "WebScriptMethodTable.h"

#include <memory>

namespace hostkit {

class MacPlugInView : public WebPlugIn, public MouseResponder {
public:
    // nullptr when the view cannot be made (no suitable pixel format).
    static std::unique_ptr<MacPlugInView> Create(const PlugInArguments& arguments, KRTMacHost& host,
                                                 PageScriptObject* page);
    ~MacPlugInView() override;

    void webPlugInInitialize() override { m_view->webPlugInInitialize(); }
    void webPlugInStart() override { m_view->webPlugInStart(); }
    void webPlugInStop() override { m_view->webPlugInStop(); }
    void webPlugInDestroy() override { m_view->webPlugInDestroy(); }

    void mouseDown(const MouseEvent& e) override { m_view->mouseDown(e.x, e.y, e.clickCount); }
    void mouseUp(const MouseEvent& e) override { m_view->mouseUp(e.x, e.y); }
    void rightMouseDown(const MouseEvent& e) override {
        m_view->rightMouseDown(e.x, e.y, e.clickCount);
    }
    void rightMouseUp(const MouseEvent& e) override { m_view->rightMouseUp(e.x, e.y); }
    void mouseMoved(const MouseEvent& e) override { m_view->mouseMoved(e.x, e.y); }
    void mouseDragged(const MouseEvent& e) override { m_view->mouseDragged(e.x, e.y); }
    void rightMouseDragged(const MouseEvent& e) override { m_view->rightMouseDragged(e.x, e.y); }

    SafariPlugin& view() const { return *m_view; }
    // What the page scripts: the view's methods by the view's selector table.
    const WebScriptMethodTable& objectForWebScript() const { return m_methods; }
    // The view's frame changes size (the page's layout moved).
    void setFrameSize(int32_t width, int32_t height);

private:
    class Page;
    MacPlugInView() = default;
    std::unique_ptr<Page> m_page;
    std::unique_ptr<SafariPlugin> m_view;
    WebScriptMethodTable m_methods;
};

// A factory for the life-cycle driver: every view calls the same page.
WebPlugInFactory MacPlugInFactory(KRTMacHost& host, PageScriptObject* page);

} // namespace hostkit
