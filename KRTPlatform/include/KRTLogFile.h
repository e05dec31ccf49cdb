#pragma once
// The log files of the cache folder, each bounded in bytes. A record that would take a file
// past its bound first moves the file aside as its one older file, which it replaces
// ("quelm_cmd.log" becomes "quelm_cmd.1.log"), so a log keeps at most twice its bound on disk
// however much a peer has it write. The older file's name ends in ".log" too: the host's
// start-up clean-up of the folder takes it with the rest.
//
// Writers need no lock of their own: threads of this process and other processes sharing
// the folder may append to one file at once. Each append holds the file's lock (flock) for
// the size check, the move and the write; a writer that finds the file moved aside under it
// opens the new one. Every record lands whole in one of the two files, never cut into another.
// The lock is tried, never waited for without bound: another process stopped while holding
// it (a signal stops a process with its locks) delays a record by at most 100 ms, and then
// for 5 s by at most 10 ms; such a record is appended without the lock (one write on a file
// opened for appending: whole, never moved aside), or dropped when the file has no room.
#include <cstdint>
#include <string>

namespace KRTLogFile {

// The name of the older file of a log file: ".1" before its ".log" (or after a name that
// does not end in ".log").
std::wstring OlderName(const std::wstring& name);

// The bound of each log file: the settings' log file limit, its default without settings.
uint64_t Limit();

// Appends record (whole lines, UTF-8) to the log file name of the cache folder, within
// Limit(). Without a cache folder, or when the file cannot be opened, the record is dropped
// silently. New files are private to the user.
void Append(const std::wstring& name, const std::string& record);

// The records this process appended without the lock, because another writer kept it, and
// of them those dropped for want of room.
struct UnlockedCounts {
    uint64_t written = 0;
    uint64_t dropped = 0;
};
UnlockedCounts Unlocked();

// Deletes the log file name of the cache folder and its older file.
void Delete(const std::wstring& name);

// Appends record to the file at path so that it never holds more than limit bytes: when the
// record does not fit after what the file holds, the file is first renamed to olderPath (a
// file that cannot be renamed is emptied instead). A record longer than limit is cut to
// limit bytes, its line end kept. False when the file could not be opened.
bool AppendBounded(const std::string& path, const std::string& olderPath,
                   const std::string& record, uint64_t limit);

} // namespace KRTLogFile
