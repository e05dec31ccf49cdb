/*
 * Checks how a clock turns a format string and a running time into text. The format becomes runs
 * of tokens, IsTimeUpdate splits the current time into hours, minutes, seconds and
 * ten-thousandths, and UpdateClock prints the stored fields through the tokens. Printing does not
 * read the time, so IsTimeUpdate has to run before the text can show a new one. The tests replace
 * the time source, so no result depends on real time.
 */
#include "math/KRT_Clock.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <limits>
#include <string>
#include <vector>

namespace KRT_Clock_test {

namespace {

using Token = KRT_Clock::ClockFormatToken;

// Narrows character by character, which keeps the text intact only for plain ASCII such as the
// formats used here.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A clock showing a fixed time t; it is stopped so that no real time passes.
KRT_Clock ClockAt(const wchar_t* format, double t) {
    // The zeros leave the stored fields at 0, the values the first IsTimeUpdate compares against.
    KRT_Clock clock(0, 0, 0, 0, 0, 0, 0, format, CLOCK::CLOCK_UP);
    clock.GetClock().SetTimeSource([] { return 0.0; });
    clock.GetClock().Stop();
    clock.GetClock().add_time_diff(t);
    return clock;
}

std::wstring Text(const KRT_Clock& clock) {
    wchar_t buffer[KRT_Clock::TEXT_BUFFER_SIZE];
    // The filler makes a missing terminator or an untouched buffer show up as # characters instead
    // of passing for a short or empty text.
    wmemset(buffer, L'#', KRT_Clock::TEXT_BUFFER_SIZE);
    clock.UpdateClock(buffer);
    return buffer;
}

TEST(KRT_Clock, FormatBecomesRunsOfTokens) {
    struct Case {
        const wchar_t* m_format;
        std::vector<Token> m_tokens;
    };
    // A token is a run length followed by a kind: 1 for separators, 2 hours, 3 minutes, 4 seconds,
    // 5 ten-thousandths. Case does not matter, and neighbouring characters that are no field
    // letter merge, so "x :-Hh" gives {4, 1} and {2, 2}.
    const Case cases[] = {
        {L"HH:MM:SS", {{2, 2}, {1, 1}, {2, 3}, {1, 1}, {2, 4}}},
        {L"hh.mm", {{2, 2}, {1, 1}, {2, 3}}},
        {L"sSdDD", {{2, 4}, {3, 5}}},
        {L"x :-Hh", {{4, 1}, {2, 2}}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.m_format));
        KRT_Clock clock(0, 0, 0, 0, 0, 0, 0, c.m_format, CLOCK::CLOCK_UP);
        clock.UpdateFormat();
        EXPECT_EQ(clock.GetTokens(), c.m_tokens);
        // Parsing again must replace the tokens; appending would double the list.
        clock.UpdateFormat();
        EXPECT_EQ(clock.GetTokens(), c.m_tokens);
    }
}

TEST(KRT_Clock, TextOfATime) {
    struct Case {
        const wchar_t* m_format;
        double m_time;
        const wchar_t* m_text;
    };
    // A separator run prints as one colon whatever it holds. 3599.99996 s is 35999999.6
    // ten-thousandths, which rounds to 36000000 and so to one full hour. Each field carries the
    // sign of a negative time, and the sign counts towards the padded width: -125 s as MMM is -02.
    // Text ends after 14 characters, and a longer run is narrowed first, so its last digit still
    // shows.
    const Case cases[] = {
        {L"HH:MM:SS", 3723.0, L"01:02:03"},
        {L"HH.MM", 3723.0, L"01:02"},
        {L"H::--M", 3723.0, L"1:2"},
        {L"HH:MM:SS:DDDD", 3599.99996, L"01:00:00:0000"},
        {L"SS.DDDD", 0.00006, L"00:0001"},
        {L"SS.DDDD", 0.00005, L"00:0000"}, // exactly half is not rounded up
        {L"SS.DD", 0.1234, L"00:1234"},    // a wider value is not cut
        {L"HH:MM:SS", -3723.0, L"-1:-2:-3"},
        {L"MMM", -125.0, L"-02"},
        {L"HHHH:MMMM:SSSS:DDDD", 3723.5, L"0001:0002:0003"},
        {L"HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", 3600.0, L"00000000000001"},
        {L"SSS:SSS:SSS:SSS", 7.0, L"007:007:007:00"},
        {L"", 5.0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << Narrow(c.m_format) << " at " << c.m_time);
        KRT_Clock clock = ClockAt(c.m_format, c.m_time);
        clock.IsTimeUpdate();
        EXPECT_EQ(Text(clock), c.m_text);
    }
}

TEST(KRT_Clock, RoundingCarriesIntoTheHour) {
    KRT_Clock clock = ClockAt(L"HH", 3599.99996);
    EXPECT_TRUE(clock.IsTimeUpdate());
    EXPECT_EQ(clock.GetHours(), 1);
    EXPECT_EQ(clock.GetMinutes(), 0);
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_EQ(clock.GetTenThousandths(), 0);
}

TEST(KRT_Clock, TimesBeyondTheFieldsAreHeldAtTheLargest) {
    // Such times have no exact split into fields, so only the limits are checked: minutes within
    // -59 to 59 and a text of at most 14 characters.
    for (double t : {1e300, -1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(t);
        KRT_Clock clock(0, 0, 0, 0, 0, 0, 0, L"HH:MM:SS.DDDD", CLOCK::CLOCK_UP);
        clock.GetClock().SetTimeSource([] { return 0.0; });
        clock.GetClock().Stop();
        clock.GetClock().add_time_diff(t);
        clock.IsTimeUpdate();
        EXPECT_GE(clock.GetMinutes(), -59);
        EXPECT_LE(clock.GetMinutes(), 59);
        EXPECT_LE(Text(clock).size(), 14u);
    }
}

TEST(KRT_Clock, SecondsFormatReportsOncePerSecond) {
    double now = 0.0;
    KRT_Clock clock(0, 0, 0, 0, 0, 0, 0, L"SS", CLOCK::CLOCK_UP);
    clock.GetClock().SetTimeSource([&now] { return now; });
    std::vector<int> reported;
    for (int tenth = 0; tenth <= 35; ++tenth) {
        now = tenth / 10.0;
        if (clock.IsTimeUpdate()) {
            reported.push_back(tenth);
            EXPECT_EQ(Text(clock), std::to_wstring(tenth / 10).insert(0, L"0"));
        }
    }
    // Time 0 is not reported because the stored seconds are already 0. After that only a change of
    // the whole second counts, at tenths 10, 20 and 30.
    EXPECT_EQ(reported, (std::vector<int>{10, 20, 30}));
}

TEST(KRT_Clock, OnlyShownFieldsCountButAllAreStored) {
    KRT_Clock clock = ClockAt(L"MM", 59.5);
    EXPECT_FALSE(clock.IsTimeUpdate());
    // The minute is still 0 at 59.5 s, so nothing is reported and the seconds keep their old 0
    // instead of becoming 59.
    EXPECT_EQ(clock.GetSeconds(), 0);
    // 59.5 + 1.25 = 60.75 s: the minute turns to 1, and the fields that are not shown are stored
    // along with it, 0 seconds and 7500 ten-thousandths.
    clock.GetClock().add_time_diff(1.25);
    EXPECT_TRUE(clock.IsTimeUpdate());
    EXPECT_EQ(clock.GetMinutes(), 1);
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_EQ(clock.GetTenThousandths(), 7500);
}

TEST(KRT_Clock, ConstructorSetsShownFieldsAndDirection) {
    KRT_Clock clock(1, 2, 3, 4, 99, -7, 12345, L"HH:MM:SS:DD", CLOCK::CLOCK_DOWN);
    EXPECT_EQ(clock.GetClock().GetDirection(), CLOCK::CLOCK_DOWN);
    clock.UpdateFormat();
    EXPECT_EQ(Text(clock), L"01:02:03:04");

    double now = 0.0;
    clock.GetClock().SetTimeSource([&now] { return now; });
    clock.GetClock().SetStartTime(10.0f);
    now = 4.0;
    EXPECT_TRUE(clock.IsTimeUpdate());
    // Counting down from 10 with 4 seconds gone leaves 6.
    EXPECT_EQ(Text(clock), L"00:00:06:00");
}

TEST(KRT_Clock, DefaultClockShowsNothing) {
    KRT_Clock clock;
    EXPECT_FALSE(clock.IsTimeUpdate());
    EXPECT_TRUE(clock.GetTokens().empty());
    EXPECT_EQ(Text(clock), L"");
}

} // namespace

} // namespace KRT_Clock_test
