/*
 * Checks the ConvertUTF routines and the UtfConverter methods in three ways: tables of edge cases,
 * random input compared with Python's codecs, and piecewise conversion compared with conversion in
 * one go. Convert runs one routine and reports its result, the units consumed and the output. For
 * the Python comparisons the inputs go out as one hex token per line and the answers are read back
 * in the same order, so both sides have to stay in step. The random generators have fixed seeds,
 * so a failing input comes back on the next run.
 */
#include "ConvertUTF.h"
#include "PythonOracle.h"
#include "UtfConverter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Utf_test {

namespace {

using quelm::test::FromHex;
using quelm::test::RunPython;
using quelm::test::ToHex;

// The cursors are passed by address and moved forward, while the second and fourth arguments mark
// the ends. How far a cursor has moved tells how much was read or written.
template <typename S, typename T>
using Converter = ConversionResult (*)(const S**, const S*, T**, T*, ConversionFlags);

template <typename T> struct Outcome {
    ConversionResult result;
    // Counts source units, not characters: a UTF-16 surrogate pair counts as two.
    size_t consumed;
    std::vector<T> output;
};

// Source and target live in exactly sized heap blocks, so the address sanitizer stops any
// read or write past either end.
template <typename S, typename T>
Outcome<T> Convert(Converter<S, T> convert, const std::vector<S>& input, size_t room,
                   ConversionFlags flags = strictConversion) {
    // An empty input or a room of zero is valid here: a zero-length array still has an address,
    // and begin then equals end.
    const auto source = std::make_unique<S[]>(input.size());
    std::copy(input.begin(), input.end(), source.get());
    const auto target = std::make_unique<T[]>(room);
    const S* sourceCursor = source.get();
    T* targetCursor = target.get();
    const ConversionResult result = convert(&sourceCursor, source.get() + input.size(),
                                            &targetCursor, target.get() + room, flags);
    // Only the part up to the cursor is copied out, so after a failure the output holds what was
    // written before the conversion stopped.
    return {result, static_cast<size_t>(sourceCursor - source.get()),
            std::vector<T>(target.get(), targetCursor)};
}

// Copies by iterator, so NUL bytes inside the text are kept.
std::vector<UTF8> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Text(const std::vector<UTF8>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Reads the units low byte first, as Python's utf-32-le writes them. Leftover bytes that do not
// fill a unit are dropped.
std::vector<UTF32> Utf32FromHex(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    std::vector<UTF32> units(bytes.size() / 4);
    for (size_t i = 0; i < units.size(); ++i) {
        // Runs from the last byte to the first, so AC 20 00 00 becomes 0x20AC. Without the cast to
        // unsigned char, a byte such as AC could be sign-extended and set all the higher bits.
        for (int b = 3; b >= 0; --b)
            units[i] = (units[i] << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    }
    return units;
}

// The first byte of each pair is the low half: 3D D8 becomes 0xD83D.
std::vector<UTF16> Utf16FromHex(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    std::vector<UTF16> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<UTF16>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return units;
}

// The leading x keeps an empty input visible as a token. Without it, both split() in Python and >>
// in C++ would skip the empty entry, and the answers after it would be matched with the wrong
// inputs. Readers strip it with line[1:] or substr(1).
std::string HexToken(const std::string& bytes) {
    return std::string(1, 'x').append(ToHex(bytes.data(), bytes.size()));
}

// Writes each unit low byte first whatever the host's byte order, so the UTF-16 unit 0x20AC goes
// out as the bytes AC 20.
template <typename T> std::string HexToken(const std::vector<T>& units) {
    std::string bytes;
    for (const T unit : units) {
        for (size_t b = 0; b < sizeof(T); ++b)
            bytes.push_back(static_cast<char>((unit >> (8 * b)) & 0xFF));
    }
    return HexToken(bytes);
}

// Makes one wchar_t of each code point, which needs a 32-bit wchar_t: 0x1F600 would not fit into
// 16 bits.
std::wstring Wide(const std::vector<UTF32>& units) {
    return {units.begin(), units.end()};
}

// Byte strings made of lead bytes, continuation bytes and ASCII near every boundary, so
// that about half of them are legal UTF-8.
std::vector<std::string> RandomByteStrings(size_t count) {
    // Besides real lead bytes this holds ASCII, two bare continuation bytes and values that cannot
    // start a legal sequence, such as C0, F5 and FF.
    static const unsigned char leads[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                          0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                          0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
    // The first six are continuation bytes at the edges of what E0, ED, F0 and F4 allow as second
    // byte. The last two are not continuation bytes and can be picked only in the one draw out of
    // eight that uses the whole table. A new continuation byte has to go before them, and the 6 in
    // the draw below has to grow with it.
    static const unsigned char trails[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0x41, 0xC2};
    std::mt19937 random(20240611);
    std::vector<std::string> strings;
    for (size_t n = 0; n < count; ++n) {
        std::string bytes;
        // Zero to four sequences of one to four bytes each, so a string may be empty and has at
        // most 16 bytes.
        const int sequences = static_cast<int>(random() % 5);
        for (int s = 0; s < sequences; ++s) {
            bytes.push_back(static_cast<char>(leads[random() % std::size(leads)]));
            const int trailing = static_cast<int>(random() % 4);
            // Mostly proper continuation bytes, sometimes a stray one.
            for (int t = 0; t < trailing; ++t)
                bytes.push_back(static_cast<char>(
                    trails[random() % (random() % 8 == 0 ? std::size(trails) : 6)]));
        }
        strings.push_back(bytes);
    }
    return strings;
}

// Code points near every boundary, surrogates and values beyond U+10FFFF included.
std::vector<UTF32> RandomCodePoints(std::mt19937& random, bool withInvalid) {
    static const UTF32 valid[] = {0x0,     0x41,     0x7F,     0x80,   0x7FF,   0x800,
                                  0xD7FF,  0xE000,   0xFFFD,   0xFFFF, 0x10000, 0x1F600,
                                  0xFFFFF, 0x100000, 0x10FFFF, 0xE9,   0x20AC};
    static const UTF32 invalid[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x110000, 0xFFFFFFFF};
    // Zero to five points, so empty input is covered too.
    std::vector<UTF32> points(random() % 6);
    for (UTF32& point : points) {
        if (withInvalid && random() % 6 == 0)
            point = invalid[random() % std::size(invalid)];
        else if (random() % 3 == 0)
            point = static_cast<UTF32>(random() % 0x110000);
        else
            point = valid[random() % std::size(valid)];
        // The free draw below 0x110000 can hit a surrogate by chance, so leaving out the invalid
        // table is not enough. Callers that pass false need input that converts without an error.
        if (!withInvalid && point >= 0xD800 && point <= 0xDFFF)
            point = 0xFFFD;
    }
    return points;
}

TEST(UtfConverter, EdgeCases) {
    EXPECT_EQ(UtfConverter::FromUtf8("").size(), 0u);
    EXPECT_EQ(UtfConverter::FromUtf8("\x41\xC3\xA9"), L"\u0041\u00E9");
    // C0 80 is an overlong NUL. One malformed or cut sequence empties the whole result, so in the
    // next two cases the legal text in front is not kept either.
    EXPECT_EQ(UtfConverter::FromUtf8("\xC0\x80"), L"");
    EXPECT_EQ(UtfConverter::FromUtf8("price \xE2\x82"), L"");
    EXPECT_EQ(UtfConverter::FromUtf8("ok\xFFok"), L"");
    // NULs at the end are dropped, one inside the text is kept. The explicit lengths are needed
    // because a plain literal would end at its first NUL.
    EXPECT_EQ(UtfConverter::FromUtf8(std::string("ab\0\0", 4)), L"ab");
    EXPECT_EQ(UtfConverter::FromUtf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(UtfConverter::FromUtf8("\xF0\x9F\x98\x80"), L"\U0001F600");

    EXPECT_EQ(UtfConverter::ToUtf8(L"\u20AC"), "\xE2\x82\xAC");
    // A unit that is no Unicode scalar value empties the result; -1 stands for 0xFFFFFFFF when
    // seen as a 32-bit unit.
    EXPECT_EQ(UtfConverter::ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(UtfConverter::ToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
    EXPECT_EQ(UtfConverter::ToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), "");
    EXPECT_EQ(UtfConverter::ToUtf8(std::wstring(L"ab\0\0", 4)), "ab");
    EXPECT_EQ(UtfConverter::ToUtf8(L""), "");
}

TEST(UtfConverter, LenientUtf8KeepsEveryCharacter) {
    const std::wstring text{L'a', static_cast<wchar_t>(0xDC00), L'\0',
                            static_cast<wchar_t>(0x110000), L'b'};
    // The two invalid units become U+FFFD, three bytes each, and the NUL stays: 1 + 3 + 1 + 3 + 1
    // = 9 bytes. The literal is split before the b because the hex escape in front would otherwise
    // take it as another digit.
    EXPECT_EQ(UtfConverter::ToUtf8Lenient(text), std::string("a\xEF\xBF\xBD\0\xEF\xBF\xBD"
                                                             "b",
                                                             9));
}

TEST(UtfConverter, Utf16ToUtf32PadsToInputLengthPlusOne) {
    // The surrogate pair joins into one character, so three units give two characters, and two
    // NULs pad the result to 3 + 1 = 4.
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(std::wstring{0xD83D, 0xDE00, L'x'}),
              std::wstring(L"\U0001F600x\0\0", 4));
    const unsigned short units[] = {0x48, 0xE9};
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(units, 2), std::wstring(L"H\u00E9\0", 3));
    // No units is a success and gives the one padding NUL, which sets it apart from the failures
    // below with their empty result.
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(units, 0), std::wstring(1, L'\0'));

    // Failures: unpaired surrogates, a high surrogate at the end, something that is no
    // UTF-16 unit, impossible counts.
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(std::wstring{0xDC00, L'a'}), L"");
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(std::wstring{L'a', 0xD800}), L"");
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(std::wstring{L'a', 0x10000}), L"");
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(units, -1), L"");
    EXPECT_EQ(UtfConverter::Utf16ToUtf32(nullptr, 3), L"");
}

