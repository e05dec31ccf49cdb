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
// its own few system calls. After them the record is written where it stands when it fits
// there, and counted otherwise.
constexpr int kPasses = 16;

// A record is written only under a lock of its file, so that its size check and its write
// are one step for every writer: the file's lock (flock) and a lock of its first byte (a lock
// of the open file, F_OFD_SETLK), two locks that do not exclude each other. A writer takes
// both; while another process keeps one of them (a process stopped by a signal keeps its
// locks; a process stopped within its few system calls holds a record it checked and has not
// written yet), the writer appends under the other, leaving room for that one record
// (kLargestRecord); while both are kept, the file is moved aside whatever it holds and the
// record goes to a new file, whose locks are free. The keeper's late record then lands in the
// file it checked, within that file's bound.
// Another writer holds a lock for a few system calls; one that keeps it past kLockWait is
// stopped or stuck, and while that file's lock stays kept it is only tried once a record, so
// that the writer keeps pace with the lines logged.
// The threads of this process take their turns by a lock of the process (g_appending), so
// only another process's writer can keep a file's lock from them.
using Clock = std::chrono::steady_clock;
constexpr auto kLockWait = std::chrono::milliseconds(100);
constexpr auto kLockPoll = std::chrono::milliseconds(1);
// The longest record: a log line of 40,960 characters, every one of them escaped in six
// bytes ("\u001B"), takes 245,760 bytes and its prefix. Longer ones are cut to it, their line
// end kept.
constexpr uint64_t kLargestRecord = uint64_t{256} << 10;
std::mutex g_appending;

enum Guard { kWholeFile, kFirstByte, kGuards };

// The files (by device and inode) whose locks another process kept past kLockWait; under
// g_appending. A few at most: four logs, each moved aside now and then. Plain values in a
// fixed table with nothing to destroy: a writer thread still at work when the process ends
// (its drain ran out of time) may read it while the process's other statics are destroyed.
struct KeptLocks {
    dev_t device;
    ino_t inode;
    bool kept[kGuards];
};
constexpr size_t kKeptFiles = 16;
KeptLocks g_kept[kKeptFiles];
size_t g_keptNext = 0;

KeptLocks* FindKept(const struct stat& file) {
    for (KeptLocks& entry : g_kept)
        if ((entry.kept[kWholeFile] || entry.kept[kFirstByte]) && entry.device == file.st_dev &&
            entry.inode == file.st_ino)
            return &entry;
    return nullptr;
}

void MarkKept(const struct stat& file, Guard guard, bool kept) {
    KeptLocks* entry = FindKept(file);
    if (!entry) {
        if (!kept)
            return;
        entry = &g_kept[g_keptNext];
        g_keptNext = (g_keptNext + 1) % kKeptFiles;
        *entry = KeptLocks{file.st_dev, file.st_ino, {false, false}};
    }
    entry->kept[guard] = kept;
}

// One try of a lock: 1 held, 0 kept by another writer, -1 no such locks on this file system
// (the record then goes in as on a file system without them).
int TryGuard(int fd, Guard guard) {
    for (;;) {
        int result;
        if (guard == kWholeFile) {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } else {
            struct flock first {};
            first.l_type = F_WRLCK;
            first.l_whence = SEEK_SET;
            first.l_start = 0;
            first.l_len = 1;
            result = ::fcntl(fd, F_OFD_SETLK, &first);
        }
        if (result == 0)
            return 1;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES ? 0 : -1;
    }
}

