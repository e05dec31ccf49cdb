// The log files' bound: a record that does not fit moves the file aside as its one older file
// first, so that neither file ever holds more than the bound; writers in several threads and
// processes at once lose no record and cut none into another.
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTLogFile.h"
#include "KRTLogWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/file.h>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KRTLogFile_test {

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> LinesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// A record of exactly width bytes, its line end included, naming writer and number.
std::string Record(int writer, int number, size_t width) {
    std::string text = "writer " + std::to_string(writer) + " record " + std::to_string(number) + " ";
    text.resize(width - 1, '.');
    return text + "\n";
}

// An open file holding the locks a log writer takes to write path (its flock and the lock of
// its first byte), as a process stopped while writing it keeps them; closing it lets go.
int HoldWritersLocks(const fs::path& path, bool firstByteToo = true) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return -1;
    struct flock first {};
    first.l_type = F_WRLCK;
    first.l_whence = SEEK_SET;
    first.l_len = 1;
    if (firstByteToo && ::fcntl(fd, F_OFD_SETLK, &first) != 0)
        return -1;
    return fd;
}

class LogFileTest : public ::testing::Test {
protected:
    fs::path Current() const { return m_folder.path() / "quelm_test.log"; }
    fs::path Older() const { return m_folder.path() / "quelm_test.1.log"; }
    bool Append(const std::string& record, uint64_t limit) {
        return KRTLogFile::AppendBounded(Current().string(), Older().string(), record, limit) ==
               KRTLogFile::Appended::Written;
    }

    // Every record the writers appended, each exactly once, in the order each writer wrote
    // them: the older file's first, then the current file's; neither file beyond limit.
    void ExpectEveryRecordOnce(int writers, int records, size_t width, uint64_t limit) {
        EXPECT_LE(SizeOf(Current()), limit);
        EXPECT_LE(SizeOf(Older()), limit);
        std::vector<int> next(writers, 0);
        for (const fs::path& file : {Older(), Current()})
            for (const std::string& line : LinesOf(file)) {
                int writer = -1;
                int number = -1;
                ASSERT_EQ(std::sscanf(line.c_str(), "writer %d record %d", &writer, &number), 2)
                    << line;
                ASSERT_TRUE(writer >= 0 && writer < writers) << line;
                EXPECT_EQ(line + "\n", Record(writer, number, width)) << "a record cut or mixed";
                EXPECT_EQ(number, next[writer]) << "writer " << writer << " lost or reordered";
                next[writer] = number + 1;
            }
        for (int writer = 0; writer < writers; ++writer)
            EXPECT_EQ(next[writer], records) << "writer " << writer;
    }

    quelm::test::TempDir m_folder;
};

TEST(LogFileNames, TheOlderFileTakesOneBeforeTheLogSuffix) {
    EXPECT_EQ(KRTLogFile::OlderName(L"quelm_cmd.log"), L"quelm_cmd.1.log");
    EXPECT_EQ(KRTLogFile::OlderName(L"quelm_console.log"), L"quelm_console.1.log");
    EXPECT_EQ(KRTLogFile::OlderName(L"notes"), L"notes.1");
    EXPECT_EQ(KRTLogFile::OlderName(L".log"), L".log.1");
}

TEST_F(LogFileTest, ARecordThatDoesNotFitMovesTheFileAsideFirst) {
    constexpr uint64_t kLimit = 100;
    constexpr size_t kWidth = 30; // three fit, the fourth does not
    std::vector<std::string> written;
    for (int number = 0; number < 10; ++number) {
        const std::string record = Record(0, number, kWidth);
        ASSERT_TRUE(Append(record, kLimit));
        written.push_back(record);
        const std::string older = ReadAll(Older());
        const std::string current = ReadAll(Current());
        ASSERT_LE(current.size(), kLimit);
        ASSERT_LE(older.size(), kLimit);
        // The two files end with what was written last, and the older one went aside only
        // when the next record would not have fitted.
        std::string tail;
        for (size_t i = written.size() - (older.size() + current.size()) / kWidth;
             i < written.size(); ++i)
            tail += written[i];
        EXPECT_EQ(older + current, tail) << "after record " << number;
        if (!older.empty()) {
            EXPECT_GT(older.size() + kWidth, kLimit);
        }
    }
    EXPECT_EQ(ReadAll(Current()), Record(0, 9, kWidth));
}