struct Utf8Case {
    const char* name;
    std::string input;
    // Counted in UTF-32 units, not in bytes.
    size_t room;
    ConversionResult result;
    // On failure this is the offset where the offending sequence starts, not that of the bad byte
    // inside it: E2 82 41 fails at its third byte but has 0 consumed.
    size_t consumed;
    std::vector<UTF32> output;
};

// A sequence cut by the end of the input counts as exhausted, and that verdict comes before the
// one on legality: F8 88 is exhausted, while the complete F8 88 80 80 80 is illegal. A caller that
// feeds data in chunks can tell from this whether more bytes are worth waiting for.
TEST(ConvertUTF, Utf8ToUtf32Results) {
    const Utf8Case cases[] = {
        {"cut two of three", "\xE2\x82", 4, sourceExhausted, 0, {}},
        {"cut after text", "a\xF0\x9F\x98", 4, sourceExhausted, 1, {'a'}},
        {"cut five-byte form", "\xF8\x88", 4, sourceExhausted, 0, {}},
        {"stray continuation", "a\x80", 4, sourceIllegal, 1, {'a'}},
        {"overlong two bytes", "\xC1\xBF", 4, sourceIllegal, 0, {}},
        {"overlong three bytes", "\xE0\x9F\xBF", 4, sourceIllegal, 0, {}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 4, sourceIllegal, 0, {}},
        {"surrogate", "\xED\xA0\x80", 4, sourceIllegal, 0, {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4, sourceIllegal, 0, {}},
        {"lead above F4", "\xF5\x80\x80\x80", 4, sourceIllegal, 0, {}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", 4, sourceIllegal, 0, {}},
        {"ASCII after ED", "\xED\x41\x80", 4, sourceIllegal, 0, {}},
        {"ASCII after F4", "\xF4\x41\x80\x80", 4, sourceIllegal, 0, {}},
        {"ASCII as third byte", "\xE2\x82\x41", 4, sourceIllegal, 0, {}},
        {"last scalar values",
         "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
         4,
         conversionOK,
         10,
         {0xD7FF, 0xE000, 0x10FFFF}},
        {"target full", "ab\xC3\xA9", 2, targetExhausted, 2, {'a', 'b'}},
        {"empty", "", 0, conversionOK, 0, {}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes share the expected values: lenient conversion does not relax the checks on
        // UTF-8 input.
        for (const ConversionFlags flags : {strictConversion, lenientConversion}) {
            const auto outcome = Convert(ConvertUTF8toUTF32, Bytes(c.input), c.room, flags);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.consumed, c.consumed);
            EXPECT_EQ(outcome.output, c.output);
        }
    }
}

TEST(ConvertUTF, Utf32Results) {
    const std::vector<UTF32> surrogate{'A', 0xD800, 'B'};
    const std::vector<UTF32> tooLarge{'A', 0x110000, 'B'};

    // Strict mode stops in front of the surrogate, so only the A is consumed and B is never
    // reached.
    auto outcome8 = Convert(ConvertUTF32toUTF8, surrogate, 16, strictConversion);
    EXPECT_EQ(outcome8.result, sourceIllegal);
    EXPECT_EQ(outcome8.consumed, 1u);
    EXPECT_EQ(Text(outcome8.output), "A");
    // Lenient mode puts U+FFFD, the bytes EF BF BD, in place of the surrogate and reports no
    // error.
    outcome8 = Convert(ConvertUTF32toUTF8, surrogate, 16, lenientConversion);
    EXPECT_EQ(outcome8.result, conversionOK);
    EXPECT_EQ(Text(outcome8.output), "A\xEF\xBF\xBD"
                                     "B");
    // Too large: replaced, reported, and the conversion goes on in either mode.
    for (const ConversionFlags flags : {strictConversion, lenientConversion}) {
        outcome8 = Convert(ConvertUTF32toUTF8, tooLarge, 16, flags);
        EXPECT_EQ(outcome8.result, sourceIllegal);
        EXPECT_EQ(outcome8.consumed, 3u);
        EXPECT_EQ(Text(outcome8.output), "A\xEF\xBF\xBD"
                                         "B");
    }
    // The euro sign takes three bytes and only two are free after the A. It is not written in
    // part, and it stays unconsumed for the next call.
    outcome8 = Convert(ConvertUTF32toUTF8, {'A', 0x20AC}, 3, strictConversion);
    EXPECT_EQ(outcome8.result, targetExhausted);
    EXPECT_EQ(outcome8.consumed, 1u);
    EXPECT_EQ(Text(outcome8.output), "A");

    // Towards UTF-16, strict mode drops the too large value without a replacement. It still reads
    // on to the end, so all three units are consumed although the result is sourceIllegal.
    auto outcome16 = Convert(ConvertUTF32toUTF16, tooLarge, 4, strictConversion);
    EXPECT_EQ(outcome16.result, sourceIllegal);
    EXPECT_EQ(outcome16.consumed, 3u);
    EXPECT_EQ(outcome16.output, (std::vector<UTF16>{'A', 'B'}));
    // Unlike the conversion to UTF-8, lenient mode does not report the replaced value.
    outcome16 = Convert(ConvertUTF32toUTF16, tooLarge, 4, lenientConversion);
    EXPECT_EQ(outcome16.result, conversionOK);
    EXPECT_EQ(outcome16.output, (std::vector<UTF16>{'A', 0xFFFD, 'B'}));
    // A surrogate, in contrast to a too large value, ends the strict conversion at once.
    outcome16 = Convert(ConvertUTF32toUTF16, surrogate, 4, strictConversion);
    EXPECT_EQ(outcome16.result, sourceIllegal);
    EXPECT_EQ(outcome16.consumed, 1u);
    outcome16 = Convert(ConvertUTF32toUTF16, surrogate, 4, lenientConversion);
    EXPECT_EQ(outcome16.output, (std::vector<UTF16>{'A', 0xFFFD, 'B'}));
    // U+1F600 needs a surrogate pair, but only one unit is free after the A; half a pair must not
    // be written.
    outcome16 = Convert(ConvertUTF32toUTF16, {'A', 0x1F600}, 2, strictConversion);
    EXPECT_EQ(outcome16.result, targetExhausted);
    EXPECT_EQ(outcome16.consumed, 1u);
    EXPECT_EQ(outcome16.output, std::vector<UTF16>{'A'});
}

TEST(ConvertUTF, Utf16Results) {
    const std::vector<UTF16> loneHigh{'a', 0xD800, 'b'};
    const std::vector<UTF16> loneLow{'a', 0xDC00, 'b'};
    for (const auto& input : {loneHigh, loneLow}) {
        auto outcome = Convert(ConvertUTF16toUTF32, input, 4, strictConversion);
        EXPECT_EQ(outcome.result, sourceIllegal);
        EXPECT_EQ(outcome.consumed, 1u);
        EXPECT_EQ(outcome.output, std::vector<UTF32>{'a'});
        // Lenient: the unpaired surrogate passes through unchanged.
        outcome = Convert(ConvertUTF16toUTF32, input, 4, lenientConversion);
        EXPECT_EQ(outcome.result, conversionOK);
        // Taking input[1] lets one expectation serve both the lone high and the lone low
        // surrogate.
        EXPECT_EQ(outcome.output, (std::vector<UTF32>{'a', input[1], 'b'}));
    }
    // The lone surrogate is encoded like any three-byte character. ED A0 80 is not legal UTF-8,
    // and ConvertUTF8toUTF32 refuses it in either mode, so lenient output may not convert back.
    auto outcome8 = Convert(ConvertUTF16toUTF8, loneHigh, 8, lenientConversion);
    EXPECT_EQ(outcome8.result, conversionOK);
    EXPECT_EQ(Text(outcome8.output), "a\xED\xA0\x80"
                                     "b");

    // A high surrogate as the last unit is cut, not illegal, in either mode.
    for (const ConversionFlags flags : {strictConversion, lenientConversion}) {
        const auto outcome = Convert(ConvertUTF16toUTF32, {'a', 0xDBFF}, 4, flags);
        EXPECT_EQ(outcome.result, sourceExhausted);
        EXPECT_EQ(outcome.consumed, 1u);
    }
    // The pair takes four bytes and three are free after the a. Neither half counts as consumed,
    // so a later call sees the pair whole.
    const auto full = Convert(ConvertUTF16toUTF8, {'a', 0xD83D, 0xDE00}, 4, strictConversion);
    EXPECT_EQ(full.result, targetExhausted);
    EXPECT_EQ(full.consumed, 1u);
    EXPECT_EQ(Text(full.output), "a");
}

// Covers the limits of the second byte that depend on the lead: E0 needs at least A0, ED at most
// 9F and F4 at most 8F. An empty range and a sequence shorter than its lead byte announces are not
// legal.
TEST(ConvertUTF, IsLegalUtf8Sequence) {
    const struct {
        std::string bytes;
        bool legal;
    } cases[] = {
        {"", false},
        {"A", true},
        {"\xC3\xA9", true},
        {"\xC3", false},
        {"\x80", false},
        {"\xC2\x7F", false},
        {"\xE0\x9F\x80", false},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},
        {"\xED\xA0\x80", false},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xFC\x80\x80\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.bytes.data(), c.bytes.size()));
        // An exactly sized block, as in Convert: the lone C3 announces a second byte that must not
        // be read.
        const auto bytes = std::make_unique<UTF8[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        EXPECT_EQ(isLegalUTF8Sequence(bytes.get(), bytes.get() + c.bytes.size()), c.legal);
    }
}

