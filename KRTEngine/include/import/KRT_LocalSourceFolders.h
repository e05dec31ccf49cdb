#pragma once
// Where local sources may come from: the cache folder, the bundle folder, and folders the
// person running the host names. Addresses reach the loader from pages, commands and
// playlists; none of them may read an arbitrary file of the user's, so a local source is
// opened once and judged by the real path of what was opened (links and ".." resolved, read
// back from the descriptor), and then read only through that descriptor: a folder exchanged
// for a link after the check changes nothing that is read. A file of the cache folder is
// opened as the cache folder's files are, never through a link.
//
// The list of allowed folders only grows, and only through AllowFolder, which the host
// calls from its own start-up options: no page method, command or package reaches it.
#include "KRTCacheFile.h"

#include <optional>
#include <string>

class KRT_LocalSourceFolders {
public:
    // Adds folder (an existing folder, by its real path) to the allowed ones; false when it
    // names no folder.
    static bool AllowFolder(const std::wstring& folder);

    // A local source, open.
    struct Opened {
        KRTCacheFile::Descriptor file;
        std::string realPath;
    };

    // The regular file that path names, opened (without waiting on a FIFO or device), when
    // what was opened lies inside the cache folder, the bundle folder or an allowed folder;
    // nothing otherwise (a link in the cache folder is skipped with its 107 log line).
    static std::optional<Opened> Open(const std::wstring& path);
};
