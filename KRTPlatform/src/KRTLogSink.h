#pragma once
// Where log lines go: standard output and the log files of the cache folder. Each line
// leaves in one write so that lines from concurrent callers never interleave.
#include <string>

namespace KRTLogSink {

// Writes line (UTF-8) to standard output.
void WriteToStandardOutput(const std::string& line);

// Queues line (UTF-8) for the log file fileName in the cache folder, preceded by the local
// time as "[h:m:s]: ", within the file's bound (KRTLogFile); never waits on the file. A line
// that cannot be written is counted there. New files are private to the user.
void AppendToCacheFile(const wchar_t* fileName, const std::string& line);

} // namespace KRTLogSink
