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
    // keeps its locks): every record still lands whole, without the lock, and the full file
    // goes aside by its name; the new file's lock is free.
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
    EXPECT_EQ(ReadAll(Older()), Record(0, 2, 40) + Record(0, 3, 40));
    EXPECT_EQ(ReadAll(Current()), Record(0, 4, 40));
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
