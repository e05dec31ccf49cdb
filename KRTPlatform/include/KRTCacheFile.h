#pragma once
// The one way the player opens the files of its cache folder. The folder may be shared with
// other processes of the user, or made writable by mistake, so a name in it may have become
// a link, a FIFO, a device or a folder: each file is opened as what it must be, a regular
// file, or not at all.
//   - never through a link (O_NOFOLLOW);
//   - never waiting on a FIFO or device (opened non-blocking; the flag is cleared once the
//     descriptor is known to hold a regular file);
//   - anything else is closed again, and the refusal is reported with the entry's path;
//   - so is a file another user owns, or one that others may write (errno EPERM): the
//     folder is the user's alone, and what another user put there is not trusted;
//   - files the player writes whole are written under a name of their own and renamed into
//     place when whole (NewFile), so no other process, and no planted entry, is ever written
//     through, and no reader ever sees half a file.
#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace KRTCacheFile {

// An open descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release();
    void Reset();

private:
    int m_fd = -1;
};

// Why an entry of the cache folder (the folder itself, a folder or a file in it) with
// status is not trusted: another user owns it, or others may write it. nullptr when it is
// the user's alone.
const char* Distrust(const struct stat& status);

// Where a refusal goes: the player's log, or standard error for the log files themselves
// (whose refusal, written to the log, would come back to the same file).
enum class Report { ToLog, ToStandardError };

// The regular file named by name (a path, or a name inside the folder descriptor folder;
// AT_FDCWD for paths), opened with flags (O_CLOEXEC, O_NOFOLLOW and a passing O_NONBLOCK
// are added) and mode for a new file. An invalid descriptor when it cannot be opened or is
// no regular file; errno says why (ELOOP for a link, EINVAL for anything else not regular).
Descriptor Open(int folder, const std::string& name, int flags, mode_t mode = 0600,
                Report report = Report::ToLog);
Descriptor Open(const std::string& path, int flags, mode_t mode = 0600,
                Report report = Report::ToLog);

// The whole of an open regular file, read from its start, when it holds at most limit bytes;
// nothing when it is longer (or cannot be read).
std::optional<std::string> ReadBounded(int fd, size_t limit);

// A file of this process alone in folder (a path), never seen under any name by another
// process and gone when its last descriptor closes (O_TMPFILE, or a unique name removed at
// once where the file system has no O_TMPFILE).
Descriptor OpenPrivate(const std::string& folder, mode_t mode = 0600);

// A file written whole under a name no other writer uses (the final name, a random part and
// ".part", created exclusively) and renamed to its final name by Commit. Until then the
// final name keeps what it held; a NewFile dropped without Commit removes its file. The
// writer holds the file's lock (flock) until then, by which a clean-up knows the writer is
// still there (RemoveAbandoned). A final
// name held by anything but a regular file (a link, a FIFO, a folder) is skipped, with its
// report: the NewFile is not open.
class NewFile {
public:
    // folder as in Open; finalName the name the file takes when whole.
    NewFile(int folder, std::string finalName, mode_t mode = 0600,
            Report report = Report::ToLog);
    NewFile(const std::string& finalPath, mode_t mode = 0600, Report report = Report::ToLog);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_file); }
    int Get() const { return m_file.Get(); }
    // Writes all of size bytes; false on a failure.
    bool Write(const void* data, size_t size);
    // Closes the file and renames it to its final name, replacing the file that had it (an
    // entry planted meanwhile is replaced, never followed). False when the file could not
    // be closed or renamed; it is removed then. kept, when given, receives a descriptor of
    // the file, so that its writer reads what it wrote whatever later takes the name.
    bool Commit(Descriptor* kept = nullptr);
    // Removes the file now.
    void Discard();

private:
    // Takes the new file's lock; false when a clean-up holds it or has removed the file.
    bool HoldWhileWriting();

    int m_folder;
    std::string m_finalName;
    std::string m_name;
    Descriptor m_file;
    Report m_report;
};

// What MoveIfSame did with the entry.
enum class Moved {
    Done,     // the file went to its destination (or was removed, or dropped as older)
    NotThere, // name held another entry, or none: it was left as it was
    Emptied,  // the destination could not be had: the file was emptied and put back
    Failed,   // the destination could not be had: the file was put back as it was
};

// Moves the entry whose identity (device, inode and kind, as fstat gives them) is file from
// name to destination in the folder descriptor folder, or removes it when destination is
// empty; only when name holds that very file at the move.
// The entry under name is first renamed to a name of this process alone and judged there, so
// that a file that another writer put under name in the meantime (however long this process
// was stopped between two steps) is never moved or removed: it is put back.
// The destination holds an earlier generation of the file, and no step replaces a later one:
// the entry goes there only by a rename that refuses to replace, and what stands there is
// replaced only when it left name before this file did (it stood at destination, or aside
// under another writer's name, as this move began). One that left name later (others moved
// the file aside while this process was stopped) stays, and this file, the older of the two,
// is removed, as the rotation drops the oldest.
// When the destination cannot be had, the file is emptied there, while no other process can
// open it by its name, when emptyFd (its descriptor) is given, and put back.
// Putting back never replaces an entry: when yet another file took name meanwhile, the bytes
// of the one that was taken (at most limit) are added to displaced, for the caller to write
// again, and it is removed; without displaced it stays under its own name (ending in ".log").
Moved MoveIfSame(int folder, const std::string& name, const struct stat& file,
                 const std::string& destination, std::string* displaced = nullptr,
                 size_t limit = 0, int emptyFd = -1);

// Whether name is the name of a NewFile that was never committed (its writer ended first).
bool IsUnfinishedName(const std::string& name);

// Removes the unfinished file name (IsUnfinishedName) of the folder descriptor folder when
// its writer is gone: nothing holds its lock, whatever other processes use the folder. A
// link or other entry that is no regular file under such a name is removed itself; folders
// stay. True when the entry was removed.
bool RemoveAbandoned(int folder, const std::string& name);

} // namespace KRTCacheFile
