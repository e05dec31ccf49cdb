#include "KRTLogWriter.h"

#include "KRTErrorTable.h"
#include "KRTLogFile.h"
#include "KRTLogFormat.h"
#include "SkippedOnStandardError.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <pthread.h>
#include <utility>
#include <vector>

namespace KRTLogWriter {
namespace {

// What a queued line costs beyond its bytes (its paths and the queue's own keeping).
size_t Cost(const Line& line) {
    return line.record.size() + line.path.size() + line.olderPath.size() + 64;
}

// The files that have counts not written yet: a process logs to a few; a cache folder that
// cannot be written at all keeps its counts here, so past this many a new file's count is
// not kept.
constexpr size_t kCountedFiles = 64;

} // namespace

Writer::Writer(size_t queueBytes) : m_queueBytes(queueBytes) {}

Writer::~Writer() {
    End();
    // A thread that a timed-out drain left at its line ends after that line (each of its
    // waits is bounded).
    if (m_thread && m_thread->joinable())
        m_thread->join();
}

// A fork waits until the writer is between two lines and its queue unlocked, so that the
// child finds both locks free; the child then starts afresh (its parent writes what it
// queued).
void Writer::BeforeFork() {
    m_writing.lock();
    m_lock.lock();
}
void Writer::AfterForkInParent() {
    m_lock.unlock();
    m_writing.unlock();
}
void Writer::AfterForkInChild() {
    if (m_running)
        m_parentsThread = m_thread.release();
    m_queue.clear();
    m_queuedBytes = 0;
    m_missed.clear();
    m_submitted = m_written = 0;
    m_running = m_stopping = m_finished = m_abandoned = m_atLine = false;
    // The parent's writer waits on these: a condition variable copied with a waiter that is
    // not in this process blocks its first signal for good, and destroying one with waiters
    // waits for them, so the child makes its own over the copies.
    new (&m_wake) std::condition_variable;
    new (&m_done) std::condition_variable;
    m_lock.unlock();
    m_writing.unlock();
}

void Writer::Queue(Line line) {
    std::unique_lock lock(m_lock);
    Start();
    if (m_ended || !m_running) {
        // The process is ending and the writer has gone (nothing plays any more), or no
        // thread could be made for it.
        lock.unlock();
        Write(line);
        return;
    }
    ++m_submitted;
    const size_t cost = Cost(line);
    if (m_queuedBytes + cost > m_queueBytes) {
        Count(line, &Missed::queueFull);
    } else {
        m_queuedBytes += cost;
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

bool Writer::Flush(std::chrono::milliseconds within) {
    std::unique_lock lock(m_lock);
    const uint64_t target = m_submitted;
    return m_done.wait_for(lock, within, [&] { return m_written >= target || m_ended; });
}

// Drains what is queued within kDrainWait and ends the thread; the lines after it are
// written by their callers. What is still queued then, and every count not written to its
// log, is said on standard error: no line goes unsaid.
void Writer::End() {
    std::unique_lock lock(m_lock);
    if (!m_running || m_ended) {
        m_ended = true;
        lock.unlock();
        KRTCacheFile::SkippedOnStandardError::SayCounts();
        return;
    }
    m_stopping = true;
    m_wake.notify_one();
    const bool drained = m_done.wait_for(lock, kDrainWait, [&] { return m_finished; });
    m_ended = true;
    uint64_t unwritten = 0;
    bool atLine = false;
    if (!drained) {
        // The thread is at a file that another process holds up: it ends after the line it
        // is at (which may still land), and touches nothing else.
        m_abandoned = true;
        atLine = m_atLine;
        unwritten += m_queue.size();
        m_queue.clear();
        m_queuedBytes = 0;
    }
    for (const auto& [path, file] : m_missed)
        unwritten += file.missed.Total();
    m_missed.clear();
    lock.unlock();
    if (drained)
        m_thread->join();
    if (unwritten > 0)
        std::fprintf(stderr, "%llu log lines were not written%s\n",
                     static_cast<unsigned long long>(unwritten),
                     drained ? ""
                     : atLine ? " (the log files were not free within 2 s at the end; one more "
                                "was still being written)"
                              : " (the log files were not free within 2 s at the end)");
    KRTCacheFile::SkippedOnStandardError::SayCounts();
}

// Under m_lock.
void Writer::Start() {
    if (m_running || m_startFailed || m_ended)
        return;
    try {
        m_thread = std::make_unique<std::thread>([this] { Loop(); });
        m_running = true;
    } catch (const std::system_error&) {
        m_startFailed = true;
    }
}

// Under m_lock.
void Writer::Count(const Line& line, uint64_t Missed::*reason) {
    auto found = m_missed.find(line.path);
    if (found == m_missed.end()) {
        if (m_missed.size() >= kCountedFiles)
            return;
        found = m_missed.emplace(line.path, Counted{line.olderPath, line.limit, {}}).first;
    }
    ++(found->second.missed.*reason);
}

void Writer::Loop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_written < m_submitted; });
        if (m_abandoned || (m_queue.empty() && m_missed.empty() && m_stopping))
            break;
        const uint64_t taken = m_submitted;
        // One line at a time, so that the end of the process knows what is still queued.
        while (!m_queue.empty() && !m_abandoned) {
            const Line line = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= Cost(line);
            m_atLine = true;
            lock.unlock();
            uint64_t Missed::*reason;
            {
                const std::lock_guard writing(m_writing);
                reason = Write(line);
            }
            lock.lock();
            m_atLine = false;
            if (reason)
                Count(line, reason);
        }
        if (m_abandoned)
            break;
        lock.unlock();
        {
            const std::lock_guard writing(m_writing);
            WriteCounts(lock);
        }
        lock.lock();
        m_written = taken;
        m_done.notify_all();
        // Counts that could not be written wait for the next line (or the end).
        if (m_stopping && m_queue.empty())
            break;
    }
    if (m_abandoned)
        return;
    m_finished = true;
    m_done.notify_all();
}

