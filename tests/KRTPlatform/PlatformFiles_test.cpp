/*
 * Runs the KRTPlatform file calls against real files, pipes and a FIFO, with a temporary folder
 * for each test. Descriptors are plain ints in which 0 means failure, so a successful open must
 * never yield 0, even while standard input is closed. The tests follow data through short and
 * interrupted transfers, seeks beyond 32 bits and whole-file reads, and check the modes and names
 * of what is created. The helpers that change process-wide state, the umask and descriptor 0, put
 * it back in their destructors.
 */
#include "KRTPlatform.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace PlatformFiles_test {

namespace {

using namespace KRTPlatform;

// 64 bits wide because 3 * GiB is too large for a signed 32-bit offset, and 4 * GiB and 5 * GiB do
// not fit in 32 bits at all.
constexpr uint64_t GiB = 1ull << 30;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The mask keeps the set-user-ID, set-group-ID and sticky bits besides the usual nine, so an
// unexpected one fails the comparison. The file type bits are dropped.
mode_t PermissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing.
bool IsOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Restores the mask even when an ASSERT leaves the test early. Tests set it to 0 so that the modes
// they see are the ones the code asked for.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Puts /dev/null on descriptor 0 (or closes it) for the test and restores it after.
class ScopedStdin {
public:
    // The minimum of 3 keeps the saved copy away from the standard descriptors. The result is -1
    // when descriptor 0 was closed to begin with, and the destructor then leaves it closed again.
    explicit ScopedStdin(bool open) : m_saved(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
        ::close(0);
        if (open) {
            // An open takes the lowest free number, which is 0 right after the close, so no dup2
            // is needed.
            const int null = ::open("/dev/null", O_RDONLY);
            EXPECT_EQ(null, 0);
        }
    }
    ~ScopedStdin() {
        if (m_saved != -1) {
            ::dup2(m_saved, 0);
            ::close(m_saved);
        } else {
            ::close(0);
        }
    }

private:
    int m_saved;
};

class PlatformFiles : public testing::Test {
protected:
    std::filesystem::path File(const char* name) const { return m_dir.path() / name; }
    std::wstring Wide(const char* name) const { return File(name).wstring(); }

