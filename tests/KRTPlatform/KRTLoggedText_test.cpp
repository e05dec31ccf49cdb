// Commands as log lines carry them: cut past the settings' length, with the length noted.
#include "KRTConfig.h"
#include "KRTLoggedText.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace KRTLoggedText_test {

namespace {

TEST(LoggedText, ATextPastTheBoundKeepsItsStartAndGivesItsLength) {
    const struct {
        std::wstring text;
        size_t bound;
        std::wstring logged;
    } cases[] = {
        {L"", 4, L""},
        {L"abcd", 4, L"abcd"},
        {L"abcde", 4, L"abcd... (5 characters)"},
        {std::wstring(1000000, L'\x1F600'), 2, L"\x1F600\x1F600... (1000000 characters)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTLoggedText::Cut(c.text, c.bound), c.logged) << c.text.size();
}

TEST(LoggedText, CommandsAreCutAtTheSettingsLength) {
    const std::wstring command = L"setvar|0|0|5|k$" + std::wstring(5000, L'v');
    // Without settings, the default.
    EXPECT_EQ(KRTLoggedText::Command(command),
              command.substr(0, KRTConfig::kDefaultLoggedCommandLength) + L"... (5015 characters)");
    quelm::test::ScopedCacheDir cache;
    KRTConfig config;
    config.SetLoggedCommandLength(6);
    EXPECT_EQ(KRTLoggedText::Command(command), L"setvar... (5015 characters)");
    config.SetLoggedCommandLength(6000);
    EXPECT_EQ(KRTLoggedText::Command(command), command);
}

// What could break a line or drive a terminal is written as an escape; everything else, as
// it came.
TEST(LoggedText, ControlCharactersAreEscapedAndTheRestKept) {
    const struct {
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {L"", L""},
        {L"plain \\n caf\u00e9 \x1F600", L"plain \\n caf\u00e9 \x1F600"},
        {L"a\nb\rc\td", L"a\\nb\\rc\\td"},
        {std::wstring(L"\0x", 2), L"\\u0000x"},
        {L"\x1b[2J\x7f", L"\\u001B[2J\\u007F"},
        {L"\x85\x9f\xa0", L"\\u0085\\u009F\xa0"},
        {L"\u2028\u2029\u2027", L"\\u2028\\u2029\u2027"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTLoggedText::Escaped(c.text), c.logged) << c.text.size();
}

} // namespace

} // namespace KRTLoggedText_test
