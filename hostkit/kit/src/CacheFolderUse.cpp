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
// rather than hang. The same bound holds for registering the use.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(10);
// The folder whose unfinished files the cleanup looks at besides the top one.
constexpr const char* kArchiveFolder = "archives";

int OpenLockFile(int folder, const char* name) {
    return KRTCacheFile::Open(folder, name, O_RDWR | O_CREAT, 0600).Release();
}

// Takes the lock (operation LOCK_EX or LOCK_SH) within wait, never waiting on another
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
    const KRTCacheFile::Descriptor cleanup(OpenLockFile(folder.Get(), kCleanupLock));
    if (cleanup.Get() >= 0 && LockWithin(cleanup.Get(), LOCK_EX, kLockWait)) {
        if (::flock(users.Get(), LOCK_EX | LOCK_NB) == 0) {
            Clean(folder.Get());
            m_cleaned = true;
        }
        // Whoever else uses the folder: each writer holds its file's lock.
        ReclaimAbandoned(folder.Get());
    }
    // From exclusive (or nothing) to shared. The change is not atomic, but no other process
    // can start a cleanup meanwhile: that needs the cleanup lock, still held here. A process
    // that another keeps from registering in time (one stopped in its cleanup) starts
    // without: it has not cleaned.
    if (!LockWithin(users.Get(), LOCK_SH, kLockWait))
        return;
    m_usersLock = users.Release();
    // The cleanup lock goes with its descriptor.
}

CacheFolderUse::~CacheFolderUse() {
    if (m_usersLock >= 0)
        ::close(m_usersLock);
}

namespace {

// Calls visit with each entry name of folder (its descriptor stays open).
template <typename Visit>
void EachEntry(int folder, Visit visit) {
    // The listing gets a descriptor of its own; closedir closes it.
    const int listed = ::dup(folder);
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

void CacheFolderUse::Clean(int folder) {
    EachEntry(folder, [&](const char* name) {
        // Unfinished files are judged by their writers' locks (ReclaimAbandoned): a process
        // that could not register its use may be writing one.
        if (!IsCleanedName(name) || KRTCacheFile::IsUnfinishedName(name))
            return;
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            return;
        if (::unlinkat(folder, name, 0) == 0)
            ++m_deleted;
    });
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
