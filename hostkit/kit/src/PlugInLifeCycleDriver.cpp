/*
 * Creates plug-in views through a factory and takes them through initialize, start, stop and
 * destroy, refusing requests that do not fit a view's state. Views are named by their index in
 * m_views. Slots are kept after removal, so an index is not reused and still reports Destroyed.
 */
#include "PlugInLifeCycleDriver.h"

namespace hostkit {

PlugInLifeCycleDriver::PlugInLifeCycleDriver(WebPlugInFactory factory)
    : m_factory(std::move(factory)) {}

PlugInLifeCycleDriver::~PlugInLifeCycleDriver() { RemoveAll(); }

std::optional<size_t> PlugInLifeCycleDriver::Embed(const PlugInArguments& arguments) {
    // Without a factory, or when it returns no view, no slot is added.
    std::unique_ptr<WebPlugIn> view = m_factory ? m_factory(arguments) : nullptr;
    if (!view)
        return std::nullopt;
    m_views.push_back(Slot{std::move(view), State::Running});
    // Taken before the view is started: afterwards the last slot may belong to a view embedded
    // meanwhile.
    const size_t index = m_views.size() - 1;
    // Indexing again after each call: a view's start may embed further views.
    m_views[index].view->webPlugInInitialize();
    m_views[index].view->webPlugInStart();
    return index;
}

bool PlugInLifeCycleDriver::Hide(size_t index) {
    if (index >= m_views.size() || m_views[index].state != State::Running)
        return false;
    // Set before the call, so a view that calls back into the driver while stopping already reads
    // as Stopped.
    m_views[index].state = State::Stopped;
    m_views[index].view->webPlugInStop();
    return true;
}

bool PlugInLifeCycleDriver::Show(size_t index) {
    if (index >= m_views.size() || m_views[index].state != State::Stopped)
        return false;
    m_views[index].state = State::Running;
    m_views[index].view->webPlugInStart();
    return true;
}

bool PlugInLifeCycleDriver::Remove(size_t index) {
    if (index >= m_views.size() || m_views[index].state == State::Destroyed)
        return false;
    // A hidden view was stopped by Hide and must not be stopped twice.
    if (m_views[index].state == State::Running)
        m_views[index].view->webPlugInStop();
    m_views[index].state = State::Destroyed;
    m_views[index].view->webPlugInDestroy();
    // Moved out first, so that the slot already reads as gone while the view is deleted.
    std::unique_ptr<WebPlugIn> gone = std::move(m_views[index].view);
    gone.reset();
    return true;
}

void PlugInLifeCycleDriver::RemoveAll() {
    // The size is read again on each pass, so views embedded during the removal are removed too.
    for (size_t i = 0; i < m_views.size(); ++i)
        Remove(i);
}

size_t PlugInLifeCycleDriver::LiveCount() const {
    size_t live = 0;
    for (const Slot& slot : m_views)
        live += slot.state != State::Destroyed;
    return live;
}

std::optional<PlugInLifeCycleDriver::State> PlugInLifeCycleDriver::StateOf(size_t index) const {
    if (index >= m_views.size())
        return std::nullopt;
    return m_views[index].state;
}

// Null for an unknown index and also for a removed view, whose pointer was moved out of its slot.
WebPlugIn* PlugInLifeCycleDriver::View(size_t index) const {
    return index < m_views.size() ? m_views[index].view.get() : nullptr;
}

} // namespace hostkit
