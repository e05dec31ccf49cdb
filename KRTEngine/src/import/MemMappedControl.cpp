#include "import/MemMappedControl.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "UtfConverter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t CACHE_FILE_MODE = 0600;

std::wstring Reason(int error) {
    return UtfConverter::FromUtf8(std::strerror(error));
}

void LogSystemError(const wchar_t* what, int error) {
    KRTError* const log = KRTError::getSingletonPtr();
    if (!log)
        return;
    log->SubmitLog(MemMappedControl::LOG_MEMORY_MAP, L"MemMapped", L"%s %s", what,
                   Reason(error).c_str());
}

// The system form of a wide path; "" for text that cannot name a file.
std::string SystemPath(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        return std::string();
    return UtfConverter::ToUtf8(path);
}

// The cache file opened for reading and writing: a regular file, private to the user.
int OpenCacheFile(const std::string& path, struct stat& status) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          CACHE_FILE_MODE);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((status.st_mode & 07777) != CACHE_FILE_MODE)
        ::fchmod(fd, CACHE_FILE_MODE);
    return fd;
}

// Real blocks for [from, to): extends a shorter file, and a full disk fails here rather
// than on a later write into the mapping. A file that was extended and then could not be
// given its blocks is cut back to its old length.
int AllocateBlocks(int fd, uint64_t oldFileLength, uint64_t from, uint64_t to) {
    if (to <= from)
        return 0;
    const int error = ::posix_fallocate(fd, static_cast<off_t>(from),
                                        static_cast<off_t>(to - from));
    if (error != 0 && to > oldFileLength)
        (void)::ftruncate(fd, static_cast<off_t>(oldFileLength));
    return error;
}

} // namespace

MemMappedControl::~MemMappedControl() {
    CloseMemMappedFile();
}

bool MemMappedControl::CreateMemMappedFile(const std::wstring& path, uint32_t size,
                                           uint32_t keepLongerUpTo) {
    CloseMemMappedFile();
    m_path = path;
    const std::string systemPath = SystemPath(path);
    struct stat status {};
    m_fd = systemPath.empty() ? -1 : OpenCacheFile(systemPath, status);
    if (m_fd < 0) {
        const int error = systemPath.empty() ? EINVAL : errno;
        LogSystemError(L"Error CreateMemMappedFile", error);
        m_failure = path + L": " + Reason(error);
        return false;
    }
    const uint64_t fileLength = static_cast<uint64_t>(status.st_size);
    uint64_t length = size;
    if (keepLongerUpTo > size && fileLength > size)
        length = std::min<uint64_t>(fileLength, keepLongerUpTo);

    int error = length == 0 ? EINVAL : AllocateBlocks(m_fd, fileLength, 0, length);
    void* mapped = MAP_FAILED;
    if (error == 0) {
        mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (mapped == MAP_FAILED)
            error = errno;
    }
    ::close(m_fd);
    m_fd = -1;
    if (error != 0) {
        LogSystemError(L"Error CreateMemMappedFile", error);
        m_failure = path + L": " + Reason(error);
        return false;
    }
    m_failure.clear();
    m_pMapped = static_cast<uint8_t*>(mapped);
    m_uiMappedLength = static_cast<uint32_t>(length);
    return true;
}

void MemMappedControl::CloseMemMappedFile() {
    if (m_pMapped)
        ::munmap(m_pMapped, m_uiMappedLength);
    m_pMapped = nullptr;
    m_uiMappedLength = 0;
}

bool MemMappedControl::ForceSaveAllDataToFile() {
    if (!m_pMapped)
        return false;
    if (::msync(m_pMapped, m_uiMappedLength, MS_SYNC) != 0) {
        LogSystemError(L"msync failed with error:", errno);
        return false;
    }
    return true;
}

uint8_t* MemMappedControl::GetDataPointer(uint64_t offset) {
    KRT_ASSERT(m_pMapped && offset <= m_uiMappedLength);
    return m_pMapped + offset;
}

const uint8_t* MemMappedControl::GetConstDataPointer(uint64_t offset) const {
    KRT_ASSERT(m_pMapped && offset <= m_uiMappedLength);
    return m_pMapped + offset;
}

void MemMappedControl::CopyDataToPtr(void* destination, uint64_t offset,
                                     uint64_t length) const {
    KRT_ASSERT(m_pMapped && offset + length <= m_uiMappedLength);
    if (length > 0)
        std::memcpy(destination, m_pMapped + offset, length);
}

void MemMappedControl::WriteDataToMapped(const void* source, uint64_t offset, uint64_t length) {
    KRT_ASSERT(m_pMapped && offset + length <= m_uiMappedLength);
    if (length > 0)
        std::memcpy(m_pMapped + offset, source, length);
}

void MemMappedControl::MoveData(uint64_t to, uint64_t from, uint64_t length) {
    KRT_ASSERT(m_pMapped && to + length <= m_uiMappedLength &&
               from + length <= m_uiMappedLength);
    if (length > 0 && to != from)
        std::memmove(m_pMapped + to, m_pMapped + from, length);
}

void MemMappedControl::SwapData(uint64_t a, uint64_t b, uint64_t length) {
    KRT_ASSERT(m_pMapped && a + length <= m_uiMappedLength && b + length <= m_uiMappedLength);
    KRT_ASSERT(a + length <= b || b + length <= a);
    std::swap_ranges(m_pMapped + a, m_pMapped + a + length, m_pMapped + b);
}

bool MemMappedControl::ResizeMemMapped(uint32_t size) {
    if (!m_pMapped)
        return false;
    if (size <= m_uiMappedLength)
        return true;
    const std::string systemPath = SystemPath(m_path);
    struct stat status {};
    m_fd = systemPath.empty() ? -1 : OpenCacheFile(systemPath, status);
    if (m_fd < 0) {
        LogSystemError(L"Error ResizeMemMapped", systemPath.empty() ? EINVAL : errno);
        return false;
    }
    // From the mapped end, or from an earlier end should the file have been cut meanwhile.
    const uint64_t fileLength = static_cast<uint64_t>(status.st_size);
    int error = AllocateBlocks(m_fd, fileLength,
                               std::min<uint64_t>(fileLength, m_uiMappedLength), size);
    void* mapped = MAP_FAILED;
    if (error == 0) {
        mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (mapped == MAP_FAILED)
            error = errno;
    }
    ::close(m_fd);
    m_fd = -1;
    if (error != 0) {
        LogSystemError(L"Error ResizeMemMapped", error);
        return false;
    }
    ::munmap(m_pMapped, m_uiMappedLength);
    m_pMapped = static_cast<uint8_t*>(mapped);
    m_uiMappedLength = size;
    return true;
}

bool MemMappedControl::DoubleMemMappedSize(uint32_t maximum) {
    const uint64_t doubled = uint64_t{m_uiMappedLength} * 2;
    return ResizeMemMapped(static_cast<uint32_t>(std::min<uint64_t>(doubled, maximum)));
}
