#pragma once
// Drives plug-in views as a browser does, in its order:
//   embedding:  create (factory), webPlugInInitialize, webPlugInStart;
//   hiding:     webPlugInStop (a running view only);
//   showing:    webPlugInStart (a stopped view only);
//   removing:   webPlugInStop when running, then webPlugInDestroy; the view is deleted then.
// Calls out of this order are refused (false), never passed on. Views still embedded when the
// driver goes are removed in the order they were embedded.
#include "WebPlugIn.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace hostkit {

class PlugInLifeCycleDriver {
public:
    enum class State { Running, Stopped, Destroyed };

    explicit PlugInLifeCycleDriver(WebPlugInFactory factory);
    ~PlugInLifeCycleDriver();
    PlugInLifeCycleDriver(const PlugInLifeCycleDriver&) = delete;
    PlugInLifeCycleDriver& operator=(const PlugInLifeCycleDriver&) = delete;

    // The index of the new view, or nullopt when the factory made none.
    std::optional<size_t> Embed(const PlugInArguments& arguments);
    bool Hide(size_t index);
    bool Show(size_t index);
    bool Remove(size_t index);
    void RemoveAll();

    size_t Count() const { return m_views.size(); }
    size_t LiveCount() const;
    std::optional<State> StateOf(size_t index) const;
    // The view, or nullptr once it is destroyed (or for an unknown index).
    WebPlugIn* View(size_t index) const;

private:
    struct Slot {
        std::unique_ptr<WebPlugIn> view;
        State state = State::Running;
    };
    WebPlugInFactory m_factory;
    std::vector<Slot> m_views;
};

} // namespace hostkit