    quelm::test::TempDir m_dir;
};

TEST_F(PlatformFiles, AccessModesKeepOrAppendExistingContent) {
    struct Case {
        FILE_ACCESS access;
        const char* before; // nullptr: the file is missing
        const char* expected;
        unsigned int written;
    };
    // Writing "XY" over "abcdef" gives "XYcdef" when the file is opened at its start without
    // truncation, and "abcdefXY" when appending. For FILE_READ the write fails, so 0 bytes are
    // reported and the content stays.
    const Case cases[] = {
        {FILE_READ, "abcdef", "abcdef", 0}, {FILE_WRITE, "abcdef", "XYcdef", 2},
        {FILE_WRITE, nullptr, "XY", 2},     {FILE_READWRITE, "abcdef", "XYcdef", 2},
        {FILE_READWRITE, nullptr, "XY", 2}, {FILE_APPEND, "abcdef", "abcdefXY", 2},
        {FILE_APPEND, nullptr, "XY", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "access " << c.access << " before " << (c.before ? c.before : "(missing)"));
        std::filesystem::remove(File("f"));
        if (c.before)
            WriteBytes(File("f"), c.before);
        const int fd = OpenFile(Wide("f").c_str(), c.access);
        // Above 2 rules out both the failure value 0 and the standard streams.
        ASSERT_GT(fd, 2);
        EXPECT_EQ(WriteFile(fd, "XY", 2), c.written);
        EXPECT_TRUE(CloseFile(fd));
        EXPECT_EQ(ReadBytes(File("f")), c.expected);
    }
}

TEST_F(PlatformFiles, ReadOnlyOpenOfMissingFileFails) {
    EXPECT_EQ(OpenFile(Wide("missing").c_str(), FILE_READ), 0);
    // A read-only open must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(File("missing")));
    EXPECT_EQ(OpenFile(L"\xD800", FILE_WRITE), 0); // not representable in UTF-8
}

TEST_F(PlatformFiles, CreateNewFileTruncatesAndCreatedFilesAreNotExecutable) {
    // A common mask such as 022 would turn a requested 0666 into 0644 and hide the difference.
    ScopedUmask noMask(0);
    WriteBytes(File("old"), "previous content");
    for (const char* name : {"old", "new"}) {
        const int fd = CreateNewFile(Wide(name).c_str());
        ASSERT_GT(fd, 2);
        // Size 0 before the first write shows that the 16 old bytes went away on opening.
        EXPECT_EQ(GetFileSize(fd), 0u);
        EXPECT_EQ(WriteFile(fd, "ab", 2), 2u);
        EXPECT_TRUE(CloseFile(fd));
        EXPECT_EQ(ReadBytes(File(name)), "ab");
    }
    EXPECT_EQ(PermissionsOf(File("new")), 0644u);
    for (FILE_ACCESS access : {FILE_WRITE, FILE_READWRITE, FILE_APPEND}) {
        // The access value in the name gives each mode a file that does not exist yet, since
        // permissions are applied only on creation.
        const std::string name = "made" + std::to_string(access);
        const int fd = OpenFile(Wide(name.c_str()).c_str(), access);
        ASSERT_GT(fd, 2);
        EXPECT_TRUE(CloseFile(fd));
        EXPECT_EQ(PermissionsOf(File(name.c_str())), 0644u) << name;
    }
}

TEST_F(PlatformFiles, SuccessfulOpenNeverGivesDescriptorZero) {
    WriteBytes(File("f"), "x");
    // With 0 free, a plain open would return 0, which callers read as failure. The result has to
    // end up above 2, with 0 closed again.
    ScopedStdin closedStdin(false);
    const int opened = OpenFile(Wide("f").c_str(), FILE_READ);
    EXPECT_GT(opened, 2);
    EXPECT_FALSE(IsOpenDescriptor(0));
    const int created = CreateNewFile(Wide("g").c_str());
    EXPECT_GT(created, 2);
    EXPECT_FALSE(IsOpenDescriptor(0));
    for (int fd : {opened, created}) {
        // Duplicating a descriptor with dup or F_DUPFD clears close-on-exec, so the flag is
        // checked on the number the caller receives.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(CloseFile(fd));
    }
}

TEST_F(PlatformFiles, CloseFileRefusesZeroAndReportsFailure) {
    // Puts something open on descriptor 0, so that the check after CloseFile(0) can tell a refusal
    // from a close.
    ScopedStdin nullStdin(true);
    EXPECT_FALSE(CloseFile(0));
    EXPECT_TRUE(IsOpenDescriptor(0));

    const int fd = CreateNewFile(Wide("f").c_str());
    ASSERT_GT(fd, 2);
    EXPECT_TRUE(CloseFile(fd));
    // The number is no longer open, so closing it again is reported as a failure. This relies on
    // no other thread opening a file in between.
    EXPECT_FALSE(CloseFile(fd));
}

TEST_F(PlatformFiles, ReadGathersShortTransfersUntilCountOrEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        // The pieces add up to 12 bytes. The first read asks for 10 and needs "abc", "defgh" and
        // "ij"; "KL" is left for the second.
        for (const char* piece : {"abc", "defgh", "ij", "KL"}) {
            ::write(ends[1], piece, std::strlen(piece));
            // The pauses make it likely that the pieces arrive as separate short transfers, which
            // ReadFile has to join.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(ends[1]);
    });
    char buffer[16] = {};
    EXPECT_EQ(ReadFile(ends[0], buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // The writer ends after two more bytes: the read stops at the end.
    EXPECT_EQ(ReadFile(ends[0], buffer, 16), 2u);
    EXPECT_EQ(std::string(buffer, 2), "KL");
    writer.join();
    ::close(ends[0]);

    // An error with nothing transferred gives 0.
    const int writeOnly = OpenFile(Wide("w").c_str(), FILE_WRITE);
    EXPECT_EQ(ReadFile(writeOnly, buffer, 4), 0u);
    EXPECT_TRUE(CloseFile(writeOnly));
}

TEST_F(PlatformFiles, WriteCompletesLargeTransfersThroughAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // One MiB is more than a pipe holds by default on Linux, so the write can finish only while
    // another thread drains the other end.
    std::string data(1 << 20, '\0');
    // As 131 is odd, each run of 256 bytes holds every byte value once, zero included, and a lost
    // or doubled byte shifts the pattern.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + 7);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        // The loop ends when read returns 0, which happens once the write end is closed. That
        // close must therefore come before the join.
        for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<size_t>(got));
    });
    EXPECT_EQ(WriteFile(ends[1], data.data(), static_cast<unsigned int>(data.size())), data.size());
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, data);

    const int readOnly = OpenFile(L"/dev/null", FILE_READ);
    EXPECT_EQ(WriteFile(readOnly, "x", 1), 0u);
    EXPECT_TRUE(CloseFile(readOnly));
}

