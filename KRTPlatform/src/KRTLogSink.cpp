#include "KRTLogSink.h"

#include "KRTLogFile.h"
#include "KRTLogFormat.h"
#include "KRT_Lock.h"

#include <cstdio>

namespace KRTLogSink {
namespace {

KRT_Lock& StandardOutputLock() {
    static KRT_Lock lock;
    return lock;
}

} // namespace

void WriteToStandardOutput(const std::string& line) {
    KRT_LockGuard guard(StandardOutputLock());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void AppendToCacheFile(const wchar_t* fileName, const std::string& line) {
    // Whole record first: it lands as one piece at the end of the file.
    KRTLogFile::Append(fileName, KRTLogFormat::TimePrefix() + line);
}

} // namespace KRTLogSink