// Python's strict codec decides which byte strings are UTF-8, where the first bad
// sequence starts, and what the good ones decode to.
TEST(ConvertUTF, Utf8AgreesWithPythonStrictCodec) {
    const std::vector<std::string> inputs = RandomByteStrings(3000);
    std::string lines;
    for (const std::string& input : inputs)
        lines += HexToken(input) + "\n";
    // Each answer has four fields: the verdict, the byte offset of the first error or -1, and the
    // text as UTF-32 and as UTF-16. For bad input the text is the legal part before the error,
    // which is what the routines should have written when they stop.
    const std::string script = R"(
import sys
for line in sys.stdin.read().split():
    data = bytes.fromhex(line[1:])
    try:
        text = data.decode('utf-8')
        print('ok', -1, 'x' + text.encode('utf-32-le').hex(), 'x' + text.encode('utf-16-le').hex())
    except UnicodeDecodeError as error:
        good = data[:error.start].decode('utf-8')
        print('bad', error.start, 'x' + good.encode('utf-32-le').hex(), 'x' + good.encode('utf-16-le').hex())
)";
    std::istringstream answers(RunPython(script, lines));
    size_t accepted = 0;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(ToHex(input.data(), input.size()));
        std::string verdict, utf32Hex, utf16Hex;
        long start = 0;
        // Fatal on purpose: after a missing or malformed answer the remaining ones could no longer
        // be matched with their inputs.
        ASSERT_TRUE(answers >> verdict >> start >> utf32Hex >> utf16Hex);
        const std::vector<UTF32> expected32 = Utf32FromHex(utf32Hex.substr(1));
        const std::vector<UTF16> expected16 = Utf16FromHex(utf16Hex.substr(1));

        // The room suffices for legal text, since a character has at least as many UTF-8 bytes as
        // UTF-32 or UTF-16 units. A targetExhausted result would therefore show up as a failure.
        const auto outcome32 = Convert(ConvertUTF8toUTF32, Bytes(input), input.size());
        const auto outcome16 = Convert(ConvertUTF8toUTF16, Bytes(input), 2 * input.size());
        EXPECT_EQ(outcome32.output, expected32);
        EXPECT_EQ(outcome16.output, expected16);
        if (verdict == "ok") {
            ++accepted;
            EXPECT_EQ(outcome32.result, conversionOK);
            EXPECT_EQ(outcome16.result, conversionOK);
            // FromUtf8 drops NULs at the end, and random input may well end in some, so both
            // expected strings are trimmed the same way before the round trip.
            std::string kept = input;
            while (!kept.empty() && kept.back() == '\0')
                kept.pop_back();
            std::wstring wide = Wide(expected32);
            while (!wide.empty() && wide.back() == L'\0')
                wide.pop_back();
            EXPECT_EQ(UtfConverter::FromUtf8(input), wide);
            EXPECT_EQ(UtfConverter::ToUtf8(wide), kept);
        } else {
            // The exact result is left open because Python calls both cases an error: a sequence
            // cut by the end gives sourceExhausted, a malformed one sourceIllegal.
            EXPECT_NE(outcome32.result, conversionOK);
            EXPECT_NE(outcome16.result, conversionOK);
            EXPECT_EQ(outcome32.consumed, static_cast<size_t>(start));
            EXPECT_EQ(outcome16.consumed, static_cast<size_t>(start));
            EXPECT_EQ(UtfConverter::FromUtf8(input), L"");
        }
    }
    // The generator must exercise both sides.
    EXPECT_GT(accepted, inputs.size() / 5);
    // For 3000 inputs the two bounds together ask for 601 to 2399 accepted strings.
    EXPECT_LT(accepted, inputs.size() * 4 / 5);
}