TEST_F(LogFileTest, ARecordLongerThanTheBoundIsCutToItAndKeepsItsLineEnd) {
    ASSERT_TRUE(Append("small\n", 64));
    ASSERT_TRUE(Append(std::string(1000, 'x') + "\n", 64));
    EXPECT_EQ(ReadAll(Older()), "small\n");
    EXPECT_EQ(ReadAll(Current()), std::string(63, 'x') + "\n");
}

TEST_F(LogFileTest, AFileThatCannotBeMovedAsideIsStartedAgain) {
    fs::create_directory(Older()); // stands where the older file would go
    ASSERT_TRUE(Append(Record(0, 0, 40), 100));
    ASSERT_TRUE(Append(Record(0, 1, 40), 100));
    ASSERT_TRUE(Append(Record(0, 2, 40), 100));
    EXPECT_EQ(ReadAll(Current()), Record(0, 2, 40));
    EXPECT_TRUE(fs::is_directory(Older()));
}

TEST_F(LogFileTest, NewFilesArePrivateAndAnUnopenableOneDropsTheRecord) {
    ASSERT_TRUE(Append("a\n", 10));
    ASSERT_TRUE(Append("bc\n", 4)); // moves the first aside
    for (const fs::path& file : {Current(), Older()}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(KRTLogFile::AppendBounded((m_folder.path() / "missing" / "a.log").string(),
                                        Older().string(), "a\n", 10),
              KRTLogFile::Appended::NotWritten);
}

// Threads that each open the file for each record (as the log service does): with a bound
// that the whole run fills once and a half, the file is moved aside exactly once, and the two
// files hold every record.
TEST_F(LogFileTest, ThreadsAppendingAtOnceLoseNoRecordAcrossTheMove) {
    constexpr int kWriters = 8;
    constexpr int kRecords = 400;
    constexpr size_t kWidth = 48;
    constexpr uint64_t kTotal = uint64_t{kWriters} * kRecords * kWidth;
    constexpr uint64_t kLimit = kTotal * 2 / 3;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.emplace_back([this, writer] {
            for (int number = 0; number < kRecords; ++number)
                Append(Record(writer, number, kWidth), kLimit);
        });
    for (std::thread& writer : writers)
        writer.join();
    ExpectEveryRecordOnce(kWriters, kRecords, kWidth, kLimit);
    EXPECT_EQ(SizeOf(Older()) + SizeOf(Current()), kTotal);
}

// Another process sharing the cache folder appends to the same file at the same time.
TEST_F(LogFileTest, AnotherProcessAppendingAtOnceLosesNoRecordAcrossTheMove) {
    constexpr int kRecords = 1500;
    constexpr size_t kWidth = 40;
    constexpr uint64_t kTotal = uint64_t{2} * kRecords * kWidth;
    constexpr uint64_t kLimit = kTotal * 2 / 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const int writer = child == 0 ? 1 : 0;
    for (int number = 0; number < kRecords; ++number)
        Append(Record(writer, number, kWidth), kLimit);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectEveryRecordOnce(2, kRecords, kWidth, kLimit);
}

TEST_F(LogFileTest, AFullFileWhoseLockAnotherProcessKeepsIsMovedAsideAllTheSame) {
    // Another writer holds the file's lock and never lets go (a process stopped by a signal
    // keeps its locks): every record still lands whole. Under the other lock alone a record
    // goes in only with room left for one the keeper may still add, which a bound this small
    // never has: the file goes aside at once, and the new file's locks are free.
    ASSERT_TRUE(Append(Record(0, 0, 40), 100));
    const int holder = ::open(Current().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    auto appending = std::async(std::launch::async, [this] {
        bool written = true;
        for (int number = 1; number <= 4; ++number)
            written = Append(Record(0, number, 40), 100) && written;
        return written;
    });
    const bool ended = appending.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::close(holder); // lets a writer that waits go, so that the test ends either way
    ASSERT_TRUE(ended) << "a writer waited on another's lock";
    EXPECT_TRUE(appending.get());
    EXPECT_EQ(ReadAll(Older()), Record(0, 1, 40) + Record(0, 2, 40));
    EXPECT_EQ(ReadAll(Current()), Record(0, 3, 40) + Record(0, 4, 40));
}

// Eight processes append at once while another holds up each current file in turn (as a
// process stopped or starved while it writes keeps a file's lock past the writers' wait): no
// file ever holds more than the bound, and no record is cut or mixed with another.
TEST_F(LogFileTest, WritersHeldUpByAnotherNeverTakeAFilePastTheBound) {
    constexpr int kWriters = 8;
    constexpr int kRecords = 300;
    constexpr size_t kWidth = 100;
    constexpr uint64_t kLimit = 4000;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int number = 0; number < kRecords; ++number)
                Append(Record(writer, number, kWidth), kLimit);
            ::_exit(0);
        }
        children.push_back(child);
    }
    uint64_t largest = 0;
    int running = kWriters;
    auto heldSince = std::chrono::steady_clock::now();
    int held = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        largest = std::max({largest, SizeOf(Current()), SizeOf(Older())});
        // Holds the current file's lock for 150 ms, then lets go and takes the next one.
        const auto now = std::chrono::steady_clock::now();
        if (held >= 0 && now - heldSince > std::chrono::milliseconds(150)) {
            ::close(held);
            held = -1;
        }
        if (held < 0) {
            const int fd = ::open(Current().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = fd;
                heldSince = now;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        int status = 0;
        while (running > 0 && ::waitpid(-1, &status, WNOHANG) > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            --running;
        }
    }
    if (held >= 0)
        ::close(held);
    for (pid_t child : children)
        ::kill(child, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    ASSERT_EQ(running, 0) << "the writers ended";
    EXPECT_LE(largest, kLimit) << "a file passed the bound";
    EXPECT_LE(SizeOf(Current()), kLimit);
    EXPECT_LE(SizeOf(Older()), kLimit);
    for (const fs::path& file : {Older(), Current()})
        for (const std::string& line : LinesOf(file)) {
            int writer = -1;
            int number = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "writer %d record %d", &writer, &number), 2)
                << line;
            EXPECT_EQ(line + "\n", Record(writer, number, kWidth)) << "a record cut or mixed";
        }
}

