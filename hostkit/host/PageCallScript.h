#pragma once
// Timed page calls and mouse events read from JSON lines, one event per line:
//   {"time": 1.5, "view": 0, "method": "TakeIn", "arguments": [1, 2, 0, 3]}
//   {"time": 2.0, "view": "show", "mouse": "mouseDown", "x": 10, "y": 20, "clicks": 1}
// "view" is the view's index (from 0) or its "id" attribute; blank lines are skipped.
#include "MouseEvent.h"
#include "WebScriptValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelm::host {

struct PageEvent {
    double time = 0;
    std::optional<int64_t> viewIndex;
    std::string viewId; // when the line names the view by its id
    std::string method; // a page call's method, empty for a mouse event
    std::vector<hostkit::WebScriptValue> arguments;
    std::optional<hostkit::MouseEvent> mouse;
};

struct PageCallScript {
    std::vector<PageEvent> events; // sorted by time, file order kept for equal times
    std::string error;             // "line N: reason" when the file is bad

    // Reads a file; maxTime bounds the event times.
    static PageCallScript Read(const std::string& path, double maxTime);
    static PageCallScript Parse(const std::string& text, double maxTime);
};

} // namespace quelm::host
