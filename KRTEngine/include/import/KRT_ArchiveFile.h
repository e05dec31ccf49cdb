#pragma once
// Writing the files that packages carry (records of kind 30) into the cache's "archives/"
// folder, and the form in which the cache store keeps such a record: the file's full path,
// 4 little-endian bytes per character.
//
// Archive names come from package files: only plain file names are written, and only inside
// the archives folder (never through a link). Files are created 0644, never executable.
#include "anim/KRT_ArchiveFileName.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KRT_ArchiveFile {

// Data are copied in pieces of at most this many bytes.
constexpr uint32_t CHUNK_SIZE = 1048576;
// Longest name, in UTF-8 bytes.
constexpr size_t MAXIMUM_NAME_BYTES = KRT_ArchiveFileName::MAXIMUM_NAME_BYTES;
// Largest archive written by default: what a plain package can carry at most (0.8 x the
// largest cache); only a compressed package can claim more.
constexpr uint64_t DEFAULT_MAXIMUM_ARCHIVE_SIZE = 335544320;

// 0 restores the default. Safe from any thread.
void SetMaximumArchiveSize(uint64_t bytes);
uint64_t GetMaximumArchiveSize();

// Fills buffer with count bytes of the package; answers how many it delivered.
using ReadFunction = std::function<uint32_t(uint8_t* buffer, uint32_t count)>;

// The wide form of UTF-8 name bytes that are valid UTF-8 and make a plain file name
// (KRT_ArchiveFileName::IsPlain); empty otherwise.
std::wstring PlainFileName(const std::string& utf8Name);

// Creates (or truncates) folder + name and copies size bytes into it, read through read in
// pieces of at most CHUNK_SIZE. Answers the file's full path, or "" when the name is refused,
// the size is above the maximum, the file cannot be created, or a read or write comes up
// short (the partial file is then removed). folder ends in '/'. After a failure the package
// has been read up to an unspecified point; the caller ends the import.
std::wstring WriteArchiveFile(const std::wstring& folder, const std::string& utf8Name,
                              uint32_t size, const ReadFunction& read);

// The cache payload of a path, and back; DecodePathPayload gives "" for bytes that are not
// a whole number of valid characters.
std::vector<uint8_t> EncodePathPayload(const std::wstring& path);
std::wstring DecodePathPayload(const uint8_t* payload, uint32_t size);

} // namespace KRT_ArchiveFile
