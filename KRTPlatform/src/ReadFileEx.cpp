#include "KRTAssert.h"
#include "KRTPlatform.h"
#include "SystemPath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KRTPlatform {

namespace {

// The size travels back in 32 bits, so larger files are refused rather than cut.
constexpr uint64_t LARGEST_FILE = 0xFFFFFFFFull;

class OpenDescriptor {
public:
    explicit OpenDescriptor(const std::string& path) {
        // Non-blocking so that a FIFO or device under the name cannot stall the open.
        do {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (m_fd < 0 && errno == EINTR);
    }
    ~OpenDescriptor() {
        if (m_fd != -1)
            ::close(m_fd);
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Bytes read from the start until size or the end of the file; -1 on a read error.
int64_t ReadUpTo(int fd, unsigned char* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

} // namespace

uint32_t ReadFileEx(const wchar_t* path, void** buffer) {
    KRT_ASSERT(buffer != nullptr);
    const std::string systemPath = SystemPath::FromWide(path);
    if (systemPath.empty())
        return 0;
    OpenDescriptor file(systemPath);
    if (file.fd() == -1)
        return 0;
    return ReadFileEx(file.fd(), buffer);
}

uint32_t ReadFileEx(int fd, void** buffer) {
    KRT_ASSERT(buffer != nullptr);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size > LARGEST_FILE)
        return 0;
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!data)
        return 0;
    const int64_t got = ReadUpTo(fd, data, size);
    if (got < 0) {
        std::free(data);
        return 0;
    }
    data[got] = 0;
    *buffer = data;
    return static_cast<uint32_t>(got);
}

} // namespace KRTPlatform
