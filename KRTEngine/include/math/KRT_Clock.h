#pragma once
#include "math/CLOCK.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text of an on-screen clock: a CLOCK shown through a format such as HH:MM:SS.
class KRT_Clock {
public:
    enum TokenKind : uint8_t {
        TOKEN_LITERAL = 1,
        TOKEN_HOURS = 2,
        TOKEN_MINUTES = 3,
        TOKEN_SECONDS = 4,
        TOKEN_TENTHOUSANDTHS = 5,
    };

    // One run of format characters of the same kind.
    struct ClockFormatToken {
        int m_count;
        uint8_t m_kind;
        bool operator==(const ClockFormatToken&) const = default;
    };

    // Wide characters of the text buffer, the terminator included.
    static constexpr size_t TEXT_BUFFER_SIZE = 15;

    KRT_Clock();
    // The three unnamed integers are accepted and have no effect.
    KRT_Clock(int hours, int minutes, int seconds, int tenThousandths, int, int, int,
              const wchar_t* format, CLOCK::ClockDirection direction);

    void UpdateFormat();
    // True, with the shown fields updated, when a field the format shows has changed.
    bool IsTimeUpdate();
    // Writes the text into a buffer of TEXT_BUFFER_SIZE wide characters.
    void UpdateClock(wchar_t* buffer) const;

    CLOCK& GetClock() { return m_clock; }
    const std::vector<ClockFormatToken>& GetTokens() const { return m_tokens; }
    int GetHours() const { return m_hours; }
    int GetMinutes() const { return m_minutes; }
    int GetSeconds() const { return m_seconds; }
    int GetTenThousandths() const { return m_tenThousandths; }

private:
    CLOCK m_clock;
    int m_hours = 0;
    int m_minutes = 0;
    int m_seconds = 0;
    int m_tenThousandths = 0;
    bool m_showHours = false;
    bool m_showMinutes = false;
    bool m_showSeconds = false;
    bool m_showTenThousandths = false;
    std::wstring m_format;
    std::vector<ClockFormatToken> m_tokens;
};
