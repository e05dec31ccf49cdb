#pragma once
// Keeps the files of one kind in a folder of the cache within a number of files and a number
// of bytes. Downloads and the files that packages carry are each named after what they came
// from, so a peer that names ever new addresses or files would otherwise fill the disk; once
// a new file is in, the files of the kind modified longest ago are removed until the rest
// fit. The new file itself always stays.
//
// Only regular files directly in the folder count; links and other entries are neither
// counted nor removed, and nothing is followed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace KRTFolderBudget {

struct Bound {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

struct Removed {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

// Which names of the folder are files of the kind.
using NameFilter = std::function<bool(std::string_view name)>;

// Removes the oldest files of the kind in folder (a path; a link to a folder is refused)
// other than keep (a plain name, may be empty) until at most bound.files files of at most
// bound.bytes bytes in all remain, keep included. Answers what it removed.
Removed Trim(const std::string& folder, const NameFilter& ofKind, const std::string& keep,
             Bound bound);

} // namespace KRTFolderBudget