// The records of the cache folder's logs, queued to the log writer.
class QueuedLogTest : public ::testing::Test {
protected:
    QueuedLogTest() {
        m_error.SetConsoleOutput(true);
        m_config.SetLogFileLimit(uint64_t{1} << 30);
    }
    fs::path Log() const { return m_cache.path() / "quelm_test.log"; }

    quelm::test::ScopedCacheDir m_cache;
    KRTConfig m_config;
    KRTError m_error;
};

TEST_F(QueuedLogTest, RecordsPastTheQueuesRoomAreCountedInTheLog) {
    // While a writer with room for about ten records waits for a lock another process keeps,
    // a hundred are queued: each is in the log or counted there, in a line of its own.
    constexpr int kRecords = 100;
    constexpr size_t kWidth = 100;
    KRTLogWriter::Writer writer(10 * (kWidth + Log().string().size() * 2 + 64));
    const auto line = [this](std::string record) {
        return KRTLogWriter::Line{Log().string(), (m_cache.path() / "quelm_test.1.log").string(),
                                  std::move(record), uint64_t{1} << 20};
    };
    writer.Queue(line("first\n"));
    ASSERT_TRUE(writer.Flush(std::chrono::seconds(60)));
    const int holder = ::open(Log().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    for (int number = 0; number < kRecords; ++number)
        writer.Queue(line(Record(0, number, kWidth)));
    const bool flushed = writer.Flush(std::chrono::seconds(60));
    ::close(holder);
    ASSERT_TRUE(flushed);
    const std::vector<std::string> lines = LinesOf(Log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "first");
    unsigned long long counted = 0;
    int written = 0;
    int next = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        unsigned long long total = 0;
        unsigned long long full = 0;
        if (std::sscanf(lines[i].c_str(),
                        "[%*d:%*d:%*d]: [LogWriter   ] : Misc Info [%llu lines of this log were "
                        "not written: %llu found the writer's queue full",
                        &total, &full) == 2) {
            EXPECT_EQ(total, full) << lines[i];
            counted += total;
            continue;
        }
        int writer = -1;
        int number = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "writer %d record %d", &writer, &number), 2)
            << lines[i];
        EXPECT_GE(number, next) << "records reordered";
        next = number + 1;
        ++written;
    }
    EXPECT_GE(counted, 1u);
    EXPECT_EQ(written + counted, unsigned{kRecords});
}

