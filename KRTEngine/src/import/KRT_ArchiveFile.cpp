#include "import/KRT_ArchiveFile.h"

#include "KRTCacheFile.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTFolderBudget.h"
#include "KRT_ImportLog.h"
#include "UtfConverter.h"
#include "anim/KRT_ArchiveFileName.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace KRT_ArchiveFile {

namespace {

constexpr mode_t ARCHIVE_FILE_MODE = 0644;
constexpr unsigned int LOG_FILE_INFO = 100;
constexpr unsigned int LOG_WRITE_FAILED = 118;
constexpr unsigned int LOG_READ_FAILED = 119;
constexpr unsigned int LOG_CREATE_FAILED = 120;

std::atomic<uint64_t> g_maximumArchiveSize{DEFAULT_MAXIMUM_ARCHIVE_SIZE};

constexpr KRT_ImportLog ArchiveLog{L"Archive"};

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool WriteAll(int fd, const uint8_t* data, uint32_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        count -= static_cast<uint32_t>(written);
    }
    return true;
}

bool CopyInto(int fd, uint32_t size, const ReadFunction& read, const std::wstring& name) {
    if (size == 0)
        return true;
    const uint32_t chunk = std::min(size, CHUNK_SIZE);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
    for (uint32_t left = size; left > 0;) {
        const uint32_t count = std::min(left, CHUNK_SIZE);
        if (read(buffer.get(), count) != count) {
            ArchiveLog(LOG_READ_FAILED, L"Archive data ends early: %s", name.c_str());
            return false;
        }
        if (!WriteAll(fd, buffer.get(), count)) {
            ArchiveLog(LOG_WRITE_FAILED, L"Cannot write archive %s: %s", name.c_str(),
                       UtfConverter::FromUtf8(std::strerror(errno)).c_str());
            return false;
        }
        left -= count;
    }
    return true;
}

// Packages may carry files under ever new names: past the settings' bound the files of the
// folder written longest ago go (the one just written stays). A package whose record names
// a removed file brings it again: the cache no longer counts the record as held.
void KeepFolderWithinBound(const std::string& folder, const std::string& kept) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const KRTFolderBudget::Bound bound{
        config ? config->m_uiMaxArchiveFiles.load() : KRTConfig::kDefaultMaxArchiveFiles,
        config ? config->m_ui64MaxArchiveBytes.load() : KRTConfig::kDefaultMaxArchiveBytes};
    // Another writer's unfinished file is no archive yet.
    const KRTFolderBudget::Removed removed = KRTFolderBudget::Trim(
        folder,
        [](std::string_view name) { return !KRTCacheFile::IsUnfinishedName(std::string(name)); },
        kept, bound);
    if (removed.files > 0)
        ArchiveLog(LOG_FILE_INFO,
                   L"%llu older archives removed (%llu bytes): the archive folder keeps at most "
                   L"%llu files and %llu bytes",
                   static_cast<unsigned long long>(removed.files),
                   static_cast<unsigned long long>(removed.bytes),
                   static_cast<unsigned long long>(bound.files),
                   static_cast<unsigned long long>(bound.bytes));
}

} // namespace

void SetMaximumArchiveSize(uint64_t bytes) {
    g_maximumArchiveSize = bytes == 0 ? DEFAULT_MAXIMUM_ARCHIVE_SIZE : bytes;
}

uint64_t GetMaximumArchiveSize() {
    return g_maximumArchiveSize;
}

std::wstring PlainFileName(const std::string& utf8Name) {
    // The converter drops trailing NULs, so they are refused on the bytes.
    if (utf8Name.size() > MAXIMUM_NAME_BYTES || utf8Name.find('\0') != std::string::npos)
        return std::wstring();
    // Strict: malformed, overlong and surrogate sequences give "".
    std::wstring name = UtfConverter::FromUtf8(utf8Name);
    // The one rule for names of the archive folder, shared with the media channels.
    return KRT_ArchiveFileName::IsPlain(name) ? name : std::wstring();
}

std::wstring WriteArchiveFile(const std::wstring& folder, const std::string& utf8Name,
                              uint32_t size, const ReadFunction& read) {
    const std::wstring name = PlainFileName(utf8Name);
    if (name.empty()) {
        ArchiveLog(LOG_CREATE_FAILED, L"Archive name refused");
        return std::wstring();
    }
    if (size > GetMaximumArchiveSize()) {
        ArchiveLog(LOG_CREATE_FAILED, L"Archive %s is larger than the maximum archive size",
                   name.c_str());
        return std::wstring();
    }
    std::string folderPath = folder.empty() || folder.back() != L'/' ||
                                     folder.find(L'\0') != std::wstring::npos
                                 ? std::string()
                                 : UtfConverter::ToUtf8(folder);
    // Without the trailing slash, so that O_NOFOLLOW applies to the folder itself.
    while (folderPath.size() > 1 && folderPath.back() == '/')
        folderPath.pop_back();
    Descriptor directory;
    if (!folderPath.empty())
        directory.fd = ::open(folderPath.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory.fd < 0) {
        ArchiveLog(LOG_CREATE_FAILED, L"No archive folder for %s", name.c_str());
        return std::wstring();
    }

    // Written under a name of its own and renamed into place when whole: another process
    // writing the same archive at once, or an entry planted under the name, is never
    // written through.
    KRTCacheFile::NewFile file(directory.fd, utf8Name, ARCHIVE_FILE_MODE);
    if (!file.IsOpen()) {
        ArchiveLog(LOG_CREATE_FAILED, L"Cannot create archive %s", name.c_str());
        return std::wstring();
    }
    if (!CopyInto(file.Get(), size, read, name))
        return std::wstring();
    if (!file.Commit()) {
        ArchiveLog(LOG_WRITE_FAILED, L"Cannot write archive %s", name.c_str());
        return std::wstring();
    }
    KeepFolderWithinBound(folderPath, utf8Name);
    return folder + name;
}

std::vector<uint8_t> EncodePathPayload(const std::wstring& path) {
    std::vector<uint8_t> payload;
    payload.reserve(path.size() * 4);
    for (const wchar_t character : path) {
        const uint32_t value = static_cast<uint32_t>(character);
        for (int shift = 0; shift < 32; shift += 8)
            payload.push_back(static_cast<uint8_t>(value >> shift));
    }
    return payload;
}

std::wstring DecodePathPayload(const uint8_t* payload, uint32_t size) {
    if (!payload || size % 4 != 0)
        return std::wstring();
    std::wstring path;
    path.reserve(size / 4);
    for (uint32_t i = 0; i < size; i += 4) {
        const uint32_t value = uint32_t{payload[i]} | uint32_t{payload[i + 1]} << 8 |
                               uint32_t{payload[i + 2]} << 16 | uint32_t{payload[i + 3]} << 24;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::wstring();
        path.push_back(static_cast<wchar_t>(value));
    }
    return path;
}

} // namespace KRT_ArchiveFile