TEST(ConvertUTF, Utf32AgreesWithPythonStrictCodec) {
    std::mt19937 random(77);
    std::vector<std::vector<UTF32>> inputs;
    std::string lines;
    for (int n = 0; n < 2000; ++n) {
        inputs.push_back(RandomCodePoints(random, true));
        lines += HexToken(inputs.back()) + "\n";
    }
    // Bad input is answered with two bare x tokens, so that each answer has three fields and the
    // reading below stays in step.
    const std::string script = R"(
import sys
for line in sys.stdin.read().split():
    try:
        text = bytes.fromhex(line[1:]).decode('utf-32-le')
        print('ok', 'x' + text.encode('utf-8').hex(), 'x' + text.encode('utf-16-le').hex())
    except UnicodeDecodeError:
        print('bad x x')
)";
    std::istringstream answers(RunPython(script, lines));
    for (const auto& input : inputs) {
        SCOPED_TRACE(HexToken(input));
        std::string verdict, utf8Hex, utf16Hex;
        ASSERT_TRUE(answers >> verdict >> utf8Hex >> utf16Hex);
        // One code point takes at most four UTF-8 bytes or two UTF-16 units, so the target cannot
        // be the reason for a failure.
        const auto outcome8 = Convert(ConvertUTF32toUTF8, input, 4 * input.size());
        const auto outcome16 = Convert(ConvertUTF32toUTF16, input, 2 * input.size());
        if (verdict == "ok") {
            EXPECT_EQ(outcome8.result, conversionOK);
            EXPECT_EQ(outcome16.result, conversionOK);
            EXPECT_EQ(Text(outcome8.output), FromHex(utf8Hex.substr(1)));
            EXPECT_EQ(outcome16.output, Utf16FromHex(utf16Hex.substr(1)));
        } else {
            // Neither position nor partial output is compared: a value beyond U+10FFFF is reported
            // without ending the conversion, so consumed need not point at the first error.
            EXPECT_EQ(outcome8.result, sourceIllegal);
            EXPECT_EQ(outcome16.result, sourceIllegal);
            EXPECT_EQ(UtfConverter::ToUtf8(Wide(input)), "");
        }
    }
}

