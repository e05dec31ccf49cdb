/*
 * Runs a table of receive sequences against a buffer that cuts frames out of a byte stream, where
 * a frame is a decimal length in brackets followed by that many bytes. Each step appends its text
 * to m_sPending and calls CutFrame once, so bytes left by one step are the input of the next, as
 * with successive reads from a connection. The last check of a case is on what remains pending.
 */
#include "KrtBufferState.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace KrtBufferState_test {

namespace {

using Cut = KrtBufferState::Cut;

// An empty received text cuts again from what earlier steps left, which is how the second of two
// frames in one read is reached.
struct Step {
    std::string received; // appended before the cut
    Cut cut;
    std::string command;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string pendingAfter;
};

// GoogleTest finds this function by argument-dependent lookup and prints the name in place of the
// raw bytes of the case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class KrtBufferStateCases : public ::testing::TestWithParam<Case> {};

TEST_P(KrtBufferStateCases, CutsFramesInOrder) {
    KrtBufferState state;
    for (const Step& step : GetParam().steps) {
        state.m_sPending += step.received;
        // Starts out filled so that the check below also proves that CutFrame empties the command
        // when it returns Incomplete or TooLong.
        std::string command = "stale";
        EXPECT_EQ(state.CutFrame(command), step.cut) << "after receiving [" << step.received << "]";
        EXPECT_EQ(command, step.command);
    }
    EXPECT_EQ(state.m_sPending, GetParam().pendingAfter);
}

// The two sides of the limit: a frame of exactly this length is waited for, one byte more is
// refused. The pending text stays as it was in both cases.
const std::string kCap = std::to_string(KrtBufferState::kMaxFrameLength);
const std::string kOverCap = std::to_string(KrtBufferState::kMaxFrameLength + 1);

// In LengthFieldGoesOnInTheNextRead, "[1" has no closing bracket yet, "0]01234" makes the length
// 10 with 5 bytes present, and "56789" completes the frame. EndlessLengthFieldIsRefused has the
// value 1 and is refused for its many digits. The case names become test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Frames, KrtBufferStateCases,
    ::testing::Values(
        Case{"TwoFramesInOneRead",
             {{"[5]hello[3]abc", Cut::Frame, "hello"}, {"", Cut::Frame, "abc"}, {"", Cut::Incomplete, ""}},
             ""},
        Case{"GarbageBeforeAFrameIsDropped", {{"xx[4]ping", Cut::Frame, "ping"}}, ""},
        // A line end between frames is garbage between frames: the next frame survives it.
        Case{"LineEndBetweenFramesIsSkipped",
             {{"[4]ping\r\n[3]abc", Cut::Frame, "ping"}, {"", Cut::Frame, "abc"}},
             ""},
        Case{"EmptyFrame", {{"[0]", Cut::Frame, ""}}, ""},
        Case{"LengthWithoutDigitsIsZero", {{"[]rest", Cut::Frame, ""}}, "rest"},
        Case{"NothingButGarbage", {{"no frame here", Cut::Incomplete, ""}}, ""},
        Case{"LengthFieldGoesOnInTheNextRead",
             {{"[1", Cut::Incomplete, ""}, {"0]01234", Cut::Incomplete, ""}, {"56789", Cut::Frame, "0123456789"}},
             ""},
        Case{"PayloadGoesOnInTheNextRead",
             {{"[5]he", Cut::Incomplete, ""}, {"llo[1]", Cut::Frame, "hello"}},
             "[1]"},
        // Inside a payload every byte counts, brackets and line ends too.
        Case{"PayloadIsTakenWhole", {{"[7]a[b\r\n]c[0]", Cut::Frame, "a[b\r\n]c"}}, "[0]"},
        Case{"MalformedLengthFieldIsSkipped", {{"[5x]hello[2]ok", Cut::Frame, "ok"}}, ""},
        Case{"FrameAtTheCapIsWaitedFor", {{"[" + kCap + "]abc", Cut::Incomplete, ""}}, "[" + kCap + "]abc"},
        Case{"FrameOverTheCapIsRefused", {{"[" + kOverCap + "]abc", Cut::TooLong, ""}}, "[" + kOverCap + "]abc"},
        Case{"EndlessLengthFieldIsRefused", {{"[00000000001]x", Cut::TooLong, ""}}, "[00000000001]x"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace KrtBufferState_test