// Atomic because the handler sets it in the reader thread and the test thread reads it.
std::atomic<bool> g_signalled{false};
void NoteSignal(int) {
    g_signalled = true;
}

TEST_F(PlatformFiles, ReadSurvivesAnInterruptingSignal) {
    struct sigaction action {};
    action.sa_handler = NoteSignal; // no SA_RESTART: a blocked read fails with EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Written by the reader thread and looked at only after the join, so it needs no lock.
    unsigned int got = 0;
    char buffer[5] = {};
    std::thread reader([&] { got = ReadFile(ends[0], buffer, 5); });
    // Gives the reader time to block in its read, so that the signal interrupts a waiting call.
    // The pause after the signal lets the handler run before any data arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::write(ends[1], "hello", 5);
    reader.join();
    ::close(ends[0]);
    ::close(ends[1]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(g_signalled);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(PlatformFiles, SeekMovesFromEachOriginAndReportsFailure) {
    WriteBytes(File("f"), "0123456789");
    const int fd = OpenFile(Wide("f").c_str(), FILE_READ);
    ASSERT_GT(fd, 2);
    struct Case {
        FILE_SEEK_MODE origin;
        int64_t offset;
        bool moves;
        uint32_t position;
    };
    // The cases share one descriptor and depend on their order: 3, then 3 + 2 = 5, then 10 - 1 =
    // 9. The two refused seeks leave the position at 9, and the last one goes to 10 + 5 = 15,
    // since a seek past the end is allowed.
    const Case cases[] = {
        {FILE_BEGIN, 3, true, 3},      {FILE_CURRENT, 2, true, 5}, {FILE_END, -1, true, 9},
        {FILE_CURRENT, -20, false, 9}, {FILE_BEGIN, -1, false, 9}, {FILE_END, 5, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
        EXPECT_EQ(SeekFile(fd, c.origin, c.offset), c.moves);
        EXPECT_EQ(GetFilePointer(fd), c.position);
    }
    char digit = 0;
    ASSERT_TRUE(SeekFile(fd, FILE_BEGIN, 7));
    EXPECT_EQ(ReadFile(fd, &digit, 1), 1u);
    EXPECT_EQ(digit, '7');
    EXPECT_TRUE(CloseFile(fd));
}

TEST_F(PlatformFiles, SeeksReachBeyondTwoGibibytesAndResultsKeepLow32Bits) {
    const int fd = CreateNewFile(Wide("sparse").c_str());
    ASSERT_GT(fd, 2);
    // Sets the size without writing data, so a file system with sparse files needs hardly any
    // space for it.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(5 * GiB)), 0);

    ASSERT_TRUE(SeekFile(fd, FILE_BEGIN, static_cast<int64_t>(3 * GiB)));
    EXPECT_EQ(GetFilePointer(fd), static_cast<uint32_t>(3 * GiB));
    EXPECT_EQ(WriteFile(fd, "Q", 1), 1u);
    char atOffset = 0;
    // pread takes its own 64-bit offset and ignores the file position, so it proves independently
    // that the byte landed at 3 GiB.
    ASSERT_EQ(::pread(fd, &atOffset, 1, static_cast<off_t>(3 * GiB)), 1);
    EXPECT_EQ(atOffset, 'Q');

    ASSERT_TRUE(SeekFile(fd, FILE_END, 0));
    EXPECT_EQ(GetFilePointer(fd), static_cast<uint32_t>(GiB)); // 5 GiB, low 32 bits
    EXPECT_EQ(GetFileSize(fd), static_cast<uint32_t>(GiB));
    EXPECT_TRUE(CloseFile(fd));
}

TEST_F(PlatformFiles, ReadFileExReadsWholeFilesAndRefusesWhatItCannot) {
    // The explicit length keeps the NUL in the middle: 6 + 1 + 4 + 1 = 12 bytes.
    const std::string content("binary\0data\xff", 12);
    WriteBytes(File("content"), content);
    void* buffer = nullptr;
    ASSERT_EQ(ReadFileEx(Wide("content").c_str(), &buffer), content.size());
    EXPECT_EQ(std::string(static_cast<char*>(buffer), content.size()), content);
    // A zero byte follows the content and is not counted in the result. The buffer belongs to the
    // caller, who releases it with free.
    EXPECT_EQ(static_cast<char*>(buffer)[content.size()], 0);
    std::free(buffer);

    WriteBytes(File("empty"), "");
    buffer = nullptr;
    ASSERT_EQ(ReadFileEx(Wide("empty").c_str(), &buffer), 0u);
    // The size 0 alone does not tell an empty file from a failure. An empty file still sets the
    // buffer, whereas a failure leaves the pointer untouched, as the refused names below show.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<char*>(buffer)[0], 0);
    std::free(buffer);

    {
        const int fd = CreateNewFile(Wide("huge").c_str());
        // 4 GiB is the smallest size that an unsigned 32-bit count cannot hold; its low 32 bits
        // are 0.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(4 * GiB)), 0);
        CloseFile(fd);
    }
    std::filesystem::create_directory(File("folder"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a ReadFileEx that simply
    // opened it would hang this test.
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    for (const char* refused : {"missing", "huge", "folder", "fifo"}) {
        SCOPED_TRACE(refused);
        int sentinel = 0;
        buffer = &sentinel;
        EXPECT_EQ(ReadFileEx(Wide(refused).c_str(), &buffer), 0u);
        EXPECT_EQ(buffer, &sentinel);
    }
}

TEST_F(PlatformFiles, DeleteFileAndCreateDirReportWhatHappened) {
    ScopedUmask noMask(0);
    WriteBytes(File("f"), "x");
    EXPECT_TRUE(DeleteFile(Wide("f").c_str()));
    EXPECT_FALSE(std::filesystem::exists(File("f")));
    EXPECT_FALSE(DeleteFile(Wide("f").c_str()));

    EXPECT_TRUE(CreateDir(Wide("d").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(File("d")));
    EXPECT_EQ(PermissionsOf(File("d")), 0755u);
    // An existing folder counts as a failure, and so does a missing parent: only the last level is
    // created.
    EXPECT_FALSE(CreateDir(Wide("d").c_str()));
    EXPECT_FALSE(CreateDir(Wide("missing/d").c_str()));
}

TEST_F(PlatformFiles, WideNamesReachTheSystemAsUtf8) {
    // Joining with an empty name adds the trailing slash, so the wide file name can be appended as
    // text.
    const std::wstring name = (m_dir.path() / "").wstring() + L"caf\u00e9 \U0001F600.bin";
    const int fd = CreateNewFile(name.c_str());
    ASSERT_GT(fd, 2);
    EXPECT_TRUE(CloseFile(fd));
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "caf\xc3\xa9 \xf0\x9f\x98\x80.bin"));
}

using PlatformFilesDeathTest = PlatformFiles;

// Each EXPECT_DEATH runs its call in a child process, so the abort does not end the test itself.
// The text is matched against the child's error output and names the failed condition, which ties
// these lines to the parameter names. GoogleTest runs suites whose names end in DeathTest before
// the others.
TEST_F(PlatformFilesDeathTest, InvalidDescriptorsAndZeroCountsStop) {
    char byte = 0;
    EXPECT_DEATH(ReadFile(-1, &byte, 1), "fileHandle != -1");
    EXPECT_DEATH(WriteFile(-1, &byte, 1), "fileHandle != -1");
    EXPECT_DEATH(CloseFile(-1), "fileHandle != -1");
    EXPECT_DEATH(SeekFile(-1, FILE_BEGIN, 0), "fileHandle != -1");
    EXPECT_DEATH(GetFilePointer(-1), "fileHandle != -1");
    EXPECT_DEATH(GetFileSize(-1), "fileHandle != -1");
    EXPECT_DEATH(ReadZipFile(-1, &byte, 1), "fileHandle != -1");

    // A valid descriptor, so that the zero count is the only thing that can stop the calls below.
    const int fd = CreateNewFile(Wide("f").c_str());
    ASSERT_GT(fd, 2);
    EXPECT_DEATH(ReadFile(fd, &byte, 0), "uiNumToRead != 0");
    EXPECT_DEATH(WriteFile(fd, &byte, 0), "uiNumToWrite != 0");
    EXPECT_DEATH(ReadZipFile(fd, &byte, 0), "uiNumToRead != 0");
    CloseFile(fd);
}

} // namespace

} // namespace PlatformFiles_test
