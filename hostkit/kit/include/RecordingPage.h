#pragma once
// A page for tests: keeps every call in order.
#include "PageScriptObject.h"

#include <string>
#include <vector>

namespace hostkit {

class RecordingPage : public PageScriptObject {
public:
    struct Call {
        std::string name;
        std::vector<WebScriptValue> arguments;
    };

    void callWebScriptMethod(const std::string& name,
                             const std::vector<WebScriptValue>& arguments) override;

    const std::vector<Call>& Calls() const { return m_calls; }
    // The calls of one function, in order.
    std::vector<Call> CallsOf(const std::string& name) const;
    void Clear() { m_calls.clear(); }

private:
    std::vector<Call> m_calls;
};

} // namespace hostkit
