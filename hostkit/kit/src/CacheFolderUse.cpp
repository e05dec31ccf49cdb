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
// wrong with it, and this process then starts without cleaning rather than hang.
constexpr auto kCleanupWait = std::chrono::seconds(2);
constexpr auto kCleanupPoll = std::chrono::milliseconds(10);

int OpenLockFile(int folder, const char* name) {
    return KRTCacheFile::Open(folder, name, O_RDWR | O_CREAT, 0600).Release();
}

bool LockWithin(int fd, std::chrono::steady_clock::duration wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kCleanupPoll);
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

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
    const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (folder.get() < 0)
        return;
    const int users = OpenLockFile(folder.get(), kUsersLock);
    if (users < 0)
        return;
    const Descriptor cleanup(OpenLockFile(folder.get(), kCleanupLock));
    const bool cleanupLocked = cleanup.get() >= 0 && LockWithin(cleanup.get(), kCleanupWait);
    if (cleanupLocked && ::flock(users, LOCK_EX | LOCK_NB) == 0) {
        Clean(folder.get());
        m_cleaned = true;
    }
    // From exclusive (or nothing) to shared. The change is not atomic, but no other process
    // can start a cleanup meanwhile: that needs the cleanup lock, still held here.
    if (::flock(users, LOCK_SH) != 0) {
        ::close(users);
        return;
    }
    m_usersLock = users;
    // The cleanup lock goes with its descriptor.
}

CacheFolderUse::~CacheFolderUse() {
    if (m_usersLock >= 0)
        ::close(m_usersLock);
}

void CacheFolderUse::Clean(int folder) {
    // The listing gets a descriptor of its own; closedir closes it.
    const int listed = ::dup(folder);
    if (listed < 0)
        return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (!IsCleanedName(name))
            continue;
        struct stat status;
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
            continue;
        if (::unlinkat(folder, entry->d_name, 0) == 0)
            ++m_deleted;
    }
    ::closedir(entries);
}

} // namespace hostkit
