#pragma once
// Where log lines go: standard output and the log files of the cache folder. Each line
// leaves in one write so that lines from concurrent callers never interleave.
#include <string>

namespace KRTLogSink {

// Writes line (UTF-8) to standard output.
void WriteToStandardOutput(const std::string& line);

// Appends line (UTF-8) to the log file fileName in the cache folder, preceded by the local
// time as "[h:m:s]: ", within the file's bound (KRTLogFile). Without a cache folder, or when
// the file cannot be opened, the line is dropped silently. New files are private to the user.
void AppendToCacheFile(const wchar_t* fileName, const std::string& line);

} // namespace KRTLogSink
