#pragma once
// Where local sources may come from: the cache folder, the bundle folder, and folders the
// person running the host names. Addresses reach the loader from pages, commands and
// playlists; none of them may read an arbitrary file of the user's, so a local source is
// judged by its real path (links and ".." resolved) and used by that path only.
//
// The list of allowed folders only grows, and only through AllowFolder, which the host
// calls from its own start-up options: no page method, command or package reaches it.
#include <optional>
#include <string>

class KRT_LocalSourceFolders {
public:
    // Adds folder (an existing folder, by its real path) to the allowed ones; false when it
    // names no folder.
    static bool AllowFolder(const std::wstring& folder);

    // The real path of the regular file that path names, when it lies inside the cache
    // folder, the bundle folder or an allowed folder; nothing otherwise.
    static std::optional<std::string> Confine(const std::wstring& path);
};
