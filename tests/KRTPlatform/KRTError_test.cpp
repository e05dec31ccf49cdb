/*
 * Submits messages to KRTError and compares what arrives on standard output and in the log files
 * of a temporary cache folder. Each test gets a fresh folder and a fresh KRTError from the
 * fixture. File contents are read through PathOf, which flushes the log writer first, and LinesOf
 * strips the time so that the rest can be compared exactly. Standard output is captured from
 * before the submit calls until the text is fetched.
 */
#include "KRTError.h"
#include "KRTLogFile.h"

#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace KRTError_test {

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class KRTErrorTest : public ::testing::Test {
protected:
    // The file as the log writer leaves it once it has written the lines logged before.
    std::filesystem::path PathOf(const char* name) const {
        // Lines may still be waiting in the log writer when a submit call returns; without the
        // flush a test could read the file too early.
        KRTLogFile::Flush();
        return m_cache.path() / name;
    }

    std::string Read(const char* name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool CacheIsEmpty() const { return std::filesystem::is_empty(m_cache.path()); }

    // The lines of a log file without their time prefix "[h:m:s]: " and line end. Every
    // line must carry the prefix and end in a line end.
    std::vector<std::string> LinesOf(const char* name) const {
        std::vector<std::string> lines;
        std::istringstream in(Read(name));
        std::string line;
        while (std::getline(in, line)) {
            // getline sets eof only when the text ran out before a newline. A complete last line
            // leaves it clear, and the next getline then ends the loop.
            if (in.eof()) {
                ADD_FAILURE() << "line without line end in " << name;
                break;
            }
            const size_t rest = TimePrefixLength(line);
            // 0 can only mean a missing prefix, since the shortest valid one, such as "[0:0:0]: ",
            // is 9 characters long.
            if (rest == 0) {
                ADD_FAILURE() << "line without time prefix in " << name << ": "
                              << line.substr(0, 80);
                continue;
            }
            lines.push_back(line.substr(rest));
        }
        return lines;
    }

    // Length of a leading "[h:m:s]: " with unpadded numbers in their ranges, else 0.
    static size_t TimePrefixLength(const std::string& line) {
        // at is the position of the next unread character and ends up as the length. "[9:5:3]: x"
        // gives 9, while "[9:05:3]: x" gives 0 because of the padded minutes.
        size_t at = 0;
        if (line.compare(0, 1, "[") != 0)
            return 0;
        ++at;
        // Exclusive limits for hours, minutes and seconds; 61 lets a leap second of 60 pass.
        const int limits[] = {24, 60, 61};
        for (int field = 0; field < 3; ++field) {
            size_t digits = 0;
            int value = 0;
            // Reads up to three digits so that an overlong number is seen and refused below, while
            // the value stays small.
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) &&
                   digits < 3) {
                value = value * 10 + (line[at++] - '0');
                ++digits;
            }
            // line[at - 2] is the first of two digits, so "05" is refused as padded while a single
            // "0" passes.
            if (digits == 0 || digits > 2 || value >= limits[field] ||
                (digits == 2 && line[at - 2] == '0'))
                return 0;
            const char* separator = field < 2 ? ":" : "]: ";
            if (line.compare(at, std::strlen(separator), separator) != 0)
                return 0;
            at += std::strlen(separator);
        }
        return at;
    }

    // Comes before m_error so that the folder is set up before the logger exists and outlives it.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
};

using Lines = std::vector<std::string>;

