/*
 * Keeps a folder within a bound on file count and total bytes by deleting its oldest matching
 * files. Trim opens the folder once, and listing, status checks and deletions go through that
 * descriptor, so they stay with the same folder even if its path is renamed meanwhile.
 */
#include "KRTFolderBudget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace KRTFolderBudget {

namespace {

struct File {
    std::string name;
    uint64_t bytes = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

// The regular files of the kind in the open folder; the folder descriptor stays open.
std::vector<File> ListFiles(int folder, const NameFilter& ofKind) {
    std::vector<File> files;
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // the caller's own stays usable for unlinkat.
    const int listed = ::dup(folder);
    if (listed < 0)
        return files;
    DIR* const entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return files;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !ofKind(name))
            continue;
        struct stat status {};
        // Links are not followed and so fail the regular-file test; a file that vanished since the
        // listing is skipped as well.
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        files.push_back({std::string(name), static_cast<uint64_t>(status.st_size),
                         static_cast<int64_t>(status.st_mtim.tv_sec),
                         static_cast<int64_t>(status.st_mtim.tv_nsec)});
    }
    ::closedir(entries);
    return files;
}

} // namespace

// Returns only what this call itself deleted. The file named keep is never removed but still
// counts, so the folder can stay over its bound.
Removed Trim(const std::string& folder, const NameFilter& ofKind, const std::string& keep,
             Bound bound) {
    Removed removed;
    if (folder.empty() || !ofKind)
        return removed;
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        return removed;
    std::vector<File> files = ListFiles(directory, ofKind);
    uint64_t count = files.size();
    uint64_t bytes = 0;
    for (const File& file : files)
        bytes += file.bytes;
    if (count > bound.files || bytes > bound.bytes) {
        // Oldest first; equal times by name, so that the order does not depend on the listing.
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
            if (a.seconds != b.seconds)
                return a.seconds < b.seconds;
            if (a.nanoseconds != b.nanoseconds)
                return a.nanoseconds < b.nanoseconds;
            return a.name < b.name;
        });
        for (const File& file : files) {
            // Both bounds must hold before it stops. With five files of 10 bytes and a bound of 3
            // files and 25 bytes, two deletions leave 3 files but 30 bytes, so a third follows.
            if (count <= bound.files && bytes <= bound.bytes)
                break;
            if (file.name == keep)
                continue;
            const bool unlinked = ::unlinkat(directory, file.name.c_str(), 0) == 0;
            // Gone already: another thread or process sharing the folder removed it.
            if (!unlinked && errno != ENOENT)
                continue;
            // A file already gone lowers the running totals too, otherwise more files than needed
            // would be deleted; it is not reported as removed here.
            --count;
            bytes -= file.bytes;
            if (unlinked) {
                ++removed.files;
                removed.bytes += file.bytes;
            }
        }
    }
    ::close(directory);
    return removed;
}

} // namespace KRTFolderBudget
