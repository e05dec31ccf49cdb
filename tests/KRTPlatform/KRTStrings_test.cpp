/*
 * Checks the string helpers: version text, conversion between wide and UTF-8 text, number parsing
 * and lower-casing. Parsing is tested twice, first against fixed values and then against the
 * standard wide stream, which serves as the reference for odd and extreme input. Null pointers are
 * part of the contract: conversions give an empty string and parsing gives zero, while
 * lower-casing either passes the null back or stops the process, depending on the function.
 */
#include "KRTStrings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace KRTStrings_test {

namespace {

using namespace KRTPlatform;

// The top four bits are the first number, the next four the second, the next eight the third and
// the low sixteen the last: 0x1203FFFE splits into 1, 2, 03 and FFFE, giving "1.2.3.65534".
TEST(KRTStrings, VersionStrings) {
    const struct {
        uint32_t version;
        const char* text;
    } cases[] = {
        {0x15080000, "1.5.8.0"},
        {0xFFFFFFFF, "15.15.255.65535"},
        {0x00000000, "0.0.0.0"},
        {0x1203FFFE, "1.2.3.65534"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetVersionStringA(c.version), c.text);
        EXPECT_EQ(GetVersionStringW(c.version), ForceToWideChar(c.text));
    }
}

TEST(KRTStrings, ForceConversions) {
    // The casts pick the overload, since a bare nullptr would fit several of them.
    EXPECT_EQ(ForceToWideChar(static_cast<const unsigned char*>(nullptr)), L"");
    EXPECT_EQ(ForceToWideChar(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(ForceToWideChar(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_EQ(ForceToMultiByte(static_cast<const unsigned char*>(nullptr)), "");
    EXPECT_EQ(ForceToMultiByte(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(ForceToMultiByte(static_cast<const char*>(nullptr)), "");
    EXPECT_TRUE(NULL_STRING.empty());
    EXPECT_TRUE(NULL_WSTRING.empty());

    EXPECT_EQ(ForceToWideChar("caf\xC3\xA9"), L"caf\u00E9");
    EXPECT_EQ(ForceToWideChar(reinterpret_cast<const unsigned char*>("\xE2\x82\xAC")), L"\u20AC");
    // C0 80 is an overlong form of U+0000, which UTF-8 forbids, so nothing comes out of it.
    EXPECT_EQ(ForceToWideChar(std::string("\xC0\x80")), L"");
    EXPECT_EQ(ForceToWideChar(std::wstring(L"x\u00E9")), L"x\u00E9");
    EXPECT_EQ(ForceToMultiByte(L"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(ForceToMultiByte(std::wstring(L"\U0001F600")), "\xF0\x9F\x98\x80");
    // Narrow text is copied as it is, even when it is not UTF-8.
    EXPECT_EQ(ForceToMultiByte(std::string("\xFF\xFE")), "\xFF\xFE");
    EXPECT_EQ(ForceToMultiByte(reinterpret_cast<const unsigned char*>("\xFF\xFE")), "\xFF\xFE");
    EXPECT_EQ(GetMultipleByteFromWideChar(L"a\u00E9"), "a\xC3\xA9");
    EXPECT_EQ(GetWideCharFromMultipleByte("a\xC3\xA9"), L"a\u00E9");
}

TEST(KRTStrings, StringToTypeReadsTheLeadingValue) {
    // Leading white space and a plus sign are skipped and reading stops at the first character
    // that is not a digit. No digits give 0, and a value past the range gives the largest one:
    // 99999999999 becomes 4294967295.
    const struct {
        const wchar_t* text;
        unsigned int value;
    } unsignedCases[] = {
        {L" 42abc", 42},
        {L"abc", 0},
        {L"", 0},
        {L"\t\n 7", 7},
        {L"+12", 12},
        {L"007", 7},
        {L"4294967295", 4294967295u},
        {L"99999999999", 4294967295u},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(ForceToMultiByte(c.text));
        EXPECT_EQ(StringToType<unsigned int>(c.text), c.value);
        EXPECT_EQ(StringToType<unsigned int>(std::wstring(c.text)), c.value);
    }
    EXPECT_EQ(StringToType<unsigned int>(static_cast<const wchar_t*>(nullptr)), 0u);
    // This value is above 32 bits, so it comes through whole only because unsigned long has 64
    // bits on Linux.
    EXPECT_EQ(StringToType<unsigned long>(L"12345678901 "), 12345678901ul);
    EXPECT_EQ(StringToType<unsigned long>(L"x1"), 0ul);

    const struct {
        const wchar_t* text;
        double value;
    } doubleCases[] = {
        {L" 1.5e3x", 1500.0}, {L"-0.25", -0.25}, {L"x", 0.0}, {L"3.", 3.0}, {L".5", 0.5},
    };
    for (const auto& c : doubleCases) {
        SCOPED_TRACE(ForceToMultiByte(c.text));
        EXPECT_EQ(StringToType<double>(c.text), c.value);
        EXPECT_EQ(StringToType<float>(c.text), static_cast<float>(c.value));
    }
    EXPECT_EQ(StringToType<float>(L"0.1"), 0.1f);
    EXPECT_EQ(StringToType<double>(L"0.1"), 0.1);
    EXPECT_EQ(StringToType<double>(static_cast<const wchar_t*>(nullptr)), 0.0);
}

// The standard library's wide string stream in the classic locale is the oracle: every form a
// command or file may hold, read the way the stream reads it.
template <typename T> T StreamRead(const std::wstring& text) {
    std::wistringstream stream(text);
    // The classic locale keeps a global locale from bringing in digit grouping or a decimal comma.
    stream.imbue(std::locale::classic());
    // On empty text the stream fails before it stores anything, so the starting zero is what gets
    // returned.
    T value{};
    stream >> value;
    return value;
}

TEST(KRTStrings, StringToTypeReadsAsTheStreamDoes) {
    // Several texts sit on a limit: 4294967295 and 18446744073709551615 are the largest 32-bit and
    // 64-bit values, each followed by its successor. 16777217 and 9007199254740993 are 2^24+1 and
    // 2^53+1, the first whole numbers that float and double must round.
    const std::wstring texts[] = {
        L"", L"0", L"7", L"42", L"007", L"12|3", L"12 ", L"12abc", L"0x10", L"12.5", L"12.",
        L".5", L".", L"..5", L"5..", L"2.5.3", L"1e5", L"1E-2", L"1e", L"2.5e", L"2.5e+",
        L"-1", L"+1", L"-0", L" 5", L"	5", L" 5", L"٣", L"１２", L"1٣",
        L"4294967295", L"4294967296", L"99999999999", L"18446744073709551615",
        L"18446744073709551616", L"123456789012345678901234567890",
        L"0.1", L"0.2", L"3.14159265358979323846", L"16777217", L"9007199254740993",
        L"340282346638528859811704183484516925440", L"340282366920938463463374607431768211456",
        std::wstring(60, L'9'), std::wstring(70, L'9'), L"0." + std::wstring(50, L'0') + L"1",
        L"0." + std::wstring(400, L'0') + L"1", L"1" + std::wstring(400, L'0'),
        L"0.000000000000000000000000000000000000000001",
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(ForceToMultiByte(text));
        EXPECT_EQ(StringToType<unsigned int>(text), StreamRead<unsigned int>(text));
        EXPECT_EQ(StringToType<unsigned long>(text), StreamRead<unsigned long>(text));
        EXPECT_EQ(StringToType<unsigned int>(text.c_str()), StreamRead<unsigned int>(text));
        EXPECT_EQ(StringToType<unsigned long>(text.c_str()), StreamRead<unsigned long>(text));
        // Bit for bit: the same rounding, and the same largest value past the range.
        EXPECT_EQ(std::bit_cast<uint32_t>(StringToType<float>(text)),
                  std::bit_cast<uint32_t>(StreamRead<float>(text)));
        // Comparing bits also tells "-0" from "0", which == on doubles would call equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(StringToType<double>(text)),
                  std::bit_cast<uint64_t>(StreamRead<double>(text)));
        EXPECT_EQ(std::bit_cast<uint32_t>(StringToType<float>(text.c_str())),
                  std::bit_cast<uint32_t>(StreamRead<float>(text)));
        EXPECT_EQ(std::bit_cast<uint64_t>(StringToType<double>(text.c_str())),
                  std::bit_cast<uint64_t>(StreamRead<double>(text)));
    }
}

TEST(KRTStrings, LowerCase) {
    std::wstring wide = L"KeyWORD 42_\u00C9";
    ConvertToLowerStringW(&wide);
    // Only the first 11 characters are compared, which leaves the accented capital at index 11
    // unchecked.
    EXPECT_EQ(wide.substr(0, 11), L"keyword 42_");

    // UTF-8 bytes of multi-byte characters are never rewritten.
    std::string narrow = "HeLLo \xC3\x84\xC3\x89";
    ConvertToLowerStringA(&narrow);
    EXPECT_EQ(narrow, "hello \xC3\x84\xC3\x89");

    char five[] = "ABCDE";
    // A size of 3 lowers A, B and C only, and the caller's own pointer is returned.
    EXPECT_EQ(_strlwr_s(five, 3), five);
    EXPECT_STREQ(five, "abcDE");
    wchar_t wideFive[] = L"ABCDE";
    EXPECT_EQ(_wcslwr_s(wideFive, 3), wideFive);
    EXPECT_STREQ(wideFive, L"abcDE");

    // The size bound and the terminator both stop the _s forms.
    char shortText[] = {'A', '\0', 'B', 'C'};
    _strlwr_s(shortText, 4);
    // The explicit length keeps the comparison going past the terminator, where B and C must still
    // be capitals.
    EXPECT_EQ(std::string(shortText, 4), std::string("a\0BC", 4));

    char all[] = "MiXeD";
    EXPECT_STREQ(_strlwr(all), "mixed");
    wchar_t wideAll[] = L"MiXeD";
    EXPECT_STREQ(_wcslwr(wideAll), L"mixed");

    // These forms hand a null back, unlike ConvertToLowerStringW, which stops the process.
    EXPECT_EQ(_strlwr(nullptr), nullptr);
    EXPECT_EQ(_wcslwr_s(nullptr, 4), nullptr);
}

TEST(KRTStringsDeathTest, LowerCaseOfNoStringStops) {
    EXPECT_DEATH(ConvertToLowerStringW(nullptr), "text != nullptr");
}

} // namespace

} // namespace KRTStrings_test
