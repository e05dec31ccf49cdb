#pragma once
// The system log of the desktop: one line per message, apart from the program's own log
// files. Here it goes to standard error (standard output carries the page's lines), or to a
// sink that a test or the host program installs. Safe from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace hostkit::SystemLog {

using Sink = std::function<void(const std::string& line)>;

// Writes the text as one line: a trailing newline of the text is dropped, line breaks and
// other control characters inside it become blanks.
void Write(std::string_view text);
// Replaces the sink; an empty one restores standard error. Returns the previous sink.
Sink SetSink(Sink sink);

} // namespace hostkit::SystemLog
