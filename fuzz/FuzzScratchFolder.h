#pragma once
// The private folder in which a fuzz target writes the files of each input, removed with
// everything in it when the program ends. It lies in memory (/dev/shm) where the system
// has such a folder: writing, mapping and unmapping files for every input cost five to ten
// times as much on a disk.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_scratch {

inline std::filesystem::path MakeFolder() {
    std::filesystem::path base = "/dev/shm";
    std::error_code error;
    if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0)
        base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "quelm-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Made on the first call.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = MakeFolder();
    // Registered once the path exists, so the handler runs before the path is destroyed.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

} // namespace fuzz_scratch
