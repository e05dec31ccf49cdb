#include "KRTLogSink.h"

#include "KRTPlatform.h"
#include "KRT_Lock.h"
#include "UtfConverter.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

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

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

void WriteToStandardOutput(const std::string& line) {
    KRT_LockGuard guard(StandardOutputLock());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void AppendToCacheFile(const wchar_t* fileName, const std::string& line) {
    const std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    if (folder.empty())
        return;
    const std::string path = UtfConverter::ToUtf8(folder + fileName);
    if (path.empty())
        return;
    // Whole record first: with O_APPEND one write lands as one piece at the end.
    const std::string record = TimePrefix() + line;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteAll(fd, record);
    ::close(fd);
}

} // namespace KRTLogSink
