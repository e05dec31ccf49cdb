#pragma once
// The log files of the cache folder, each bounded in bytes. A record that would take a file
// past its bound first moves the file aside as its one older file, which it replaces
// ("quelm_cmd.log" becomes "quelm_cmd.1.log"), so a log keeps at most twice its bound on disk
// however much a peer has it write. The older file's name ends in ".log" too: the host's
// start-up clean-up of the folder takes it with the rest.
//
// Records are queued to the process's one log writer (KRTLogWriter): the thread that logs
// never waits on a file or on another process. The writer appends each record under the
// file's locks, taken for the size check and the write, so threads of this process and other
// processes sharing the folder may append to one file at once; a writer that finds the file
// moved aside under it opens the new one. Every record lands whole in one of the two files,
// never cut into another, and no file ever holds more than the bound.
// The locks are tried, never waited for without bound: another process stopped while holding
// them (a signal stops a process with its locks) delays the writer by at most 100 ms for each
// of the file's two locks; after that, while that process keeps them, they are only tried once
// a record. While it keeps one, records go in under the other, with room left for the one
// record the keeper may still add; while it keeps both, the file is moved aside whatever it
// holds and the records go to a new file: the keeper's late record lands in the older file.
// A move aside moves only the file its writer found full, judged at the move itself
// (KRTCacheFile::MoveIfSame): a writer stopped before its move, continued after another has
// moved the file aside and started a new one, leaves both as they are; one stopped within its
// move never replaces an older file newer than its own.
#include <chrono>
#include <cstdint>
#include <string>

namespace KRTLogFile {

// The name of the older file of a log file: ".1" before its ".log" (or after a name that
// does not end in ".log").
std::wstring OlderName(const std::wstring& name);

// The bound of each log file: the settings' log file limit, its default without settings.
uint64_t Limit();

// Queues record (whole lines, UTF-8) for the log file name of the cache folder, within
// Limit() (both as they are now); returns at once. Without a cache folder the record is
// dropped. A record that cannot be written is counted, and the count written to the file as
// a line (KRTLogWriter). New files are private to the user.
void Append(const std::wstring& name, const std::string& record);

// Waits until the records queued before are in their files (or counted there), at most
// within; false when the time ran out.
bool Flush(std::chrono::milliseconds within = std::chrono::seconds(10));

// Deletes the log file name of the cache folder and its older file.
void Delete(const std::wstring& name);

enum class Appended {
    Written,
    NoRoom,     // the file was full and could not be moved aside
    NotWritten, // the file could not be opened or written
};

// Appends record to the file at path now, on the calling thread (the log writer's), so that
// it never holds more than limit bytes: when the record does not fit after what the file
// holds, the file is first renamed to olderPath (a file that cannot be renamed is emptied
// instead, under both its locks). A record longer than limit, or than 256 KiB, is cut to that,
// its line end kept.
Appended AppendBounded(const std::string& path, const std::string& olderPath,
                       const std::string& record, uint64_t limit);

} // namespace KRTLogFile
