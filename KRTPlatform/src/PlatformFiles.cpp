/*
 * Opens, reads, writes, positions and deletes files for callers that hold plain descriptors as
 * handles, where 0 means nothing was opened. Both ways of opening go through the local Open, which
 * converts the path and keeps the handle clear of the standard streams. ReadFile and WriteFile use
 * the descriptor's own position, which SeekFile moves, while ReadFileAt takes an offset and leaves
 * that position alone. The caller owns a handle until CloseFile.
 */
#include "KRTAssert.h"
#include "KRTPlatform.h"
#include "SystemPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KRTPlatform {

namespace {

// Data files are never executable.
constexpr mode_t FILE_MODE = 0644;

// Indexed by FILE_ACCESS, so the order here must match the enumeration.
constexpr int OPEN_FLAGS[] = {
    O_RDONLY,                    // FILE_READ
    O_WRONLY | O_CREAT,          // FILE_WRITE: an existing file keeps its content
    O_RDWR | O_CREAT,            // FILE_READWRITE
    O_RDWR | O_CREAT | O_APPEND, // FILE_APPEND
};

// Indexed by FILE_SEEK_MODE in the same way.
constexpr int SEEK_ORIGINS[] = {SEEK_SET, SEEK_CUR, SEEK_END};

// 0 is this API's "nothing opened", and a file behind 1 or 2 would receive stray console
// output, so a descriptor the system hands out there moves above the standard streams.
int MoveAboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // The duplicate is the lowest free descriptor from 3 up. It needs close-on-exec requested
    // again, because a plain duplicate does not inherit that flag.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    // If duplicating failed this is -1, with the first descriptor already closed, and Open reports
    // 0.
    return moved;
}

int Open(const wchar_t* path, int flags) {
    const std::string systemPath = SystemPath::FromWide(path);
    if (systemPath.empty())
        return 0;
    int fd;
    do {
        fd = ::open(systemPath.c_str(), flags | O_CLOEXEC, FILE_MODE);
    } while (fd < 0 && errno == EINTR);
    fd = MoveAboveStandardStreams(fd);
    return fd < 0 ? 0 : fd;
}

} // namespace

int OpenFile(const wchar_t* path, FILE_ACCESS access) {
    KRT_ASSERT(access >= FILE_READ && access <= FILE_APPEND);
    return Open(path, OPEN_FLAGS[access]);
}

int CreateNewFile(const wchar_t* path) {
    // An existing file is emptied rather than refused.
    return Open(path, O_RDWR | O_CREAT | O_TRUNC);
}

bool CloseFile(int fileHandle) {
    KRT_ASSERT(fileHandle != -1);
    // No file this layer opens is ever 0; closing it would take standard input away.
    if (fileHandle == 0)
        return false;
    return ::close(fileHandle) == 0;
}

unsigned int ReadFile(int fileHandle, void* buffer, unsigned int uiNumToRead) {
    KRT_ASSERT(fileHandle != -1);
    KRT_ASSERT(uiNumToRead != 0);
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < uiNumToRead) {
        const ssize_t got = ::read(fileHandle, bytes + done, uiNumToRead - done);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop, so the caller sees a count below
        // uiNumToRead and cannot tell them apart by it.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<unsigned int>(done);
}

// Succeeds only when all count bytes were read; on false the start of the buffer may already be
// overwritten. A count of 0 succeeds without a read.
bool ReadFileAt(int fileHandle, void* buffer, uint64_t count, uint64_t at) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (uint64_t done = 0; done < count;) {
        const ssize_t got =
            ::pread(fileHandle, bytes + done, count - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

unsigned int WriteFile(int fileHandle, const void* data, unsigned int uiNumToWrite) {
    KRT_ASSERT(fileHandle != -1);
    KRT_ASSERT(uiNumToWrite != 0);
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < uiNumToWrite) {
        // One write may take fewer bytes than asked, so the rest is offered again. On a
        // FILE_APPEND handle each write goes to the end of the file, wherever SeekFile moved the
        // position.
        const ssize_t put = ::write(fileHandle, bytes + done, uiNumToWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    return static_cast<unsigned int>(done);
}

bool SeekFile(int fileHandle, FILE_SEEK_MODE origin, int64_t offset) {
    KRT_ASSERT(fileHandle != -1);
    KRT_ASSERT(origin >= FILE_BEGIN && origin <= FILE_END);
    return ::lseek(fileHandle, static_cast<off_t>(offset), SEEK_ORIGINS[origin]) != -1;
}

uint32_t GetFilePointer(int fileHandle) {
    KRT_ASSERT(fileHandle != -1);
    const off_t position = ::lseek(fileHandle, 0, SEEK_CUR);
    // 0 stands for a failure as well as for the start of the file.
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

uint32_t GetFileSize(int fileHandle) {
    KRT_ASSERT(fileHandle != -1);
    struct stat status;
    if (::fstat(fileHandle, &status) != 0)
        return 0;
    return static_cast<uint32_t>(status.st_size);
}

bool DeleteFile(const wchar_t* path) {
    const std::string systemPath = SystemPath::FromWide(path);
    // This removes the name; a handle still open on the file goes on working until it is closed.
    return !systemPath.empty() && ::unlink(systemPath.c_str()) == 0;
}

} // namespace KRTPlatform
