#pragma once
// The one thread of the process that writes the log files. A line is handed over through a
// bounded queue, so the thread that logs it (the frame, a command worker, the network) never
// waits on a file, on its lock or on another process that holds that lock; the writer takes
// the lines in the order they were queued.
//
// A line the writer cannot write (the queue was full, the file had no room and could not be
// moved aside, the file could not be opened) is counted for its file, and the counts are
// written to that file as one line as soon as the writer can write there.
//
// At the process's normal end (a return from main, or exit; the host ends so on SIGINT and
// SIGTERM too) the queue is drained within kDrainWait; lines logged after that are written
// by the thread that logs them. Lines still queued when the drain runs out of time, and
// counts that could not be written to their logs, are said on standard error ("N log lines
// were not written").
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KRTLogWriter {

// The bytes of lines waiting for the writer: well over what a busy player logs while a file
// is moved aside, a small part of what a player holds.
constexpr size_t kQueueBytes = size_t{16} << 20;
// What the end of the process waits for the queue to be written.
constexpr auto kDrainWait = std::chrono::seconds(2);

struct Line {
    std::string path;      // the log file
    std::string olderPath; // its older file
    std::string record;    // whole lines, UTF-8
    uint64_t limit = 0;    // the bound of each of the two files
};

// What did not reach a log file, and why.
struct Missed {
    uint64_t queueFull = 0;  // the writer's queue had no room
    uint64_t noRoom = 0;     // the file was full and could not be moved aside
    uint64_t notWritten = 0; // the file could not be opened or written
    uint64_t Total() const { return queueFull + noRoom + notWritten; }
};

// The line that tells a log how many of its lines were not written, and why.
std::string MissedLine(const Missed& missed);

// A writer thread with its queue of lines (the process has one, TheWriter()); the thread
// starts with the first line.
class Writer {
public:
    explicit Writer(size_t queueBytes = kQueueBytes);
    // End().
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues line; returns at once. A line past the queue's room is counted.
    void Queue(Line line);
    // Waits until every line queued before has been written or counted, and the counts
    // written where they could be, at most within. False when the time ran out.
    bool Flush(std::chrono::milliseconds within);
    // Drains what is queued within kDrainWait and ends the thread; lines queued after it are
    // written by the thread that queues them. What was not written is said on standard
    // error.
    void End();

    // Around a fork of the process (pthread_atfork): the fork waits until the writer is
    // between two lines and its queue unlocked, so that the child finds both locks free; the
    // child starts afresh, without the parent's lines (the parent writes them).
    void BeforeFork();
    void AfterForkInParent();
    void AfterForkInChild();

private:
    struct Counted {
        std::string olderPath;
        uint64_t limit = 0;
        Missed missed;
    };

    void Start();
    void Count(const Line& line, uint64_t Missed::*reason);
    void Loop();
    // The reason the line was not written, or null.
    static uint64_t Missed::*Write(const Line& line);
    // Writes each file's count as a line; a count that cannot be written stays (lock is
    // not held on entry or exit).
    void WriteCounts(std::unique_lock<std::mutex>& lock);

    const size_t m_queueBytes;
    // Held while the thread writes (taken before m_lock when both are held).
    std::mutex m_writing;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Line> m_queue;
    size_t m_queuedBytes = 0;
    std::map<std::string, Counted> m_missed;
    // Lines queued (or counted) so far, and of them those the thread is through with.
    uint64_t m_submitted = 0;
    uint64_t m_written = 0;
    bool m_running = false;
    bool m_startFailed = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_ended = false;
    // The drain at the end ran out of time: the thread ends after its line.
    bool m_abandoned = false;
    // The thread is writing a line it has taken from the queue.
    bool m_atLine = false;
    std::unique_ptr<std::thread> m_thread;
    // In a child made by fork, the parent's thread object: it names no thread here (neither
    // joined nor detached), and is kept where a leak check finds it.
    std::thread* m_parentsThread = nullptr;
};

// The process's writer, which drains at the process's normal end.
Writer& TheWriter();

// Queue and Flush of the process's writer.
void Queue(Line line);
bool Flush(std::chrono::milliseconds within);

} // namespace KRTLogWriter
