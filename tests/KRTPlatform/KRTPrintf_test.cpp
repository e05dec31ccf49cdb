/*
 * Checks a printf family that takes wide formats in which a bare "%s" means a wide string. The
 * format rewrite is tested alone, then through the calls that print to a buffer, a stream and
 * standard output. Those calls count wide characters, while streams receive UTF-8 bytes. The
 * stream tests share a fixture that closes its file before reading it back.
 */
#include "KRTPrintf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace KRTPrintf_test {

namespace {

// The converter returns a heap array that the caller owns; it is freed once copied into the
// string.
std::wstring Rewritten(const wchar_t* format) {
    const std::unique_ptr<wchar_t[]> result(krt_convert_format_string_to_linux_form(format));
    return result.get();
}

TEST(KRTPrintf, FormatRewrite) {
    // Only the bare pair "%s" gains an l; with a width, flag or precision, as in "%5s", it stays
    // narrow.
    const struct {
        const wchar_t* format;
        const wchar_t* expected;
    } cases[] = {
        {L"<%u>%s", L"<%u>%ls"},
        {L"%s and %s", L"%ls and %ls"},
        {L"%s%s", L"%ls%ls"},
        {L"[%-12.12ls] : %s\n", L"[%-12.12ls] : %ls\n"},
        {L"%5s|%-3s|%.2s", L"%5s|%-3s|%.2s"},
        {L"%ls %d %S", L"%ls %d %S"},
        {L"", L""},
        {L"%", L"%"},
        {L"s%", L"s%"},
        {L"100%%%s", L"100%%%ls"},
        // Every "%s" pair counts, even after a literal percent; no engine format prints
        // "%s" literally, and the result is still a safe format.
        {L"%%s", L"%%ls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
        EXPECT_EQ(Rewritten(c.format), c.expected);
    }
}

TEST(KRTPrintf, SwprintfTakesWideStringsForPercentS) {
    wchar_t buffer[64];
    EXPECT_EQ(krt_swprintf(buffer, std::size(buffer), L"<%u>%s|%s", 7u, L"h\u00E9", L""), 6);
    EXPECT_STREQ(buffer, L"<7>h\u00E9|");
    EXPECT_EQ(krt_swprintf(buffer, std::size(buffer), L"[%-5.5ls]", L"ab"), 7);
    EXPECT_STREQ(buffer, L"[ab   ]");
}

TEST(KRTPrintf, SwprintfThatDoesNotFitIsNegativeAndTerminated) {
    wchar_t buffer[4];
    // Six letters and a terminator need 7 places, so with 4 only three letters are kept.
    EXPECT_LT(krt_swprintf(buffer, std::size(buffer), L"%s", L"abcdef"), 0);
    EXPECT_STREQ(buffer, L"abc");
    // Exactly full: three characters and the terminator fit.
    EXPECT_EQ(krt_swprintf(buffer, std::size(buffer), L"%s", L"xyz"), 3);
    EXPECT_STREQ(buffer, L"xyz");

    wchar_t untouched[1] = {L'Q'};
    // With a capacity of 0 not even a terminator may be stored, which the Q would reveal.
    EXPECT_LT(krt_swprintf(untouched, 0, L"%s", L"a"), 0);
    EXPECT_EQ(untouched[0], L'Q');
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KRTPrintfStream : public testing::Test {
protected:
    void SetUp() override {
        m_file = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override {
        if (m_file)
            std::fclose(m_file);
    }
    // Closing flushes the buffered output before the file is read. The null pointer keeps TearDown
    // from closing it twice, so call this last.
    std::string Contents() {
        std::fclose(m_file);
        m_file = nullptr;
        return ReadAll(m_path);
    }

    quelm::test::TempDir m_dir;
    std::filesystem::path m_path = m_dir.path() / "out.log";
    FILE* m_file = nullptr;
};

TEST_F(KRTPrintfStream, WritesUtf8ToAByteStream) {
    // The stream is byte-oriented before the call, as the log service's files are.
    std::fputs("[1:2:3]: ", m_file);
    // The 22 wide characters are 14 for the bracketed name, 3 for " : ", one each for the euro
    // sign and the emoji, and 3 for "=5" and the newline.
    EXPECT_EQ(krt_fwprintf(m_file, L"[%-12.12ls] : %s=%d\n", L"KRTEngine", L"\u20AC\U0001F600", 5),
              22);
    // A lone surrogate and a value past U+10FFFF have no UTF-8 form, so each becomes U+FFFD.
    EXPECT_EQ(krt_fwprintf(m_file, L"%s|%lc\n", std::wstring{L'a', 0xD800}.c_str(), 0x110000), 5);
    EXPECT_EQ(Contents(), "[1:2:3]: [KRTEngine   ] : \xE2\x82\xAC\xF0\x9F\x98\x80=5\n"
                          "a\xEF\xBF\xBD|\xEF\xBF\xBD\n");
}

TEST_F(KRTPrintfStream, LongTextIsWrittenWhole) {
    const std::wstring text(100000, L'\u00E9');
    EXPECT_EQ(krt_fwprintf(m_file, L"<%s>", text.c_str()), 100002);
    std::string expected = "<";
    for (size_t i = 0; i < text.size(); ++i)
        expected += "\xC3\xA9";
    expected += ">";
    EXPECT_EQ(Contents(), expected);
}

// Even the plain text ahead of the bad argument must not reach the file.
TEST_F(KRTPrintfStream, FormattingErrorWritesNothing) {
    // A narrow "%5s" argument that is not text in the C locale.
    EXPECT_LT(krt_fwprintf(m_file, L"before %5s after", "\xFF\xFE"), 0);
    EXPECT_EQ(Contents(), "");
}

TEST_F(KRTPrintfStream, WideOrientedStreamStillGetsTheText) {
    ASSERT_GT(std::fwide(m_file, 1), 0);
    EXPECT_EQ(krt_fwprintf(m_file, L"%s %d", L"wide", 42), 7);
    EXPECT_EQ(Contents(), "wide 42");
}

TEST(KRTPrintf, NoStreamIsAnError) {
    EXPECT_LT(krt_fwprintf(nullptr, L"%s", L"x"), 0);
}

TEST(KRTPrintf, WprintfWritesToStandardOutput) {
    testing::internal::CaptureStdout();
    const int count = krt_wprintf(L"%s:%u\n", L"\u00E9t\u00E9", 3u);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xC3\xA9t\xC3\xA9:3\n");
    EXPECT_EQ(count, 6);
}

TEST(KRTPrintfDeathTest, NoFormatStops) {
    wchar_t buffer[4];
    EXPECT_DEATH(krt_swprintf(buffer, 4, nullptr), "format != nullptr");
}

} // namespace

} // namespace KRTPrintf_test
