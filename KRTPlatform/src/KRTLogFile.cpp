#include "KRTLogFile.h"

#include "KRTCacheFile.h"
#include "KRTConfig.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace KRTLogFile {
namespace {

constexpr std::wstring_view kLogSuffix = L".log";

// Each pass that finds the file moved aside by another writer follows it to the new one; a
// writer would need this many passes only if others filled the bound again and again within
// its own few system calls. After them the record is written where it stands.
constexpr int kPasses = 16;

// Another writer holds a file's lock for a few system calls. One that holds it longer is
// stopped or stuck (a process stopped by a signal keeps its locks): the line is then written
// without the lock rather than wait for it, and for a while the next lines wait less (still
// far longer than a writer that runs holds the lock).
// The threads of this process take their turns by a lock of the process (g_appending), so
// only another process's writer can keep a file's lock from them.
using Clock = std::chrono::steady_clock;
constexpr auto kLockWait = std::chrono::milliseconds(100);
constexpr auto kLockPoll = std::chrono::milliseconds(1);
constexpr auto kStuckFor = std::chrono::seconds(5);
constexpr auto kStuckWait = std::chrono::milliseconds(10);
std::mutex g_appending;
// When a line last went without the lock (0: never).
std::atomic<Clock::rep> g_lastStuck{0};
std::atomic<uint64_t> g_unlocked{0};
std::atomic<uint64_t> g_unlockedDropped{0};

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
    // own), tried for at most kLockWait (kStuckWait soon after a miss). False when another
    // writer kept it: the record then goes in unguarded, as it does on a file system
    // without such locks.
    bool Lock() const {
        const Clock::time_point now = Clock::now();
        const Clock::rep last = g_lastStuck.load();
        const bool stuck = last != 0 && now - Clock::time_point(Clock::duration(last)) < kStuckFor;
        const Clock::time_point end = now + (stuck ? kStuckWait : kLockWait);
        for (;;) {
            if (::flock(fd(), LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return true;
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(kLockPoll);
        }
        g_lastStuck.store(Clock::now().time_since_epoch().count());
        ++g_unlocked;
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

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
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
    const std::string narrowPath = UtfConverter::ToUtf8(path);
    const std::string olderPath = UtfConverter::ToUtf8(InCacheFolder(OlderName(name)));
    if (narrowPath.empty() || olderPath.empty())
        return;
    AppendBounded(narrowPath, olderPath, record, Limit());
}

void Delete(const std::wstring& name) {
    const std::wstring path = InCacheFolder(name);
    if (path.empty())
        return;
    KRTPlatform::DeleteFile(path.c_str());
    KRTPlatform::DeleteFile(InCacheFolder(OlderName(name)).c_str());
}

UnlockedCounts Unlocked() {
    return {g_unlocked.load(), g_unlockedDropped.load()};
}

bool AppendBounded(const std::string& path, const std::string& olderPath,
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
        return true;

    const std::lock_guard<std::mutex> turn(g_appending);
    for (int pass = 1;; ++pass) {
        const OpenFile file(path);
        if (file.fd() < 0)
            return false;
        // Without the lock nothing is moved aside (the holder may be moving the file): the
        // record is appended where the name stands, within the bound, or dropped.
        const bool locked = file.Lock();
        const bool last = pass == kPasses || !locked;
        struct stat held {};
        if (!StillNamed(file.fd(), path, held) && !last)
            continue; // moved aside or deleted between the open and the lock: follow it
        const uint64_t size = static_cast<uint64_t>(held.st_size);
        if (!locked && size + bytes.size() > limit) {
            ++g_unlockedDropped;
            return true;
        }
        if (!last && size > 0 && size + bytes.size() > limit) {
            if (::rename(path.c_str(), olderPath.c_str()) == 0)
                continue; // the next pass opens (or finds) the new file
            // No older file can be made (a folder stands in its way, ...): the bound holds
            // by starting this file again, or, when not even that works, by dropping the
            // record.
            if (::ftruncate(file.fd(), 0) != 0)
                return true;
        }
        WriteAll(file.fd(), bytes);
        return true;
    }
}

} // namespace KRTLogFile