class OpenFile {
public:
    // A link, FIFO or folder under the log's name is skipped (its refusal goes to standard
    // error, summarised: written to a log, it would come back here).
    explicit OpenFile(const std::string& path)
        : m_file(KRTCacheFile::Open(path, O_WRONLY | O_APPEND | O_CREAT, 0600,
                                    KRTCacheFile::Report::ToStandardError)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Closing it also releases the file's locks.
    int fd() const { return m_file.Get(); }

    // Takes what it can of the file's two locks, each tried for at most kLockWait, or once
    // when another process has kept it since then; how many are held.
    int Lock(const struct stat& file) const {
        int held = 0;
        for (Guard guard : {kWholeFile, kFirstByte}) {
            const KeptLocks* known = FindKept(file);
            const bool kept = known && known->kept[guard];
            const Clock::time_point end =
                Clock::now() + (kept ? Clock::duration::zero() : kLockWait);
            int got;
            while ((got = TryGuard(fd(), guard)) == 0 && Clock::now() < end)
                std::this_thread::sleep_for(kLockPoll);
            MarkKept(file, guard, got == 0);
            held += got != 0;
        }
        return held;
    }

private:
    const KRTCacheFile::Descriptor m_file;
};

// Whether path names the file held (no other writer moved it aside or deleted it since it
// was opened, and no link took its name).
bool StillNamed(const std::string& path, const struct stat& held) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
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

namespace {

// One pass of AppendBounded over bytes (at most kLargestRecord and limit); displaced
// receives what a move aside took from another writer and could not put back.
Appended AppendOnce(const std::string& path, const std::string& olderPath,
                    std::string_view bytes, uint64_t limit, std::string& displaced) {
    const uint64_t reserve = std::min(limit, kLargestRecord);
    for (int pass = 1;; ++pass) {
        const OpenFile file(path);
        if (file.fd() < 0)
            return Appended::NotWritten;
        struct stat held {};
        if (::fstat(file.fd(), &held) != 0)
            return Appended::NotWritten;
        const int locks = file.Lock(held);
        if (::fstat(file.fd(), &held) != 0)
            return Appended::NotWritten;
        const bool last = pass == kPasses;
        const bool named = StillNamed(path, held);
        if (!named && !last)
            continue; // moved aside or deleted between the open and the lock: follow it
        // Under both locks the file is this writer's alone; under one, another writer may
        // still add the one record it checked.
        const uint64_t room = locks == 2 ? limit : locks == 1 ? limit - reserve : 0;
        const uint64_t size = static_cast<uint64_t>(held.st_size);
        if (size + bytes.size() <= room && (named || held.st_nlink > 0))
            return WriteAll(file.fd(), bytes) ? Appended::Written : Appended::NotWritten;
        if (last)
            return Appended::NoRoom;
        // Moved aside only when its name still holds it at the move: a file that another
        // writer moved aside meanwhile, and the new one under the name, stay as they are.
        // When no older file can be made (a folder stands in its way, ...), the bound holds
        // by starting this file again, which only a writer holding both its locks does.
        switch (KRTCacheFile::MoveIfSame(AT_FDCWD, path, held, olderPath, &displaced, limit,
                                         locks == 2 ? file.fd() : -1)) {
        case KRTCacheFile::Moved::Done:
        case KRTCacheFile::Moved::NotThere:
        case KRTCacheFile::Moved::Emptied:
            continue; // the next pass opens (or finds) the file under the name
        case KRTCacheFile::Moved::Failed:
            return Appended::NoRoom;
        }
    }
}

} // namespace

Appended AppendBounded(const std::string& path, const std::string& olderPath,
                       const std::string& record, uint64_t limit) {
    if (limit == 0)
        limit = KRTConfig::kDefaultLogFileLimit;
    std::string_view bytes(record);
    std::string cut;
    const uint64_t longest = std::min(limit, kLargestRecord);
    if (bytes.size() > longest) {
        cut.assign(record, 0, static_cast<size_t>(longest));
        if (record.back() == '\n')
            cut.back() = '\n';
        bytes = cut;
    }
    if (bytes.empty())
        return Appended::Written;

    const std::lock_guard<std::mutex> turn(g_appending);
    std::string displaced;
    const Appended appended = AppendOnce(path, olderPath, bytes, limit, displaced);
    // Lines of another writer that a move aside took while this one was stopped, written
    // again after it (whole lines, each within the bound). Each round needs another such
    // stop; a few rounds at most.
    for (int round = 0; round < kPasses && !displaced.empty(); ++round) {
        std::string again;
        again.swap(displaced);
        std::string_view rest(again);
        while (!rest.empty()) {
            size_t take = std::min<size_t>(rest.size(), static_cast<size_t>(longest));
            const size_t end = rest.rfind('\n', take - 1);
            if (take < rest.size() && end != std::string_view::npos)
                take = end + 1;
            AppendOnce(path, olderPath, rest.substr(0, take), limit, displaced);
            rest.remove_prefix(take);
        }
    }
    return appended;
}

} // namespace KRTLogFile