// The reason the line was not written, or null.
uint64_t Missed::*Writer::Write(const Line& line) {
    switch (KRTLogFile::AppendBounded(line.path, line.olderPath, line.record, line.limit)) {
    case KRTLogFile::Appended::Written:
        return nullptr;
    case KRTLogFile::Appended::NoRoom:
        return &Missed::noRoom;
    case KRTLogFile::Appended::NotWritten:
        return &Missed::notWritten;
    }
    return &Missed::notWritten;
}

// Writes each file's count as a line; a count that cannot be written stays (lock is
// not held on entry or exit).
void Writer::WriteCounts(std::unique_lock<std::mutex>& lock) {
    lock.lock();
    std::map<std::string, Counted> counted;
    counted.swap(m_missed);
    lock.unlock();
    for (auto& [path, file] : counted) {
        const std::string record = KRTLogFormat::TimePrefix() + MissedLine(file.missed);
        if (KRTLogFile::AppendBounded(path, file.olderPath, record, file.limit) ==
            KRTLogFile::Appended::Written)
            continue;
        lock.lock();
        Counted& kept = m_missed.emplace(path, Counted{file.olderPath, file.limit, {}}).first->second;
        kept.missed.queueFull += file.missed.queueFull;
        kept.missed.noRoom += file.missed.noRoom;
        kept.missed.notWritten += file.missed.notWritten;
        lock.unlock();
    }
}

// Made once and never destroyed, so that a line logged by another static's destructor finds
// it; the drain runs as the statics made around the first line go.
Writer& TheWriter() {
    static Writer* const writer = [] {
        Writer* const made = new Writer;
        ::pthread_atfork([] { TheWriter().BeforeFork(); }, [] { TheWriter().AfterForkInParent(); },
                         [] { TheWriter().AfterForkInChild(); });
        return made;
    }();
    static const struct EndAtExit {
        ~EndAtExit() { writer->End(); }
    } endAtExit;
    return *writer;
}

void Queue(Line line) {
    TheWriter().Queue(std::move(line));
}

bool Flush(std::chrono::milliseconds within) {
    return TheWriter().Flush(within);
}

std::string MissedLine(const Missed& missed) {
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "%llu lines of this log were not written: %llu found the writer's queue "
                  "full, %llu the file full, %llu the file not writable",
                  static_cast<unsigned long long>(missed.Total()),
                  static_cast<unsigned long long>(missed.queueFull),
                  static_cast<unsigned long long>(missed.noRoom),
                  static_cast<unsigned long long>(missed.notWritten));
    const wchar_t* const text = KRTErrorTable::Find(1);
    std::string code;
    for (const wchar_t* c = text; c && *c; ++c)
        code += static_cast<char>(*c);
    return "[LogWriter   ] : " + code + " [" + std::string(detail) + "]\n";
}

} // namespace KRTLogWriter
