#pragma once
// A host process's use of the cache folder, begun when the first view creates the shared
// engine: the folder is cleared of the packages, indexes and log files of earlier runs (the
// entries whose names end in ".krt", ".idx" or ".log"); the scene cache and everything else
// stay.
//
// Several host processes may share one cache folder, and one must not delete what another is
// using. Each process holds a shared lock (flock) on "quelm.users" in the folder for as long
// as the object lives; a process cleans only when it can take that lock exclusively, that
// is when no other process uses the folder. Cleanups are serialised by an exclusive lock on
// "quelm.cleanup". The folder is opened once by its absolute path and entries are handled
// relative to it, without following links: a link is removed itself, never its target;
// folders are left alone.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit {

class CacheFolderUse {
public:
    // Begins the use of folder (an absolute path); cleans it when no other process uses it.
    explicit CacheFolderUse(const std::string& folder);
    ~CacheFolderUse();
    CacheFolderUse(const CacheFolderUse&) = delete;
    CacheFolderUse& operator=(const CacheFolderUse&) = delete;

    // The folder was opened and the use registered (false: not absolute, missing, no lock).
    bool IsInUse() const { return m_usersLock >= 0; }
    // This process found the folder unused and cleaned it.
    bool Cleaned() const { return m_cleaned; }
    size_t DeletedCount() const { return m_deleted; }

    // Whether an entry name is one the cleanup deletes: its last four characters are ".krt",
    // ".idx" or ".log" (shorter names never are), or it is a file a writer of the folder
    // left unfinished (KRTCacheFile::NewFile) when its process ended.
    static bool IsCleanedName(std::string_view name);

private:
    void Clean(int folder);

    int m_usersLock = -1;
    bool m_cleaned = false;
    size_t m_deleted = 0;
};

} // namespace hostkit
