#include "KRTLogSink.h"

#include "KRTLogFile.h"
#include "KRT_Lock.h"

#include <cstdio>
#include <ctime>

namespace KRTLogSink {
namespace {

KRT_Lock& StandardOutputLock() {
    static KRT_Lock lock;
    return lock;
}

std::string TimePrefix() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        local = {};
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%d:%d:%d]: ", local.tm_hour, local.tm_min, local.tm_sec);
    return prefix;
}

} // namespace

void WriteToStandardOutput(const std::string& line) {
    KRT_LockGuard guard(StandardOutputLock());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void AppendToCacheFile(const wchar_t* fileName, const std::string& line) {
    // Whole record first: it lands as one piece at the end of the file.
    KRTLogFile::Append(fileName, TimePrefix() + line);
}

} // namespace KRTLogSink
