#include "KRTCacheFile.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "SkippedOnStandardError.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace KRTCacheFile {
namespace {

constexpr unsigned int kLogCannotOpen = 107;
constexpr const char* kUnfinishedSuffix = ".part";
constexpr size_t kRandomDigits = 16;
// Names taken by other writers in a row before giving up: with 64 random bits, only a
// folder filled on purpose gets here.
constexpr int kNameTries = 16;

void ReportSkipped(Report report, const std::string& path, const char* what) {
    if (report == Report::ToStandardError) {
        SkippedOnStandardError::Say(path, what);
        return;
    }
    const std::wstring widePath = KRTPlatform::ForceToWideChar(path);
    const std::wstring wideWhat = KRTPlatform::ForceToWideChar(what);
    KrtLog(kLogCannotOpen, L"CacheFile", L"Skipped %s in the cache folder: %s",
           widePath.c_str(), wideWhat.c_str());
}

// What an entry that is no regular file is, for the log line.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

// What an open refused for the entry's kind says; nullptr for the ordinary failures
// (missing, no permission, ...) that the caller handles as it always has.
const char* RefusalOf(int error) {
    switch (error) {
    case ELOOP:
        return "a link, which is never followed";
    case ENXIO:
        return "a FIFO or device, not a regular file";
    case EISDIR:
        return "a folder, not a regular file";
    default:
        return nullptr;
    }
}

// Tries the lock of fd without waiting: true when taken; false when another open file holds
// it, and also when the file system keeps no such locks (errno then says why).
bool TryLock(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string RandomPart() {
    static std::atomic<uint64_t> counter{0};
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&value));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kRandomDigits, '0');
    for (size_t i = 0; i < kRandomDigits; ++i, value >>= 4)
        text[i] = kDigits[value & 15];
    return text;
}

} // namespace

const char* Distrust(const struct stat& status) {
    if (status.st_uid != ::geteuid())
        return "owned by another user";
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return "other users may write it";
    return nullptr;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int Descriptor::Release() {
    return std::exchange(m_fd, -1);
}

void Descriptor::Reset() {
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

Descriptor Open(int folder, const std::string& name, int flags, mode_t mode, Report report) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        errno = EINVAL;
        return Descriptor();
    }
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (const char* refusal = RefusalOf(error))
            ReportSkipped(report, name, refusal);
        errno = error;
        return Descriptor();
    }
    Descriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Descriptor();
    if (!S_ISREG(status.st_mode)) {
        ReportSkipped(report, name, KindOf(status.st_mode));
        errno = EINVAL;
        return Descriptor();
    }
    if (const char* distrust = Distrust(status)) {
        ReportSkipped(report, name, distrust);
        errno = EPERM;
        return Descriptor();
    }
    if (!(flags & O_NONBLOCK)) {
        const int current = ::fcntl(fd, F_GETFL);
        if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0)
            return Descriptor();
    }
    return file;
}

Descriptor Open(const std::string& path, int flags, mode_t mode, Report report) {
    return Open(AT_FDCWD, path, flags, mode, report);
}

std::optional<std::string> ReadBounded(int fd, size_t limit) {
    // One byte past the limit tells a longer file. The buffer grows with what is read, from
    // the size the file has now (or a page), never to more than that: a small file under a
    // large bound costs its own size, not the bound's.
    const size_t most = limit < SIZE_MAX ? limit + 1 : limit;
    size_t first = 4096;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size >= 0)
        first = static_cast<size_t>(status.st_size) + 1;
    std::string bytes;
    bytes.resize(std::min(first, most));
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done == most)
                break;
            bytes.resize(std::min(most, std::max<size_t>(done * 2, 4096)));
        }
        const ssize_t got =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done > limit)
        return std::nullopt;
    bytes.resize(done);
    return bytes;
}

