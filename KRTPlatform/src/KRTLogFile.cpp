#include "KRTLogFile.h"

#include "KRTCacheFile.h"
#include "KRTConfig.h"
#include "KRTLogWriter.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KRTLogFile {
namespace {

constexpr std::wstring_view kLogSuffix = L".log";

// Each pass that finds the file moved aside by another writer follows it to the new one; a
// writer would need this many passes only if others filled the bound again and again within
// its own few system calls. After them the record is written where it stands.
constexpr int kPasses = 16;

// Another writer holds a file's lock for a few system calls. One that holds it longer is
// stopped or stuck (a process stopped by a signal keeps its locks): the record is then
// written without the lock, and while that file's lock stays kept it is only tried, so that
// the writer keeps pace with the lines logged.
// The threads of this process take their turns by a lock of the process (g_appending), so
// only another process's writer can keep a file's lock from them.
using Clock = std::chrono::steady_clock;
constexpr auto kLockWait = std::chrono::milliseconds(100);
constexpr auto kLockPoll = std::chrono::milliseconds(1);
std::mutex g_appending;

// The files (by device and inode) whose lock another process kept past kLockWait; under
// g_appending. A few at most: four logs, each moved aside now and then.
struct KeptLock {
    dev_t device;
    ino_t inode;
};
constexpr size_t kKeptLocks = 16;
std::vector<KeptLock> g_keptLocks;

std::vector<KeptLock>::iterator FindKept(const struct stat& file) {
    return std::find_if(g_keptLocks.begin(), g_keptLocks.end(), [&](const KeptLock& kept) {
        return kept.device == file.st_dev && kept.inode == file.st_ino;
    });
}

class OpenFile {
public:
    // A link, FIFO or folder under the log's name is skipped (its refusal goes to standard
    // error: written to a log, it would come back here).
    explicit OpenFile(const std::string& path)
        : m_file(KRTCacheFile::Open(path, O_WRONLY | O_APPEND | O_CREAT, 0600,
                                    KRTCacheFile::Report::ToStandardError)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Closing it also releases the file's lock.
    int fd() const { return m_file.Get(); }

    // The file's lock, against writers in other threads and processes (each open has its
    // own), tried for at most kLockWait, or once when another process has kept it since
    // then. False when another writer kept it: the record then goes in unguarded, as it
    // does on a file system without such locks.
    bool Lock() const {
        struct stat file {};
        const bool known = ::fstat(fd(), &file) == 0;
        const bool kept = known && FindKept(file) != g_keptLocks.end();
        const Clock::time_point end = Clock::now() + (kept ? Clock::duration::zero() : kLockWait);
        for (;;) {
            if (::flock(fd(), LOCK_EX | LOCK_NB) == 0) {
                if (kept)
                    g_keptLocks.erase(FindKept(file));
                return true;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return true;
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(kLockPoll);
        }
        if (known && !kept) {
            if (g_keptLocks.size() >= kKeptLocks)
                g_keptLocks.erase(g_keptLocks.begin());
            g_keptLocks.push_back({file.st_dev, file.st_ino});
        }
        return false;
    }

private:
    const KRTCacheFile::Descriptor m_file;
};

// Whether path still names the file that fd holds open (no other writer moved it aside or
// deleted it since it was opened, and no link took its name).
bool StillNamed(int fd, const std::string& path, struct stat& held) {
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::wstring InCacheFolder(const std::wstring& name) {
    std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    if (folder.empty())
        return folder;
    if (folder.back() != L'/')
        folder += L'/';
    return folder + name;
}

} // namespace

std::wstring OlderName(const std::wstring& name) {
    if (name.size() > kLogSuffix.size() &&
        std::wstring_view(name).substr(name.size() - kLogSuffix.size()) == kLogSuffix)
        return name.substr(0, name.size() - kLogSuffix.size()) + L".1" + std::wstring(kLogSuffix);
    return name + L".1";
}

uint64_t Limit() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return config ? config->m_ui64LogFileLimit.load() : KRTConfig::kDefaultLogFileLimit;
}

void Append(const std::wstring& name, const std::string& record) {
    const std::wstring path = InCacheFolder(name);
    if (path.empty())
        return;
    KRTLogWriter::Line line;
    line.path = UtfConverter::ToUtf8(path);
    line.olderPath = UtfConverter::ToUtf8(InCacheFolder(OlderName(name)));
    if (line.path.empty() || line.olderPath.empty())
        return;
    line.record = record;
    line.limit = Limit();
    KRTLogWriter::Queue(std::move(line));
}

bool Flush(std::chrono::milliseconds within) {
    return KRTLogWriter::Flush(within);
}

void Delete(const std::wstring& name) {
    const std::wstring path = InCacheFolder(name);
    if (path.empty())
        return;
    // What was logged before goes first, so that it goes with the files.
    Flush(KRTLogWriter::kDrainWait);
    KRTPlatform::DeleteFile(path.c_str());
    KRTPlatform::DeleteFile(InCacheFolder(OlderName(name)).c_str());
}

Appended AppendBounded(const std::string& path, const std::string& olderPath,
                       const std::string& record, uint64_t limit) {
    std::string_view bytes(record);
    std::string cut;
    if (limit > 0 && bytes.size() > limit) {
        cut.assign(record, 0, static_cast<size_t>(limit));
        if (record.back() == '\n')
            cut.back() = '\n';
        bytes = cut;
    }
    if (bytes.empty())
        return Appended::Written;

    const std::lock_guard<std::mutex> turn(g_appending);
    for (int pass = 1;; ++pass) {
        const OpenFile file(path);
        if (file.fd() < 0)
            return Appended::NotWritten;
        const bool locked = file.Lock();
        const bool last = pass == kPasses;
        struct stat held {};
        if (!StillNamed(file.fd(), path, held) && !last)
            continue; // moved aside or deleted between the open and the lock: follow it
        const uint64_t size = static_cast<uint64_t>(held.st_size);
        if (!last && size > 0 && size + bytes.size() > limit) {
            // Under a lock another process keeps, the file is moved aside all the same (by
            // its name: the holder's open file stays what it was); only its emptying waits
            // for the lock.
            if (::rename(path.c_str(), olderPath.c_str()) == 0)
                continue; // the next pass opens (or finds) the new file
            // No older file can be made (a folder stands in its way, ...): the bound holds
            // by starting this file again, or, when not even that works, by dropping the
            // record.
            if (!locked || ::ftruncate(file.fd(), 0) != 0)
                return Appended::NoRoom;
        }
        return WriteAll(file.fd(), bytes) ? Appended::Written : Appended::NotWritten;
    }
}

} // namespace KRTLogFile
