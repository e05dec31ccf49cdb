#include "import/MemMappedControl.h"

#include "KRTAssert.h"
#include "KRTCacheFile.h"
#include "KRTError.h"
#include "UtfConverter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether another process holds the file's lock: any other answer (a file system without
// locks) lets this process use the file as the only one.
bool HeldByAnother(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK;
}

// Whether an open of the record cache failed for what stands under its name (what
// KRTCacheFile refuses), rather than for the folder (missing, no permission, full).
bool IsPlantedEntry(int error) {
    return error == ELOOP || error == EINVAL || error == EISDIR || error == ENXIO ||
           error == EPERM;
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

bool MemMappedControl::OpenFile(const std::wstring& path) {
    const std::string systemPath = SystemPath(path);
    if (systemPath.empty()) {
        LogSystemError(L"Error CreateMemMappedFile", EINVAL);
        m_failure = path + L": " + Reason(EINVAL);
        return false;
    }
    KRTCacheFile::Descriptor file = KRTCacheFile::Open(systemPath, O_RDWR | O_CREAT, CACHE_FILE_MODE);
    const wchar_t* why = nullptr;
    if (!file) {
        const int error = errno;
        if (!IsPlantedEntry(error)) {
            LogSystemError(L"Error CreateMemMappedFile", error);
            m_failure = path + L": " + Reason(error);
            return false;
        }
        // A link, FIFO or folder under the name, or a file of another user: nothing of this
        // process goes there, and the name is left as it is.
        why = L"is not a file of this user's";
    } else if (::fchmod(file.Get(), CACHE_FILE_MODE) != 0) {
        why = L"cannot be made private to this user";
    } else if (HeldByAnother(file.Get())) {
        // Each process places records by its own table of free space, so two processes
        // never share one file: the later one keeps its records in a file of its own.
        why = L"is in use by another process";
    }
    m_private = why != nullptr;
    if (m_private) {
        file = KRTCacheFile::OpenPrivate(FolderOf(systemPath), CACHE_FILE_MODE);
        if (!file) {
            const int error = errno;
            LogSystemError(L"Error CreateMemMappedFile (private cache)", error);
            m_failure = path + L": " + Reason(error);
            return false;
        }
        m_privateNotice = path + L" " + why +
                          L": this process keeps its records in a private cache file, removed "
                          L"when it ends";
        if (KRTError* const log = KRTError::getSingletonPtr())
            log->SubmitLog(LOG_MEMORY_MAP, L"MemMapped", L"%s", m_privateNotice.c_str());
    }
    m_fd = file.Release();
    return true;
}

bool MemMappedControl::CreateMemMappedFile(const std::wstring& path, uint32_t size,
                                           uint32_t keepLongerUpTo) {
    // The same file again (emptied, mapped anew) keeps its descriptor and with it the lock.
    if (m_fd < 0 || path != m_path) {
        CloseMemMappedFile();
        m_path = path;
        if (!OpenFile(path))
            return false;
    } else {
        Unmap();
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        const int error = errno;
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

void MemMappedControl::Unmap() {
    if (m_pMapped)
        ::munmap(m_pMapped, m_uiMappedLength);
    m_pMapped = nullptr;
    m_uiMappedLength = 0;
}

void MemMappedControl::CloseMemMappedFile() {
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd); // also gives up the lock
    m_fd = -1;
    m_private = false;
    m_privateNotice.clear();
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
    if (!m_pMapped || m_fd < 0)
        return false;
    if (size <= m_uiMappedLength)
        return true;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        LogSystemError(L"Error ResizeMemMapped", errno);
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
