#pragma once
// What the browser calls on a plug-in view over its life, and the factory that makes views.
#include "PlugInArguments.h"

#include <functional>
#include <memory>

namespace hostkit {

class WebPlugIn {
public:
    virtual ~WebPlugIn() = default;
    virtual void webPlugInInitialize() {}
    virtual void webPlugInStart() = 0;
    virtual void webPlugInStop() = 0;
    virtual void webPlugInDestroy() = 0;
};

// Makes a view for creation arguments; nullptr when no view can be made.
using WebPlugInFactory = std::function<std::unique_ptr<WebPlugIn>(const PlugInArguments&)>;

} // namespace hostkit
