#pragma once
// Names that scene files give for files of the archive folder of the cache. Only a plain
// file name is taken, so that no name from a file can reach outside that folder. The one
// check for every such name: clip names of channels and clips, and the names of the files
// that packages carry.
#include <cstddef>
#include <string>

namespace KRT_ArchiveFileName {

// Longest name, in UTF-8 bytes (what a file system takes for one name).
constexpr size_t MAXIMUM_NAME_BYTES = 255;

// Not empty, no leading '.', no '/', '\', ".." or NUL anywhere, only characters that UTF-8
// can carry, and at most MAXIMUM_NAME_BYTES in UTF-8.
bool IsPlain(const std::wstring& name);

} // namespace KRT_ArchiveFileName
