/*
 * Turns the time of a CLOCK into text laid out by a format string. IsTimeUpdate parses the format
 * into tokens, splits the current time into fields and reports whether a shown field changed;
 * UpdateClock then prints the stored fields through those tokens. UpdateClock reads no time
 * itself, so IsTimeUpdate has to run first for the text to be current.
 */
#include "math/KRT_Clock.h"

#include "KRTAssert.h"
#include "KRTPrintf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

struct ClockFields {
    int64_t m_hours;
    int64_t m_minutes;
    int64_t m_seconds;
    int64_t m_tenThousandths;
};

// Times whose hours would not fit an int are held at the largest that does; a time that
// is not a number shows as 0.
double ShowableTime(double t) {
    constexpr double largest = static_cast<double>(INT_MAX) * 3600.0;
    if (std::isnan(t)) {
        return 0.0;
    }
    return std::clamp(t, -largest, largest);
}

// Cuts off the largest unit first and passes the rest on: 3661.5 gives 1 hour, 1 minute, 1 second
// and 5000 ten-thousandths. The casts cut toward zero, so a negative time has no positive field.
ClockFields SplitTime(double t) {
    ClockFields f{};
    t = ShowableTime(t);
    f.m_hours = static_cast<int64_t>(t / 3600);
    double r = t - 3600 * static_cast<double>(f.m_hours);
    f.m_minutes = static_cast<int64_t>(r / 60);
    r = r - 60 * static_cast<double>(f.m_minutes);
    f.m_seconds = static_cast<int64_t>(r);
    const double q = (r - static_cast<double>(f.m_seconds)) * 10000;
    f.m_tenThousandths = static_cast<int64_t>(q);
    // Rounding up may carry through all the fields: 59.99996 has 9999.6 ten-thousandths, which
    // become 10000 and turn the time into exactly 1 minute. Without the carry the seconds would
    // show 59 beside a fraction of 0.
    if (q - static_cast<double>(f.m_tenThousandths) > 0.5) {
        if (++f.m_tenThousandths == 10000) {
            f.m_tenThousandths = 0;
            if (++f.m_seconds == 60) {
                f.m_seconds = 0;
                if (++f.m_minutes == 60) {
                    f.m_minutes = 0;
                    ++f.m_hours;
                }
            }
        }
    }
    return f;
}

int ToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

KRT_Clock::KRT_Clock() = default;

// The three unnamed numbers are ignored, and a null format counts as an empty one.
KRT_Clock::KRT_Clock(int hours, int minutes, int seconds, int tenThousandths, int, int, int,
                     const wchar_t* format, CLOCK::ClockDirection direction)
    : m_hours(hours), m_minutes(minutes), m_seconds(seconds), m_tenThousandths(tenThousandths),
      m_format(format ? format : L"") {
    m_clock.SetDirection(direction);
}

// Packs runs of the same kind into one token whose count later serves as the number's width.
// "HH:MM" becomes hours with count 2, a literal with count 1 and minutes with count 2. Upper and
// lower case mean the same.
void KRT_Clock::UpdateFormat() {
    m_showHours = m_showMinutes = m_showSeconds = m_showTenThousandths = false;
    m_tokens.clear();
    for (const wchar_t c : m_format) {
        uint8_t kind = TOKEN_LITERAL;
        switch (c) {
        case L'D':
        case L'd':
            kind = TOKEN_TENTHOUSANDTHS;
            m_showTenThousandths = true;
            break;
        case L'H':
        case L'h':
            kind = TOKEN_HOURS;
            m_showHours = true;
            break;
        case L'M':
        case L'm':
            kind = TOKEN_MINUTES;
            m_showMinutes = true;
            break;
        case L'S':
        case L's':
            kind = TOKEN_SECONDS;
            m_showSeconds = true;
            break;
        default:
            break;
        }
        if (!m_tokens.empty() && m_tokens.back().m_kind == kind &&
            m_tokens.back().m_count < INT_MAX) {
            ++m_tokens.back().m_count;
        } else {
            m_tokens.push_back({1, kind});
        }
    }
}

// Rebuilds the tokens on each call, so a changed format takes effect here. Reading the time may
// also stop the clock at its limit.
bool KRT_Clock::IsTimeUpdate() {
    UpdateFormat();
    const ClockFields now = SplitTime(m_clock.get_time());
    const int hours = ToInt(now.m_hours);
    const int minutes = ToInt(now.m_minutes);
    const int seconds = ToInt(now.m_seconds);
    const int tenThousandths = ToInt(now.m_tenThousandths);
    const bool changed = (m_showHours && hours != m_hours) ||
                         (m_showMinutes && minutes != m_minutes) ||
                         (m_showSeconds && seconds != m_seconds) ||
                         (m_showTenThousandths && tenThousandths != m_tenThousandths);
    if (changed) {
        // All four fields are stored together, the hidden ones too, so they belong to the same
        // reading.
        m_hours = hours;
        m_minutes = minutes;
        m_seconds = seconds;
        m_tenThousandths = tenThousandths;
    }
    return changed;
}

// A text longer than the buffer keeps its first characters.
void KRT_Clock::UpdateClock(wchar_t* buffer) const {
    KRT_ASSERT(buffer);
    constexpr size_t maxLength = TEXT_BUFFER_SIZE - 1;
    std::wstring text;
    for (const ClockFormatToken& token : m_tokens) {
        if (text.size() >= maxLength) {
            break;
        }
        int value = 0;
        switch (token.m_kind) {
        case TOKEN_HOURS:
            value = m_hours;
            break;
        case TOKEN_MINUTES:
            value = m_minutes;
            break;
        case TOKEN_SECONDS:
            value = m_seconds;
            break;
        case TOKEN_TENTHOUSANDTHS:
            value = m_tenThousandths;
            break;
        default:
            // A literal run prints one colon, whatever its characters or length.
            text += L':';
            continue;
        }
        // Padding beyond the buffer would be cut anyway.
        const int width = std::min(token.m_count, static_cast<int>(maxLength));
        wchar_t digits[TEXT_BUFFER_SIZE + 1];
        // The width is a minimum: 7 with width 2 prints as 07, but 123 keeps its three digits.
        if (krt_swprintf(digits, std::size(digits), L"%0*d", width, value) > 0) {
            text += digits;
        }
    }
    const size_t length = std::min(text.size(), maxLength);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = L'\0';
}