Descriptor OpenPrivate(const std::string& folder, mode_t mode) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0)
        return Descriptor(fd);
    // No O_TMPFILE here: a name of its own, gone again before anyone could use it.
    std::string name = folder + "/.quelm_private_XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Descriptor();
    ::unlink(name.c_str());
    Descriptor file(fd);
    if (::fchmod(fd, mode) != 0)
        return Descriptor();
    return file;
}

NewFile::NewFile(int folder, std::string finalName, mode_t mode, Report report)
    : m_folder(folder), m_finalName(std::move(finalName)), m_report(report) {
    if (m_finalName.empty() || m_finalName.find('\0') != std::string::npos)
        return;
    // Whatever else holds the name (a link, a FIFO, a folder) is no file of the player's:
    // the write is skipped rather than replacing it.
    struct stat status {};
    if (::fstatat(m_folder, m_finalName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(status.st_mode)) {
        ReportSkipped(report, m_finalName,
                      S_ISLNK(status.st_mode) ? "a link, which is never followed"
                                              : KindOf(status.st_mode));
        errno = EINVAL;
        return;
    }
    // The unfinished name keeps within a file name's length, however long the final one.
    const size_t slash = m_finalName.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t room = NAME_MAX - kRandomDigits - 1 - std::strlen(kUnfinishedSuffix);
    const std::string stem = m_finalName.substr(0, base + std::min(m_finalName.size() - base, room));
    for (int attempt = 0; attempt < kNameTries && !m_file; ++attempt) {
        m_name = stem + "." + RandomPart() + kUnfinishedSuffix;
        m_file = Open(m_folder, m_name, O_RDWR | O_CREAT | O_EXCL, mode, report);
        if (!m_file && errno != EEXIST)
            break;
        if (m_file && !HoldWhileWriting()) {
            // A clean-up took the new file for a dead writer's before its lock was held here
            // (it removes it): another name.
            m_file.Reset();
            errno = EEXIST;
        }
    }
    if (!m_file) {
        m_name.clear();
        return;
    }
    // The mode asked for, whatever the process's umask took from it: a file that cannot be
    // given it is not written.
    if (::fchmod(m_file.Get(), mode) != 0) {
        const int error = errno;
        Discard();
        errno = error;
    }
}

bool NewFile::HoldWhileWriting() {
    if (!TryLock(m_file.Get()))
        // Held already: a clean-up has it, and removes it. A file system without such
        // locks has no clean-up that judges by them either: the file is kept.
        return errno != EWOULDBLOCK;
    // A clean-up that had the lock and let it go has removed the name.
    struct stat status {};
    return ::fstat(m_file.Get(), &status) == 0 && status.st_nlink > 0;
}

NewFile::NewFile(const std::string& finalPath, mode_t mode, Report report)
    : NewFile(AT_FDCWD, finalPath, mode, report) {}

NewFile::~NewFile() {
    Discard();
}

bool NewFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_file.Get(), bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool NewFile::Commit(Descriptor* kept) {
    if (!m_file)
        return false;
    // The copy shares the file's lock: it stays held through the rename, so no clean-up
    // takes the file for a dead writer's between the close and the rename.
    Descriptor reading(::dup(m_file.Get()));
    if (::close(m_file.Release()) != 0 || !reading) {
        Discard();
        return false;
    }
    if (::renameat(m_folder, m_name.c_str(), m_folder, m_finalName.c_str()) != 0) {
        const int error = errno;
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            ReportSkipped(m_report, m_finalName, "a folder, not a regular file");
        Discard();
        errno = error;
        return false;
    }
    m_name.clear();
    if (kept)
        *kept = std::move(reading);
    return true;
}

void NewFile::Discard() {
    m_file.Reset();
    if (!m_name.empty())
        ::unlinkat(m_folder, m_name.c_str(), 0);
    m_name.clear();
}

bool IsUnfinishedName(const std::string& name) {
    const size_t suffix = std::strlen(kUnfinishedSuffix);
    if (name.size() < kRandomDigits + suffix + 2 ||
        name.compare(name.size() - suffix, suffix, kUnfinishedSuffix) != 0)
        return false;
    const size_t dot = name.size() - suffix - kRandomDigits - 1;
    if (name[dot] != '.')
        return false;
    return name.find_first_not_of("0123456789abcdef", dot + 1) == name.size() - suffix;
}

bool RemoveAbandoned(int folder, const std::string& name) {
    if (!IsUnfinishedName(name))
        return false;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A link or anything else under such a name was never a writer's file: the name itself
    // goes (never what it points at).
    if (!S_ISREG(status.st_mode))
        return !S_ISDIR(status.st_mode) && ::unlinkat(folder, name.c_str(), 0) == 0;
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    const Descriptor file(fd);
    if (!file || !TryLock(file.Get()))
        return false; // its writer is at work (or the lock cannot tell)
    // Still the file that was locked: removed while the lock is held, so that a writer that
    // created it meanwhile finds it gone once it has the lock (HoldWhileWriting).
    struct stat held {}, named {};
    if (::fstat(file.Get(), &held) != 0 ||
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

namespace {

constexpr const char* kAsideSuffix = ".aside.log";
// Older files that other movers changed between two steps of this one, again and again: only a
// folder churned on purpose gets here.
constexpr int kPlaceTries = 16;
// The earlier generations a move keeps track of: a folder holds a few at most (one for each
// process stopped, or ended, within its move).
constexpr size_t kMostEarlier = 64;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name of this process alone beside name, for a file on its way. It ends in ".log": one left
// by a process that ended between two steps goes with the start-up clean-up of the folder's logs.
std::string AsideName(const std::string& name) {
    return name + "." + RandomPart() + kAsideSuffix;
}

// Whether entry is a name that AsideName gave beside a file named base.
bool IsAsideOf(const std::string& base, const std::string& entry) {
    const size_t suffix = std::strlen(kAsideSuffix);
    return entry.size() == base.size() + 1 + kRandomDigits + suffix &&
           entry.compare(0, base.size(), base) == 0 && entry[base.size()] == '.' &&
           entry.find_first_not_of("0123456789abcdef", base.size() + 1) ==
               entry.size() - suffix &&
           entry.compare(entry.size() - suffix, suffix, kAsideSuffix) == 0;
}

// Renames from, a name of this process alone, to to only when to names nothing (false, errno
// EEXIST, when it does). Where the file system has no such rename, a new link takes no name
// that is taken either, and from then goes.
bool RenameNoReplace(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL || ::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return false;
    ::unlinkat(folder, from.c_str(), 0);
    return true;
}

// The generations of a file that left its name before the file that is about to leave it now:
// the file its destination holds and those other movers hold aside. A file that a later step
// finds at the destination and that is none of them left the name later: it is the newer one.
// Each is held open (O_PATH), so that its identity stays its own: a file removed meanwhile
// leaves no inode number for a newer one to take.
class EarlierGenerations {
public:
    EarlierGenerations(int folder, const std::string& name, const std::string& destination) {
        Add(folder, destination);
        const size_t slash = name.rfind('/');
        const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string listed = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        Descriptor listing(
            ::openat(folder, listed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* const entries = listing ? ::fdopendir(listing.Get()) : nullptr;
        if (!entries)
            return;
        listing.Release(); // closed with entries
        while (const dirent* entry = ::readdir(entries))
            if (m_files.size() < kMostEarlier && IsAsideOf(base, entry->d_name))
                Add(::dirfd(entries), entry->d_name);
        ::closedir(entries);
    }

    // Whether entry is one of them; whatever is no regular file is no generation, and is
    // replaced as ever.
    bool Holds(const struct stat& entry) const {
        if (!S_ISREG(entry.st_mode))
            return true;
        return std::any_of(m_files.begin(), m_files.end(),
                           [&](const Earlier& file) { return SameFile(file.status, entry); });
    }

private:
    struct Earlier {
        Descriptor held;
        struct stat status;
    };

    void Add(int folder, const std::string& name) {
        int fd;
        do {
            fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        Earlier file{Descriptor(fd), {}};
        if (file.held && ::fstat(fd, &file.status) == 0 && S_ISREG(file.status.st_mode))
            m_files.push_back(std::move(file));
    }

    std::vector<Earlier> m_files;
};

// Puts the entry aside back under name, never replacing an entry that took name meanwhile
// (see MoveIfSame).
void PutBack(int folder, const std::string& aside, const std::string& name,
             std::string* displaced, size_t limit) {
    if (RenameNoReplace(folder, aside, name) || errno != EEXIST || !displaced)
        return;
    const Descriptor taken = Open(folder, aside, O_RDONLY, 0600, Report::ToStandardError);
    if (!taken)
        return;
    // Writers of the file take its lock and then find it gone from name: none writes after
    // this read (one stopped within its own few steps aside).
    TryLock(taken.Get());
    if (std::optional<std::string> bytes = ReadBounded(taken.Get(), limit)) {
        *displaced += *bytes;
        ::unlinkat(folder, aside.c_str(), 0);
    }
}

// Renames aside, the file this process took from name, on to destination, replacing only an
// earlier generation there: a newer one stays, and the file aside, the older of the two, is
// removed as the rotation drops the oldest. False when the destination cannot be had (a
// folder stands there, ...); aside is left as it is then.
bool PlaceAsOlder(int folder, const std::string& name, const std::string& aside,
                  const std::string& destination, const EarlierGenerations& earlier,
                  std::string* displaced, size_t limit) {
    for (int attempt = 0; attempt < kPlaceTries; ++attempt) {
        if (RenameNoReplace(folder, aside, destination))
            return true;
        if (errno != EEXIST)
            return false;
        struct stat standing {};
        if (::fstatat(folder, destination.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (S_ISDIR(standing.st_mode))
            return false;
        if (!earlier.Holds(standing))
            return ::unlinkat(folder, aside.c_str(), 0) == 0 || errno == ENOENT;
        // The earlier generation goes, when it is still the one that stands there: it is
        // taken to a name of this process and judged there. A newer one that took the name
        // in between goes back.
        const std::string going = AsideName(name);
        if (::renameat(folder, destination.c_str(), folder, going.c_str()) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        struct stat taken {};
        if (::fstatat(folder, going.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(taken.st_mode) && earlier.Holds(taken))
            ::unlinkat(folder, going.c_str(), 0);
        else
            PutBack(folder, going, destination, displaced, limit);
    }
    return false;
}

} // namespace

Moved MoveIfSame(int folder, const std::string& name, const struct stat& file,
                 const std::string& destination, std::string* displaced, size_t limit,
                 int emptyFd) {
    // Looked at while the file is still under name: everything it holds left name before.
    const std::optional<EarlierGenerations> earlier =
        destination.empty() ? std::nullopt
                            : std::optional<EarlierGenerations>(std::in_place, folder, name,
                                                                destination);
    const std::string aside = AsideName(name);
    if (::renameat(folder, name.c_str(), folder, aside.c_str()) != 0)
        return errno == ENOENT ? Moved::NotThere : Moved::Failed;
    struct stat taken {};
    if (::fstatat(folder, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 ||
        (taken.st_mode & S_IFMT) != (file.st_mode & S_IFMT) || !SameFile(taken, file)) {
        PutBack(folder, aside, name, displaced, limit);
        return Moved::NotThere;
    }
    const bool done =
        earlier ? PlaceAsOlder(folder, name, aside, destination, *earlier, displaced, limit)
                : ::unlinkat(folder, aside.c_str(), 0) == 0;
    if (done)
        return Moved::Done;
    const bool emptied = emptyFd >= 0 && ::ftruncate(emptyFd, 0) == 0;
    PutBack(folder, aside, name, displaced, limit);
    return emptied ? Moved::Emptied : Moved::Failed;
}

} // namespace KRTCacheFile
