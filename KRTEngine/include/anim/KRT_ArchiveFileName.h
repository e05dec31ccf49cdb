#pragma once
// Names that scene files give for files of the archive folder of the cache. Only a plain
// file name is taken, so that no name from a file can reach outside that folder.
#include <string>

namespace KRT_ArchiveFileName {

// Not empty, no leading '.', and no '/', '\', ".." or NUL anywhere.
bool IsPlain(const std::wstring& name);

} // namespace KRT_ArchiveFileName