TEST_F(QueuedLogTest, RecordsQueuedBeforeTheProcessEndsAreWritten) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer ends a child of a threaded process that starts a thread (the child's
    // log writer); the other builds run it.
    GTEST_SKIP() << "a thread started after fork";
#endif
    // Another process keeps the lock meanwhile: the drain at the end does not wait on it.
    KRTLogFile::Append(L"quelm_test.log", "first\n");
    ASSERT_TRUE(KRTLogFile::Flush());
    // The parent's writer is asleep on its wake-up when the fork copies it: a child's writer
    // that kept that copied waiting state lost its wake-ups and then hung on one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int holder = ::open(Log().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int number = 0; number < 1000; ++number)
            KRTLogFile::Append(L"quelm_test.log", Record(1, number, 64));
        std::exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(holder);
    ASSERT_EQ(ended, child) << "the child's writer hung";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> lines = LinesOf(Log());
    ASSERT_EQ(lines.size(), 1001u);
    for (int number = 0; number < 1000; ++number)
        EXPECT_EQ(lines[number + 1] + "\n", Record(1, number, 64));
}

TEST_F(QueuedLogTest, AThreadThatLogsNeverTouchesALogFile) {
    // The log writer is held up at three logs whose locks another process keeps (about
    // 200 ms each before it moves them aside); a thread that plays then logs to a fourth.
    // Its call returns with the line not yet in that file: only the writer writes files.
    // A line written by the thread that logs it would be there at once.
    std::vector<int> holders;
    for (const char* name : {"quelm_console.log", "quelm_test.log", "quelm_cmd.log"}) {
        holders.push_back(HoldWritersLocks(m_cache.path() / name));
        ASSERT_GE(holders.back(), 0) << name;
    }
    m_error.SubmitError(1, L"Held", L"console", KRT_OUTPUT_CONSOLE);
    m_error.SubmitError(1, L"Held", L"test", KRT_OUTPUT_TEST_LOGFILE);
    KRTLogFile::Append(L"quelm_cmd.log", "station(1): held\n");
    bool inFileAtReturn = true;
    std::thread playing([&] {
        m_error.SubmitError(1, L"Frame", L"a line of the frame", KRT_OUTPUT_LOGFILE);
        inFileAtReturn = ReadAll(m_cache.path() / "quelm_log.log").find("a line of the frame") !=
                         std::string::npos;
    });
    playing.join();
    const bool flushed = KRTLogFile::Flush(std::chrono::seconds(60));
    for (int fd : holders)
        ::close(fd);
    ASSERT_TRUE(flushed);
    EXPECT_FALSE(inFileAtReturn) << "the thread that logged wrote the file itself";
    EXPECT_NE(ReadAll(m_cache.path() / "quelm_log.log").find("a line of the frame"),
              std::string::npos);
}

// What the drain at the end of the writer could not write, and why.
class DrainAtTheEndTest : public QueuedLogTest {
protected:
    KRTLogWriter::Line LineFor(const fs::path& path, const std::string& record) const {
        return KRTLogWriter::Line{path.string(), path.string() + ".1", record, uint64_t{1} << 20};
    }
};

