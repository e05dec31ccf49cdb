#pragma once
// The page's window script object: the plug-in calls the page's functions by name with an
// argument list. Results are ignored; a page without the function fails the call in the
// page, which the plug-in does not notice.
#include "WebScriptValue.h"

#include <string>
#include <vector>

namespace hostkit {

class PageScriptObject {
public:
    virtual ~PageScriptObject() = default;
    virtual void callWebScriptMethod(const std::string& name,
                                     const std::vector<WebScriptValue>& arguments) = 0;
};

} // namespace hostkit
