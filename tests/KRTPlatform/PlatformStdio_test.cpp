#include "KRTPlatform.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace PlatformStdio_test {

namespace {

using namespace KRTPlatform;

// Not a real stream and never used as one: it only shows that a failed call overwrites the
// variable with null.
FILE* const SENTINEL = reinterpret_cast<FILE*>(0x1);

TEST(PlatformStdio, ShimsOpenOrReportMinusOne) {
    quelm::test::TempDir dir;
    const std::string path = (dir.path() / "log.txt").string();

    FILE* stream = SENTINEL;
    EXPECT_EQ(fopen_s(&stream, path.c_str(), "r"), -1);
    EXPECT_EQ(stream, nullptr);

    ASSERT_EQ(fopen_s(&stream, path.c_str(), "w"), 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(::fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC);
    std::fputs("line\n", stream);
    std::fclose(stream);

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0111, 0u);
    // Four letters and one line end: no carriage return is added in mode "w".
    EXPECT_EQ(status.st_size, 5);

    stream = SENTINEL;
    EXPECT_EQ(fopen_s(&stream, nullptr, "r"), -1);
    EXPECT_EQ(stream, nullptr);
}

TEST(PlatformStdio, WideShimsConvertPathAndModeToUtf8) {
    quelm::test::TempDir dir;
    const std::wstring folder = (dir.path() / "").wstring();
    const std::wstring name = folder + L"\u00fcber.log";

    FILE* stream = _wfopen(name.c_str(), L"ab");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "\xc3\xbc"
                                                     "ber.log"));

    stream = SENTINEL;
    EXPECT_EQ(_wfopen_s(&stream, name.c_str(), L"rb"), 0);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);

    stream = SENTINEL;
    EXPECT_EQ(_wfopen_s(&stream, (folder + L"missing").c_str(), L"r"), -1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(_wfopen(L"\xDC00", L"w"), nullptr); // no UTF-8 form
    EXPECT_EQ(_wfopen(nullptr, L"r"), nullptr);
}

} // namespace

} // namespace PlatformStdio_test