TEST_F(DrainAtTheEndTest, LinesLeftWhenItRunsOutOfTimeAreCountedOnStandardError) {
    // Forty logs whose locks another process keeps: the writer takes about 200 ms for each
    // before it moves it aside, so the 2 s drain ends with most of them queued. Every line is
    // in its file or counted on standard error.
    constexpr int kLogs = 40;
    std::vector<int> holders;
    std::vector<fs::path> logs;
    for (int i = 0; i < kLogs; ++i) {
        logs.push_back(m_cache.path() / ("held_" + std::to_string(i) + ".log"));
        holders.push_back(HoldWritersLocks(logs.back()));
        ASSERT_GE(holders.back(), 0);
    }
    auto writer = std::make_unique<KRTLogWriter::Writer>();
    for (int i = 0; i < kLogs; ++i)
        writer->Queue(LineFor(logs[i], "line " + std::to_string(i) + "\n"));
    ::testing::internal::CaptureStderr();
    writer.reset(); // drains, and ends the thread
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (int fd : holders)
        ::close(fd);
    int written = 0;
    for (int i = 0; i < kLogs; ++i)
        written += (ReadAll(logs[i]) + ReadAll(logs[i].string() + ".1"))
                       .find("line " + std::to_string(i) + "\n") != std::string::npos;
    unsigned long long counted = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "%llu log lines were not written", &counted), 1) << said;
    EXPECT_GE(counted, 1u);
    const bool oneInFlight = said.find("one more was still being written") != std::string::npos;
    EXPECT_EQ(written + counted + (oneInFlight && written + counted < kLogs ? 1 : 0),
              unsigned{kLogs})
        << said;
}

TEST_F(DrainAtTheEndTest, AFifoUnderALogsNameIsSaidInASummaryAndItsLinesCounted) {
    // Each line meets the FIFO (twice with its count): standard error says so once, then as
    // a count, and says how many lines were not written.
    constexpr int kLines = 100;
    ASSERT_EQ(::mkfifo(Log().c_str(), 0600), 0);
    auto writer = std::make_unique<KRTLogWriter::Writer>();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < kLines; ++i)
        writer->Queue(LineFor(Log(), "line " + std::to_string(i) + "\n"));
    const bool flushed = writer->Flush(std::chrono::seconds(60));
    writer.reset();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(flushed);
    int skippedLines = 0;
    unsigned long long skipped = 0;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Skipped " + Log().string() + " in the cache folder: a FIFO") != 0)
            continue;
        ++skippedLines;
        unsigned long long more = 0;
        const size_t count = line.rfind(" [");
        skipped += count != std::string::npos &&
                           std::sscanf(line.c_str() + count, " [%llu more]", &more) == 1
                       ? more
                       : 1;
    }
    EXPECT_LE(skippedLines, 3) << said;
    EXPECT_GE(skipped, unsigned{kLines}) << said;
    EXPECT_NE(said.find(std::to_string(kLines) + " log lines were not written"), std::string::npos)
        << said;
}

TEST(LogFilesOfTheCacheFolder, EachKeepsToTheSettingsBound) {
    quelm::test::ScopedCacheDir cache;
    KRTConfig config;
    KRTError error;
    error.SetConsoleOutput(true);
    constexpr uint64_t kLimit = 4096;
    config.SetLogFileLimit(kLimit);
    const std::string detail(100, 'd');
    for (int line = 0; line < 200; ++line) {
        for (KRT_ERROR_OUTPUT_MODE mode :
             {KRT_OUTPUT_CONSOLE, KRT_OUTPUT_LOGFILE, KRT_OUTPUT_TEST_LOGFILE})
            error.SubmitError(100, L"Bounds", std::to_wstring(line).c_str(), mode);
        KRTLogFile::Append(L"quelm_cmd.log", "station(1): " + detail + "\n");
    }
    ASSERT_TRUE(KRTLogFile::Flush());
    for (const char* name : {"quelm_console", "quelm_log", "quelm_test", "quelm_cmd"}) {
        const fs::path current = cache.path() / (std::string(name) + ".log");
        const fs::path older = cache.path() / (std::string(name) + ".1.log");
        EXPECT_LE(SizeOf(current), kLimit) << name;
        EXPECT_GT(SizeOf(older), kLimit / 2) << name;
        EXPECT_LE(SizeOf(older), kLimit) << name;
    }
    EXPECT_NE(ReadAll(cache.path() / "quelm_log.log").find("[Bounds      ] : File Info [199]\n"),
              std::string::npos);
    KRTLogFile::Delete(L"quelm_cmd.log");
    EXPECT_FALSE(fs::exists(cache.path() / "quelm_cmd.log"));
    EXPECT_FALSE(fs::exists(cache.path() / "quelm_cmd.1.log"));
}

} // namespace

} // namespace KRTLogFile_test
