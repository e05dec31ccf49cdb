#pragma once
// The matcher behind the scripts' string.find, string.match, string.gmatch and string.gsub,
// with the pattern language of Lua 5.1: character classes (".", "%a" and the others, their
// complements, "%z", sets "[...]" with ranges and "[^...]"), the items "*", "+", "-" and "?",
// back-references "%1" to "%9", "%bxy" and the frontier "%f[set]", captures and position
// captures "()", and "^" and "$" as anchors at the pattern's ends. A pattern ends at its
// first zero byte, as in Lua 5.1.
//
// Unlike a plain backtracking matcher it is bounded: its recursion stops at kMaxDepth
// nested items ("pattern too complex") and its work at a step limit, so that no subject and
// pattern can exhaust the stack or run without end. A step is an item tried at a place, or
// kSetBytesPerStep bytes of a set "[...]" read (a set is read whole each time it is tried);
// every kStepsPerTimeCheck steps it asks whether the time is up. It knows nothing of Lua;
// it reports every failure by throwing lua_pattern::Error, and has a trivial destructor so
// that the Lua side may leave it by a Lua error.
#include <cstddef>
#include <cstdint>

namespace lua_pattern {

constexpr int kMaxCaptures = 32;
// Nested items (repetitions, optional items and captures) one match may hold open.
constexpr int kMaxDepth = 200;
constexpr uint64_t kSetBytesPerStep = 16;
constexpr uint64_t kStepsPerTimeCheck = 16384;

struct Error {
    const char* message; // a static text
    bool outOfSteps;     // the step limit was reached, not a fault of the pattern
};

class Matcher {
public:
    // Capture lengths that are not lengths.
    static constexpr ptrdiff_t kUnfinished = -1;
    static constexpr ptrdiff_t kPosition = -2;
    struct Capture {
        const char* init;
        ptrdiff_t length;
    };

    Matcher(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength);

    // The end of a match of the pattern, from its item at p, that starts at s; nullptr when
    // there is none. Captures start afresh.
    const char* MatchAt(const char* s, const char* p);

    // Steps taken since the last TakeSteps, and the limit MatchAt throws at.
    void SetStepLimit(uint64_t limit) { m_stepLimit = limit; }
    // Asked every kStepsPerTimeCheck steps; true stops the match (an Error out of steps).
    using TimeCheck = bool (*)(void* context);
    void SetTimeCheck(TimeCheck outOfTime, void* context) {
        m_outOfTime = outOfTime;
        m_timeCheckContext = context;
    }
    uint64_t TakeSteps() {
        const uint64_t steps = m_steps;
        m_steps = 0;
        return steps;
    }

    const char* Subject() const { return m_subject; }
    const char* SubjectEnd() const { return m_subjectEnd; }
    const char* Pattern() const { return m_pattern; }
    const char* PatternEnd() const { return m_patternEnd; }
    int CaptureCount() const { return m_level; }
    const Capture& CaptureAt(int index) const { return m_captures[index]; }

private:
    const char* Match(const char* s, const char* p);
    const char* MatchItems(const char* s, const char* p);
    const char* MaxExpand(const char* s, const char* p, const char* ep);
    const char* MinExpand(const char* s, const char* p, const char* ep);
    const char* StartCapture(const char* s, const char* p, ptrdiff_t what);
    const char* EndCapture(const char* s, const char* p);
    const char* MatchBalance(const char* s, const char* p);
    const char* MatchBackReference(const char* s, char digit);
    const char* ClassEnd(const char* p);
    bool SingleMatches(const char* s, const char* p, const char* ep);
    bool InSet(unsigned char c, const char* open, const char* close);
    void Step(uint64_t count = 1);

    const char* m_subject;
    const char* m_subjectEnd;
    const char* m_pattern;
    const char* m_patternEnd;
    uint64_t m_steps = 0;
    uint64_t m_stepLimit = UINT64_MAX;
    uint64_t m_stepsSinceTimeCheck = 0;
    TimeCheck m_outOfTime = nullptr;
    void* m_timeCheckContext = nullptr;
    int m_depth = 0;
    int m_level = 0;
    Capture m_captures[kMaxCaptures];
};

} // namespace lua_pattern
