#include "CacheFolderUse.h"

#include "KRTCacheFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace hostkit {

namespace {

constexpr const char* kUsersLock = "quelm.users";
constexpr const char* kCleanupLock = "quelm.cleanup";
constexpr const char* kCleanedSuffixes[] = {".krt", ".idx", ".log"};
// Another process's cleanup is a directory scan; waiting longer than this means something is
// wrong with it (or the process is stopped), and this process then starts without cleaning
// rather than hang.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(10);
// The folder whose unfinished files the cleanup looks at besides the top one.
constexpr const char* kArchiveFolder = "archives";

int OpenLockFile(int folder, const char* name) {
    return KRTCacheFile::Open(folder, name, O_RDWR | O_CREAT, 0600).Release();
}

// Takes the flock (operation LOCK_EX or LOCK_SH) within wait, never waiting on another
// process longer.
bool LockWithin(int fd, int operation, std::chrono::steady_clock::duration wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kLockPoll);
    }
}

// The use of the folder is a read lock on the first byte of the users lock file, a lock of
// the open file (F_OFD_SETLK) rather than of the process, so that two uses in one process
// count as two. No process ever takes a write lock there: registering never waits and nothing
// keeps a process from it. Whether another process uses the folder is asked (F_OFD_GETLK),
// never taken.
struct flock FirstByte(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

bool Register(int users) {
    struct flock lock = FirstByte(F_RDLCK);
    for (;;) {
        if (::fcntl(users, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether a use other than the one users holds is registered; when that cannot be told, it
// is taken as used.
bool OthersUse(int users) {
    struct flock probe = FirstByte(F_WRLCK);
    for (;;) {
        if (::fcntl(users, F_OFD_GETLK, &probe) == 0)
            return probe.l_type != F_UNLCK;
        if (errno != EINTR)
            return true;
    }
}

} // namespace

bool CacheFolderUse::IsCleanedName(std::string_view name) {
    // What a writer left unfinished when its process ended.
    if (KRTCacheFile::IsUnfinishedName(std::string(name)))
        return true;
    if (name.size() < 4)
        return false;
    const std::string_view last = name.substr(name.size() - 4);
    for (const char* suffix : kCleanedSuffixes)
        if (last == suffix)
            return true;
    return false;
}

CacheFolderUse::CacheFolderUse(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return;
    const KRTCacheFile::Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (folder.Get() < 0)
        return;
    KRTCacheFile::Descriptor users(OpenLockFile(folder.Get(), kUsersLock));
    if (users.Get() < 0)
        return;
    // The cleanup lock first: a process waiting for another's cleanup has written nothing yet,
    // and registers only once that cleanup is over, so that one of two players started
    // together still cleans. A process that another keeps from it past the bound (one stopped
    // in its cleanup) registers all the same and does not clean; the stopped one, once
    // continued, finds it registered before it deletes anything more.
    const KRTCacheFile::Descriptor cleanup(OpenLockFile(folder.Get(), kCleanupLock));
    const bool mayClean = cleanup.Get() >= 0 && LockWithin(cleanup.Get(), LOCK_EX, kLockWait);
    if (!Register(users.Get()))
        return;
    m_usersLock = users.Release();
    if (!mayClean)
        return;
    if (!OthersUse(m_usersLock))
        m_cleaned = Clean(folder.Get());
    // Whoever else uses the folder: each writer holds its file's lock.
    ReclaimAbandoned(folder.Get());
    // The cleanup lock goes with its descriptor.
}

CacheFolderUse::~CacheFolderUse() {
    if (m_usersLock >= 0)
        ::close(m_usersLock);
}

namespace {

// Calls visit with each entry name of folder (its descriptor stays open). Each listing opens
// the folder anew: a duplicate descriptor would share one read position with every other
// listing, and a second listing would start where the first ended.
template <typename Visit>
void EachEntry(int folder, Visit visit) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries))
        visit(entry->d_name);
    ::closedir(entries);
}

} // namespace

namespace {

// Takes, without waiting, the locks a log writer takes to write the file fd (KRTLogFile): its
// lock (flock) and the lock of its first byte (F_OFD_SETLK). False when a writer holds
// either; a file that cannot be opened for writing has no writer to hold them.
bool HoldAsItsWriters(int fd) {
    if (fd < 0)
        return true;
    struct flock first = FirstByte(F_WRLCK);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EWOULDBLOCK)
        return false;
    while ((result = ::fcntl(fd, F_OFD_SETLK, &first)) != 0 && errno == EINTR) {
    }
    return result == 0 || (errno != EAGAIN && errno != EACCES);
}

} // namespace

bool CacheFolderUse::Clean(int folder) {
    bool whole = true;
    EachEntry(folder, [&](const char* name) {
        // Unfinished files are judged by their writers' locks (ReclaimAbandoned).
        if (!whole || !IsCleanedName(name) || KRTCacheFile::IsUnfinishedName(name))
            return;
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            return;
        // A file is removed holding the locks its writers take, and only when its name still
        // holds it at the removal: a player that registers after the question below (this one
        // stopped in between, another unable to wait for its clean-up) finds the file gone,
        // or, finding its locks kept, moves it aside and starts a new one, which stays.
        KRTCacheFile::Descriptor file;
        if (S_ISREG(status.st_mode)) {
            file = KRTCacheFile::Descriptor(
                ::openat(folder, name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (file && (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)))
                return;
            if (!HoldAsItsWriters(file.Get()))
                return; // a writer is at it now
        }
        // A process that registered since (this one was stopped, and another could not wait
        // for its cleanup) may be writing this very log: the cleanup ends there.
        if (OthersUse(m_usersLock)) {
            whole = false;
            return;
        }
        if (KRTCacheFile::MoveIfSame(folder, name, status, std::string()) ==
            KRTCacheFile::Moved::Done)
            ++m_deleted;
    });
    return whole;
}

void CacheFolderUse::ReclaimAbandoned(int folder) {
    auto reclaim = [this](int in) {
        EachEntry(in, [&](const char* name) {
            if (KRTCacheFile::RemoveAbandoned(in, name))
                ++m_deleted;
        });
    };
    reclaim(folder);
    const KRTCacheFile::Descriptor archives(
        ::openat(folder, kArchiveFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (archives.Get() >= 0)
        reclaim(archives.Get());
}

} // namespace hostkit