TEST_F(KRTErrorTest, ConsoleLineGoesToStandardOutputAndConsoleLog) {
    m_error.SetConsoleOutput(true);
    CaptureStdout();
    // Goes through the singleton, which must be the fixture's object. %s takes a wide string here,
    // unlike in standard wprintf, where it means a narrow one.
    KRTError::getSingleton().SubmitLog(1, L"ENGINE", L"Quelm Version %s", L"1.5.8.0");
    EXPECT_EQ(GetCapturedStdout(), "[ENGINE      ] : Misc Info [Quelm Version 1.5.8.0]\n");
    EXPECT_EQ(LinesOf("quelm_console.log"),
              Lines{"[ENGINE      ] : Misc Info [Quelm Version 1.5.8.0]"});
    EXPECT_FALSE(std::filesystem::exists(PathOf("quelm_log.log")));
    EXPECT_EQ(m_error.GetLastErrorID(), 1u);

    // The log may be read and written by its owner only; the mask drops the file type bits from
    // st_mode.
    struct stat status {};
    ASSERT_EQ(stat(PathOf("quelm_console.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(KRTErrorTest, NothingReachesTheConsoleWhileItsFlagIsOff) {
    CaptureStdout();
    m_error.SubmitLog(304, L"Login", L"user %s", L"someone");
    EXPECT_EQ(m_error.GetLastErrorID(), 304u);
    // Reading the last code also clears it, so a second read gives 0. The code is recorded even
    // when nothing is printed.
    EXPECT_EQ(m_error.GetLastErrorID(), 0u);
    m_error.SubmitError(305, L"Login", L"detail", KRT_OUTPUT_CONSOLE);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(CacheIsEmpty());
    EXPECT_EQ(m_error.GetLastErrorID(), 305u);
}

TEST_F(KRTErrorTest, LogAndTestFilesAreWrittenWhateverTheFlag) {
    CaptureStdout();
    // A null detail leaves out the bracketed part altogether. The console flag is never switched
    // on in this test, yet both files get their lines.
    m_error.SubmitError(216, L"HttpLoader", nullptr, KRT_OUTPUT_LOGFILE);
    m_error.SubmitError(108, L"Import", L"a.krt", KRT_OUTPUT_TEST_LOGFILE);
    m_error.SubmitError(108, L"Import", nullptr, KRT_OUTPUT_LOGFILE);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(LinesOf("quelm_log.log"),
              (Lines{"[HttpLoader  ] : HTTP Server Error", "[Import      ] : File header Error"}));
    EXPECT_EQ(LinesOf("quelm_test.log"), Lines{"[Import      ] : File header Error [a.krt]"});
    EXPECT_FALSE(std::filesystem::exists(PathOf("quelm_console.log")));
}

TEST_F(KRTErrorTest, ModuleIsPaddedOrCutToTwelveCharacters) {
    // EngineServer has exactly 12 characters and stays as it is, "A" gets 11 spaces, and
    // RenderEngineModule loses its last six.
    const struct {
        const wchar_t* module;
        const char* field;
    } cases[] = {
        {L"EngineServer", "EngineServer"},
        {L"A", "A           "},
        {L"", "            "},
        {L"RenderEngineModule", "RenderEngine"},
    };
    Lines expected;
    for (const auto& c : cases) {
        m_error.SubmitError(600, c.module, L"x", KRT_OUTPUT_LOGFILE);
        expected.push_back(std::string("[") + c.field + "] : Render Info [x]");
    }
    EXPECT_EQ(LinesOf("quelm_log.log"), expected);
}

TEST_F(KRTErrorTest, UnknownModesRecordTheCodeAndWriteNothing) {
    m_error.SetConsoleOutput(true);
    CaptureStdout();
    // The values match no output mode. The code must be stored all the same, and the later 501
    // replaces 304.
    m_error.SubmitError(304, L"Login", L"x", static_cast<KRT_ERROR_OUTPUT_MODE>(3));
    m_error.SubmitError(501, L"Play", nullptr, static_cast<KRT_ERROR_OUTPUT_MODE>(-1));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(CacheIsEmpty());
    EXPECT_EQ(m_error.GetLastErrorID(), 501u);
}

TEST_F(KRTErrorTest, CodeWithoutTableEntryGivesAnEmptyText) {
    m_error.SubmitError(105, L"Import", L"d", KRT_OUTPUT_LOGFILE);
    // The two spaces are the one after the colon and the one before the bracket, with an empty
    // text between them.
    EXPECT_EQ(LinesOf("quelm_log.log"), Lines{"[Import      ] :  [d]"});
}

TEST_F(KRTErrorTest, CodeTable) {
    const struct {
        unsigned int code;
        const wchar_t* text;
    } cases[] = {
        {0, L"No error"},
        {104, L"CRC32 Error"},
        {106, L"File is too small."},
        {110, L"Scene reach maximum. Remove oldest scene"},
        {122, L"Bad file extension"},
        {223, L"Collector Register Failed"},
        {310, L"Unknown error from server login"},
        {402, L"Unable to load plugin"},
        {607, L"Can not create texture"},
        {700, L"Script Failed"},
        {801, L"Control name does not exist"},
        {900, L"Playlist load error"},
        {105, L""},
        {99, L""},
        {1000, L""},
        {0xFFFFFFFFu, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_error.GetErrorString(c.code), c.text) << c.code;

    int entries = 0;
    // Counts the codes below 1000 that have a text, code 0 included. Adding or removing an entry
    // in the table means changing the 76 below.
    for (unsigned int code = 0; code < 1000; ++code)
        entries += m_error.GetErrorString(code).empty() ? 0 : 1;
    EXPECT_EQ(entries, 76);
}

TEST_F(KRTErrorTest, OutsideTextIsAnArgumentNeverAFormat) {
    m_error.SetConsoleOutput(true);
    CaptureStdout();
    // Only the third argument of SubmitLog is a format. Percent signs in the module or in an
    // argument must come out unchanged; taken as a format, %n would write through an argument that
    // was never passed.
    m_error.SubmitLog(1, L"M%s%n", L"%s", L"100% %n %ls %s %d");
    m_error.SubmitError(1, L"%n%n%s", L"%s%s%n%p", KRT_OUTPUT_CONSOLE);
    EXPECT_EQ(GetCapturedStdout(), "[M%s%n       ] : Misc Info [100% %n %ls %s %d]\n"
                                   "[%n%n%s      ] : Misc Info [%s%s%n%p]\n");
}

TEST_F(KRTErrorTest, NonAsciiTextIsWrittenAsUtf8) {
    // Covers characters of two, three and four UTF-8 bytes.
    const std::wstring detail = L"Gr\u00fc\u00dfe \u20ac \u65e5\u672c \U0001F600";
    m_error.SubmitError(1, L"Mod\u00fcl", detail.c_str(), KRT_OUTPUT_LOGFILE);

    // Python decodes the file strictly and lists the code points after the time prefix.
    const std::string decoded =
        quelm::test::RunPython("import re, sys\n"
                               "text = sys.stdin.buffer.read().decode('utf-8')\n"
                               "text = re.sub(r'^\\[\\d+:\\d+:\\d+\\]: ', '', text)\n"
                               "print(' '.join('%x' % ord(c) for c in text))\n",
                               Read("quelm_log.log"));
    // The module has five characters but six bytes in UTF-8. Seven spaces follow, so padding
    // counts characters and not bytes.
    const std::wstring line = L"[Mod\u00fcl       ] : Misc Info [" + detail + L"]\n";
    // Builds the same list the script prints: hex code points separated by spaces, the log line's
    // own newline included as a, then the newline that print adds.
    std::ostringstream expected;
    for (size_t i = 0; i < line.size(); ++i)
        expected << (i ? " " : "") << std::hex << static_cast<uint32_t>(line[i]);
    expected << "\n";
    EXPECT_EQ(decoded, expected.str());
}

TEST_F(KRTErrorTest, CharactersWithoutUtf8FormBecomeReplacementCharacters) {
    m_error.SetConsoleOutput(true);
    std::wstring detail = L"a";
    // A lone surrogate, a value just past the last code point 0x10FFFF and -1 each turn into one
    // U+FFFD, and the characters around them stay.
    detail.push_back(static_cast<wchar_t>(0xD800));
    detail.push_back(L'b');
    detail.push_back(static_cast<wchar_t>(0x110000));
    detail.push_back(L'c');
    detail.push_back(static_cast<wchar_t>(-1));
    CaptureStdout();
    m_error.SubmitLog(1, L"M", L"%s", detail.c_str());
    // The literal is split because a hex escape takes in every hex digit that follows, and b and c
    // are hex digits.
    EXPECT_EQ(GetCapturedStdout(), "[M           ] : Misc Info [a\xEF\xBF\xBD"
                                   "b\xEF\xBF\xBD"
                                   "c\xEF\xBF\xBD]\n");
}

TEST_F(KRTErrorTest, OverlongMessagesAreCut) {
    m_error.SetConsoleOutput(true);
    const std::wstring longText(50000, L'a');
    CaptureStdout();
    m_error.SubmitLog(1, L"M", L"%s tail", longText.c_str());
    // One place of the buffer goes to the terminator, so kFormatBufferSize - 1 letters remain and
    // " tail" is lost. The bracket and line end are added after the cut.
    EXPECT_EQ(GetCapturedStdout(), "[M           ] : Misc Info [" +
                                       std::string(KRTError::kFormatBufferSize - 1, 'a') + "]\n");

    const std::wstring longerText(200000, L'b');
    m_error.SubmitError(1, L"M", longerText.c_str(), KRT_OUTPUT_LOGFILE);
    m_error.SubmitError(1, L"Next", nullptr, KRT_OUTPUT_LOGFILE);
    const Lines lines = LinesOf("quelm_log.log");
    // Asserted, because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    const std::string head = "[M           ] : Misc Info [";
    ASSERT_EQ(lines[0].compare(0, head.size(), head), 0);
    // The exact length is left open: at least as much detail as the other path keeps, but less
    // than the 200000 characters given.
    EXPECT_GE(lines[0].size(), head.size() + KRTError::kFormatBufferSize - 1);
    EXPECT_LT(lines[0].size(), longerText.size());
    // Nothing but b follows the head, so the cut takes the closing bracket too. The line end must
    // survive, or the next message would run into this line.
    EXPECT_EQ(lines[0].find_first_not_of('b', head.size()), std::string::npos);
    EXPECT_EQ(lines[1], "[Next        ] : Misc Info");
}

TEST_F(KRTErrorTest, ConcurrentWritersLeaveOnlyWholeLines) {
    m_error.SetConsoleOutput(true);
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    // Long lines, each thread its own letter, so that any interleaving shows.
    auto padding = [](int thread) { return std::string(3000, static_cast<char>('A' + thread)); };

    CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. padding may be captured by
        // reference, since the threads are joined before it goes out of scope.
        threads.emplace_back([this, t, &padding] {
            const std::string pad = padding(t);
            const std::wstring widePad(pad.begin(), pad.end());
            for (int r = 0; r < kRounds; ++r) {
                // The two calls reach the console by different ways, formatted and direct, and
                // must not break into each other's lines. The third call puts load on the log file
                // at the same time.
                m_error.SubmitLog(200, L"Locked", L"%d %d %s", t, r, widePad.c_str());
                const std::wstring detail =
                    std::to_wstring(t) + L" " + std::to_wstring(r) + L" " + widePad;
                m_error.SubmitError(201, L"Direct", detail.c_str(), KRT_OUTPUT_CONSOLE);
                m_error.SubmitError(202, L"File", detail.c_str(), KRT_OUTPUT_LOGFILE);
            }
        });
    }
    // All threads must be done before the captured output is fetched, or late lines would be
    // missing from it.
    for (auto& thread : threads)
        thread.join();
    const std::string out = GetCapturedStdout();

    // 8 threads with 40 rounds make 320 file lines and twice as many, 640, for the console.
    Lines console;
    Lines logfile;
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; ++r) {
            const std::string tail =
                std::to_string(t) + " " + std::to_string(r) + " " + padding(t) + "]";
            console.push_back("[Locked      ] : Network Info [" + tail);
            console.push_back("[Direct      ] : Invalid URL format [" + tail);
            logfile.push_back("[File        ] : Unable to open access to Internet [" + tail);
        }
    }
    // The order between threads is not defined, so both sides are sorted; a torn, lost or doubled
    // line still makes the lists differ.
    std::sort(console.begin(), console.end());
    std::sort(logfile.begin(), logfile.end());

    auto sorted = [](Lines lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    Lines printed;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        printed.push_back(line);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would try to print lists of lines over 3000
    // characters long on a failure.
    EXPECT_TRUE(sorted(printed) == console) << "standard output lines: " << printed.size();
    EXPECT_TRUE(sorted(LinesOf("quelm_console.log")) == console);
    EXPECT_TRUE(sorted(LinesOf("quelm_log.log")) == logfile);
}

} // namespace

} // namespace KRTError_test
