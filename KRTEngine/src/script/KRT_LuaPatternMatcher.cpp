/*
 * Matches one pattern at one place of a subject by backtracking, working on pointers into both
 * texts. Control enters at MatchAt and passes through Match, which counts nesting, to MatchItems,
 * which walks plain items in a loop. Repetitions, optional items and captures call Match again for
 * all the rest of the pattern, so a null result makes the caller try its next choice. The captures
 * are shared by all these calls, and whoever changed one undoes it when the rest fails. Work is
 * charged through Step, and malformed patterns and exceeded limits leave by a thrown Error.
 */
#include "KRT_LuaPatternMatcher.h"

#include <cctype>
#include <cstring>

namespace lua_pattern {

namespace classes {

constexpr char kEscape = '%';

// The <cctype> functions are undefined for negative values other than EOF, and range comparisons
// need an unsigned order, so bytes above 127 are converted here first.
unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// "%a" and its kin: the letter names the class, its capital the complement; any other
// character after '%' stands for itself.
struct ClassTest {
    // Held in lower case, because InClass lowers the pattern's letter before it looks here.
    unsigned char letter;
    bool (*contains)(unsigned char c);
};
const ClassTest kClasses[] = {
    {'a', [](unsigned char c) { return std::isalpha(c) != 0; }},
    {'c', [](unsigned char c) { return std::iscntrl(c) != 0; }},
    {'d', [](unsigned char c) { return std::isdigit(c) != 0; }},
    {'l', [](unsigned char c) { return std::islower(c) != 0; }},
    {'p', [](unsigned char c) { return std::ispunct(c) != 0; }},
    {'s', [](unsigned char c) { return std::isspace(c) != 0; }},
    {'u', [](unsigned char c) { return std::isupper(c) != 0; }},
    {'w', [](unsigned char c) { return std::isalnum(c) != 0; }},
    {'x', [](unsigned char c) { return std::isxdigit(c) != 0; }},
    {'z', [](unsigned char c) { return c == 0; }},
};

bool InClass(unsigned char c, unsigned char letter) {
    const unsigned char lower = static_cast<unsigned char>(std::tolower(letter));
    // The inequality inverts the test for a capital: with "%D", '7' gives true != true, so no
    // match, and 'x' gives false != true, a match.
    for (const ClassTest& test : kClasses)
        if (test.letter == lower)
            return test.contains(c) != (std::isupper(letter) != 0);
    return letter == c;
}

// A set from its '[' at open to its ']' at close.
bool InSet(unsigned char c, const char* open, const char* close) {
    const char* p = open + 1;
    bool found = true; // what finding c means
    // With "[^a]", 'a' is found and returns false, while 'b' falls through the loop and returns
    // true.
    if (*p == '^') {
        found = false;
        ++p;
    }
    for (; p < close; ++p) {
        if (*p == kEscape) {
            ++p;
            // ClassEnd skips the character after each '%', so an escape in a set has its letter
            // before close.
            if (InClass(c, Byte(*p)))
                return found;
        } else if (p + 2 < close && p[1] == '-') {
            if (Byte(p[0]) <= c && c <= Byte(p[2]))
                return found;
            // Leaves p on the range's last character; the loop's own increment then steps past it.
            // In "[a-]" p + 2 is close, so the '-' is taken as an ordinary character.
            p += 2;
        } else if (Byte(*p) == c) {
            return found;
        }
    }
    return !found;
}

} // namespace classes

// Only pointers are kept, so both texts must outlive the matcher. The subject keeps its full
// length: zero bytes in it are ordinary data, which "%z" can match.
Matcher::Matcher(const char* subject, size_t subjectLength, const char* pattern,
                 size_t patternLength)
    : m_subject(subject), m_subjectEnd(subject + subjectLength), m_pattern(pattern),
      m_patternEnd(pattern + strnlen(pattern, patternLength)) {}

// The depth is reset because a thrown Error leaves it raised. The step count is not, so tries at
// successive places share one limit until TakeSteps. A '^' gets no special treatment in the
// matching, so a caller that wants an anchor must pass p beyond it.
const char* Matcher::MatchAt(const char* s, const char* p) {
    m_level = 0;
    m_depth = 0;
    return Match(s, p);
}

void Matcher::Step(uint64_t count) {
    m_steps += count;
    if (m_steps > m_stepLimit)
        throw Error{"pattern matching stopped: instruction limit reached", true};
    m_stepsSinceTimeCheck += count;
    if (m_stepsSinceTimeCheck >= kStepsPerTimeCheck) {
        m_stepsSinceTimeCheck = 0;
        if (m_outOfTime != nullptr && m_outOfTime(m_timeCheckContext))
            throw Error{"pattern matching stopped: time limit reached", true};
    }
}

bool Matcher::InSet(unsigned char c, const char* open, const char* close) {
    // The division rounds down: a set whose ']' is 40 bytes after its '[' costs 2 steps, one under
    // 16 bytes costs nothing beyond the item's own step.
    Step(static_cast<uint64_t>(close - open) / kSetBytesPerStep);
    return classes::InSet(c, open, close);
}

const char* Matcher::Match(const char* s, const char* p) {
    // Plain items add no depth, as MatchItems loops over them. "a*b*" reaches depth 3: the whole
    // pattern, the rest after "a*", and the rest after "b*".
    if (++m_depth > kMaxDepth)
        throw Error{"pattern too complex", false};
    const char* end = MatchItems(s, p);
    --m_depth;
    return end;
}

// The end of one item of the pattern: a character, an escape or a set (whose bytes read are
// charged).
const char* Matcher::ClassEnd(const char* p) {
    const char* const start = p;
    const char c = *p++;
    if (c == classes::kEscape) {
        if (p >= m_patternEnd)
            throw Error{"malformed pattern (ends with '%')", false};
        return p + 1;
    }
    if (c != '[')
        return p;
    if (p < m_patternEnd && *p == '^')
        ++p;
    // The first character of a set is never its end: "[]]" is the set of ']'.
    for (;;) {
        if (p >= m_patternEnd)
            throw Error{"malformed pattern (missing ']')", false};
        // Skipping the escaped character keeps the ']' of "%]" from ending the set.
        if (*p++ == classes::kEscape && p < m_patternEnd)
            ++p;
        if (p < m_patternEnd && *p == ']') {
            Step(static_cast<uint64_t>(p - start) / kSetBytesPerStep);
            return p + 1;
        }
    }
}

bool Matcher::SingleMatches(const char* s, const char* p, const char* ep) {
    // Must come before *s is read; it also ends the loop in MaxExpand, so even '.' stops at the
    // subject's end.
    if (s >= m_subjectEnd)
        return false;
    const unsigned char c = classes::Byte(*s);
    switch (*p) {
    case '.':
        return true;
    case classes::kEscape:
        return classes::InClass(c, classes::Byte(p[1]));
    case '[':
        return InSet(c, p, ep - 1);
    default:
        return classes::Byte(*p) == c;
    }
}

const char* Matcher::MatchItems(const char* s, const char* p) {
    for (;;) {
        Step();
        if (p >= m_patternEnd)
            return s;
        switch (*p) {
        case '(':
            if (p + 1 < m_patternEnd && p[1] == ')')
                return StartCapture(s, p + 2, kPosition);
            return StartCapture(s, p + 1, kUnfinished);
        case ')':
            return EndCapture(s, p + 1);
        case '$':
            if (p + 1 == m_patternEnd)
                return s == m_subjectEnd ? s : nullptr;
            break; // elsewhere an ordinary character
        case classes::kEscape:
            if (p + 1 >= m_patternEnd)
                break; // ClassEnd reports it
            if (p[1] == 'b') {
                s = MatchBalance(s, p + 2);
                if (s == nullptr)
                    return nullptr;
                // Passes '%', 'b' and the two delimiters, whose presence MatchBalance has checked.
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= m_patternEnd || *p != '[')
                    throw Error{"missing '[' after '%f' in pattern", false};
                const char* ep = ClassEnd(p);
                // Beyond either end of the subject a zero byte is assumed. In "ab cd", "%f[%a]"
                // holds at offsets 0 and 3 but not at 1, where the byte before is a letter. The
                // subject position does not move.
                const unsigned char before = s == m_subject ? 0 : classes::Byte(s[-1]);
                const unsigned char at = s < m_subjectEnd ? classes::Byte(*s) : 0;
                if (InSet(before, p, ep - 1) || !InSet(at, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(classes::Byte(p[1]))) {
                s = MatchBackReference(s, p[1]);
                if (s == nullptr)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        const char* ep = ClassEnd(p);
        const bool matched = SingleMatches(s, p, ep);
        // Zero can stand for "no suffix" because the pattern holds no zero byte before its end.
        const char suffix = ep < m_patternEnd ? *ep : '\0';
        switch (suffix) {
        case '?':
            // Taking the item is tried first; if the rest then fails, the loop goes on from the
            // same s without it, at no extra depth.
            if (matched) {
                if (const char* end = Match(s + 1, ep + 1))
                    return end;
            }
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(s, p, ep);
        case '+':
            return matched ? MaxExpand(s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(s, p, ep);
        default:
            if (!matched)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

// As many as match, then fewer until the rest of the pattern matches.
const char* Matcher::MaxExpand(const char* s, const char* p, const char* ep) {
    // For "a*ab" on "aaab" the count reaches 3, the rest "ab" fails at offset 3, and with count 2
    // it matches up to offset 4.
    size_t count = 0;
    while (SingleMatches(s + count, p, ep)) {
        Step();
        ++count;
    }
    for (;;) {
        if (const char* end = Match(s + count, ep + 1))
            return end;
        if (count == 0)
            return nullptr;
        --count;
    }
}

// As few as let the rest of the pattern match.
const char* Matcher::MinExpand(const char* s, const char* p, const char* ep) {
    // For "a-b" on "aab" the rest "b" fails at offsets 0 and 1 and matches at 2. Each try is
    // charged by the steps of its Match.
    for (;;) {
        if (const char* end = Match(s, ep + 1))
            return end;
        if (!SingleMatches(s, p, ep))
            return nullptr;
        ++s;
    }
}

const char* Matcher::StartCapture(const char* s, const char* p, ptrdiff_t what) {
    // The rest of the pattern is matched inside this call, so the capture stays in place on
    // success and its slot is freed on failure. The length kUnfinished marks it as open for
    // EndCapture; a position capture is complete at once.
    if (m_level >= kMaxCaptures)
        throw Error{"too many captures", false};
    m_captures[m_level] = Capture{s, what};
    ++m_level;
    const char* end = Match(s, p);
    if (end == nullptr)
        --m_level;
    return end;
}

const char* Matcher::EndCapture(const char* s, const char* p) {
    // The innermost open capture is closed: in "((a)b)" the first ')' closes index 1 and the
    // second index 0.
    int open = m_level - 1;
    while (open >= 0 && m_captures[open].length != kUnfinished)
        --open;
    if (open < 0)
        throw Error{"invalid pattern capture", false};
    m_captures[open].length = s - m_captures[open].init;
    const char* end = Match(s, p);
    // Opened again so that another try can close it elsewhere, as when "(a*)ab" gives back an 'a'.
    if (end == nullptr)
        m_captures[open].length = kUnfinished;
    return end;
}

// "%bxy" at p (after "%b"): from an x to the y that balances it.
const char* Matcher::MatchBalance(const char* s, const char* p) {
    if (p + 1 >= m_patternEnd)
        throw Error{"unbalanced pattern", false};
    if (s >= m_subjectEnd || *s != p[0])
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    size_t depth = 1;
    while (++s < m_subjectEnd) {
        Step();
        // The closing character is tested first, so with equal delimiters the next one ends the
        // match. For "%b()" on "(a(b)c)" the depth goes 1, 2, 1, 0 and the end is offset 7.
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* Matcher::MatchBackReference(const char* s, char digit) {
    // '1' gives index 0; '0' gives -1 and is refused below, as is a capture still open.
    const int index = digit - '1';
    if (index < 0 || index >= m_level || m_captures[index].length == kUnfinished)
        throw Error{"invalid capture index", false};
    const ptrdiff_t length = m_captures[index].length;
    // A position capture holds no text and matches nothing.
    if (length < 0 || m_subjectEnd - s < length)
        return nullptr;
    // Charged before the comparison, one step for each byte, so a long captured text counts
    // against the limit.
    Step(static_cast<uint64_t>(length));
    return std::memcmp(m_captures[index].init, s, static_cast<size_t>(length)) == 0 ? s + length
                                                                                    : nullptr;
}

} // namespace lua_pattern
