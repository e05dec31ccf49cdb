#pragma once
// A page for the command line: every call becomes one JSON line on an output stream
// (standard output by default), {"time": seconds, "function": name, "arguments": [...]}.
// Undefined and null arguments are written as null, texts as JSON strings (characters that
// UTF-16 cannot carry through as UTF-8 become U+FFFD), numbers as JSON numbers (whole ones without a
// fraction, NaN and the infinities, which JSON has no number for, as null). "time" is the run loop clock's time
// when a clock is given, else left out.
#include "PageScriptObject.h"

#include <cstdio>
#include <string>
#include <vector>

namespace hostkit {

class RunLoopClock;

class JsonLinesPage : public PageScriptObject {
public:
    explicit JsonLinesPage(std::FILE* out = stdout, const RunLoopClock* clock = nullptr);

    void callWebScriptMethod(const std::string& name,
                             const std::vector<WebScriptValue>& arguments) override;

    // The line for one call, without its newline.
    std::string LineFor(const std::string& name,
                        const std::vector<WebScriptValue>& arguments) const;

private:
    std::FILE* m_out;
    const RunLoopClock* m_clock;
};

} // namespace hostkit