TEST(ConvertUTF, Utf16AgreesWithPythonStrictCodec) {
    // Four of the thirteen entries are surrogates, the first and last of each half, so pairs and
    // unpaired ones both turn up often.
    static const UTF16 alphabet[] = {0x0000, 0x0041, 0x00E9, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                     0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(5);
    std::vector<std::vector<UTF16>> inputs;
    std::string lines;
    for (int n = 0; n < 2000; ++n) {
        std::vector<UTF16> units(random() % 6);
        // About a quarter of the units are the low 16 bits of a random number, the others come
        // from the alphabet.
        for (UTF16& unit : units)
            unit = random() % 4 == 0 ? static_cast<UTF16>(random())
                                     : alphabet[random() % std::size(alphabet)];
        inputs.push_back(units);
        lines += HexToken(units) + "\n";
    }
    // Python gives the error position in bytes while consumed counts units, hence the division by
    // two: an error at byte 6 is unit 3.
    const std::string script = R"(
import sys
for line in sys.stdin.read().split():
    data = bytes.fromhex(line[1:])
    try:
        text = data.decode('utf-16-le')
        print('ok', -1, 'x' + text.encode('utf-32-le').hex(), 'x' + text.encode('utf-8').hex())
    except UnicodeDecodeError as error:
        good = data[:error.start].decode('utf-16-le')
        print('bad', error.start // 2, 'x' + good.encode('utf-32-le').hex(), 'x' + good.encode('utf-8').hex())
)";
    std::istringstream answers(RunPython(script, lines));
    for (const auto& input : inputs) {
        SCOPED_TRACE(HexToken(input));
        std::string verdict, utf32Hex, utf8Hex;
        long start = 0;
        ASSERT_TRUE(answers >> verdict >> start >> utf32Hex >> utf8Hex);
        // UTF-32 never needs more units than UTF-16. For UTF-8, three bytes per unit are enough,
        // since a surrogate pair takes four bytes for its two units.
        const auto outcome32 = Convert(ConvertUTF16toUTF32, input, input.size());
        const auto outcome8 = Convert(ConvertUTF16toUTF8, input, 3 * input.size());
        EXPECT_EQ(outcome32.output, Utf32FromHex(utf32Hex.substr(1)));
        EXPECT_EQ(Text(outcome8.output), FromHex(utf8Hex.substr(1)));
        if (verdict == "ok") {
            EXPECT_EQ(outcome32.result, conversionOK);
            EXPECT_EQ(outcome8.result, conversionOK);
        } else {
            // A high surrogate at the very end gives sourceExhausted, other unpaired ones
            // sourceIllegal; Python reports both as errors.
            EXPECT_NE(outcome32.result, conversionOK);
            EXPECT_NE(outcome8.result, conversionOK);
            EXPECT_EQ(outcome32.consumed, static_cast<size_t>(start));
            EXPECT_EQ(outcome8.consumed, static_cast<size_t>(start));
        }
    }
}

// Converting piece by piece through a tiny target, resuming after each "target
// exhausted", must give exactly the one-piece result.
template <typename S, typename T>
void ExpectResumableConversion(Converter<S, T> convert, const std::vector<S>& input,
                               size_t fullRoom) {
    // The input has to be free of errors and fullRoom has to hold the whole result, or the
    // comparison has no basis. A failed ASSERT ends only this function, and the calling test goes
    // on.
    const auto whole = Convert(convert, input, fullRoom);
    ASSERT_EQ(whole.result, conversionOK);
    // The smallest target that holds any one character, and a few sizes above it.
    const size_t smallest = sizeof(T) == 1 ? 4 : sizeof(T) == 2 ? 2 : 1;
    // For UTF-8 the sizes are 4 to 7, for UTF-16 2 to 5 and for UTF-32 1 to 4. With less room than
    // the smallest, a long character would never fit and the rounds would make no progress.
    for (size_t room = smallest; room <= smallest + 3; ++room) {
        SCOPED_TRACE(room);
        std::vector<S> rest = input;
        std::vector<T> pieces;
        // The limit guards against a routine that reports targetExhausted without consuming
        // anything. The loop then still ends, and the check for an empty rest fails.
        for (size_t rounds = 0; rounds <= input.size() * 4 + 1; ++rounds) {
            const auto outcome = Convert(convert, rest, room);
            pieces.insert(pieces.end(), outcome.output.begin(), outcome.output.end());
            // The next round starts at the first unconsumed unit. A character that was written but
            // not counted as consumed would appear twice in pieces, one counted but not written
            // would be missing.
            rest.erase(rest.begin(), rest.begin() + static_cast<long>(outcome.consumed));
            if (outcome.result == conversionOK)
                break;
            ASSERT_EQ(outcome.result, targetExhausted);
        }
        // Also catches a conversionOK reported before the input was used up.
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(pieces, whole.output);
    }
}

TEST(ConvertUTF, TargetExhaustedResumesWithoutLoss) {
    std::mt19937 random(9);
    for (int n = 0; n < 200; ++n) {
        // Without invalid values, because the helper demands that the one-piece conversion
        // succeeds.
        const std::vector<UTF32> points = RandomCodePoints(random, false);
        SCOPED_TRACE(HexToken(points));
        // The UTF-8 and UTF-16 forms made here are the inputs of the four conversions that start
        // from those encodings, so one list of code points covers all six directions.
        const auto utf8 = Convert(ConvertUTF32toUTF8, points, 4 * points.size()).output;
        const auto utf16 = Convert(ConvertUTF32toUTF16, points, 2 * points.size()).output;
        ExpectResumableConversion(ConvertUTF32toUTF8, points, 4 * points.size());
        ExpectResumableConversion(ConvertUTF32toUTF16, points, 2 * points.size());
        // The source length is room enough for UTF-32 and UTF-16 here, as neither has more units
        // than the UTF-8 form has bytes.
        ExpectResumableConversion(ConvertUTF8toUTF32, utf8, utf8.size());
        ExpectResumableConversion(ConvertUTF8toUTF16, utf8, utf8.size());
        ExpectResumableConversion(ConvertUTF16toUTF32, utf16, utf16.size());
        ExpectResumableConversion(ConvertUTF16toUTF8, utf16, 3 * utf16.size());
    }
}

} // namespace

} // namespace Utf_test
