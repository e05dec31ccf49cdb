/*
 * Stands in for a page by recording the calls made to it, with their arguments, instead of running
 * them.
 */
#include "RecordingPage.h"

namespace hostkit {

void RecordingPage::callWebScriptMethod(const std::string& name,
                                        const std::vector<WebScriptValue>& arguments) {
    m_calls.push_back(Call{name, arguments});
}

// Returns copies in call order, so later calls do not change the result.
std::vector<RecordingPage::Call> RecordingPage::CallsOf(const std::string& name) const {
    std::vector<Call> calls;
    for (const Call& call : m_calls)
        if (call.name == name)
            calls.push_back(call);
    return calls;
}

} // namespace hostkit
