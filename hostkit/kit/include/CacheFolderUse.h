#pragma once
// A host process's use of the cache folder, begun when the first view creates the shared
// engine: the folder is cleared of the packages, indexes and log files of earlier runs (the
// entries whose names end in ".krt", ".idx" or ".log"); the scene cache and everything else
// stay.
//
// Several host processes may share one cache folder, and one must not delete what another is
// using. Each process registers its use for as long as the object lives: a read lock on the
// first byte of "quelm.users" (a lock of the open file), which no process ever keeps another
// from taking. A process cleans only when no other process is registered, and asks again
// before each entry it deletes: one that registered meanwhile ends the cleanup. Cleanups are
// serialised by an exclusive lock on "quelm.cleanup", taken before registering. The
// unfinished files that writers leave when their process ends (in the folder and in its
// "archives" folder) are judged otherwise: each writer holds its file's lock, and the cleanup
// removes those whose lock nobody holds, whoever else uses the folder. The cleanup lock of
// another process is tried for at most 2 s: a process that cannot take it in that time (one
// stopped in its cleanup holds it) registers and starts without cleaning. The folder is opened
// once by its absolute path and entries are handled relative to it, without following links:
// a link is removed itself, never its target; folders are left alone.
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

    // The folder was opened and the use registered (false: not absolute, missing, or no
    // lock file).
    bool IsInUse() const { return m_usersLock >= 0; }
    // This process found the folder unused and cleaned it, with no other use registered
    // before it was done.
    bool Cleaned() const { return m_cleaned; }
    // Entries removed: by the cleanup, and unfinished files of writers that are gone.
    size_t DeletedCount() const { return m_deleted; }

    // Whether an entry name is one the cleanup deletes: its last four characters are ".krt",
    // ".idx" or ".log" (shorter names never are), or it is a file a writer of the folder
    // left unfinished (KRTCacheFile::NewFile) when its process ended.
    static bool IsCleanedName(std::string_view name);

private:
    // Whether the cleanup went through without another use registering.
    bool Clean(int folder);
    void ReclaimAbandoned(int folder);

    int m_usersLock = -1;
    bool m_cleaned = false;
    size_t m_deleted = 0;
};

} // namespace hostkit
