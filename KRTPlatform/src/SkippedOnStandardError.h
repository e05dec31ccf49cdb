#pragma once
// Refusals of entries that go to standard error rather than to a log: those of the log files'
// own names (a link or FIFO planted under "quelm_console.log"), which, written to a log, would
// come back to the same file. A log writer meets such an entry at every line it writes, so
// the first refusal of an entry is said and the ones after it are counted and said as one
// line at most once a second ("Skipped ... [250 more]"); what is counted when the process
// ends is said then (SayCounts).
#include <string>

namespace KRTCacheFile::SkippedOnStandardError {

// A refusal of the entry path, for the reason what.
void Say(const std::string& path, const char* what);

// Says every count not said yet.
void SayCounts();

} // namespace KRTCacheFile::SkippedOnStandardError
