#include "KRTStrings.h"

#include <gtest/gtest.h>

#include <limits>

namespace KRTStrings_test {

namespace {

using namespace KRTPlatform;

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

TEST(KRTStrings, LowerCase) {
    std::wstring wide = L"KeyWORD 42_\u00C9";
    ConvertToLowerStringW(&wide);
    EXPECT_EQ(wide.substr(0, 11), L"keyword 42_");

    // UTF-8 bytes of multi-byte characters are never rewritten.
    std::string narrow = "HeLLo \xC3\x84\xC3\x89";
    ConvertToLowerStringA(&narrow);
    EXPECT_EQ(narrow, "hello \xC3\x84\xC3\x89");

    char five[] = "ABCDE";
    EXPECT_EQ(_strlwr_s(five, 3), five);
    EXPECT_STREQ(five, "abcDE");
    wchar_t wideFive[] = L"ABCDE";
    EXPECT_EQ(_wcslwr_s(wideFive, 3), wideFive);
    EXPECT_STREQ(wideFive, L"abcDE");

    // The size bound and the terminator both stop the _s forms.
    char shortText[] = {'A', '\0', 'B', 'C'};
    _strlwr_s(shortText, 4);
    EXPECT_EQ(std::string(shortText, 4), std::string("a\0BC", 4));

    char all[] = "MiXeD";
    EXPECT_STREQ(_strlwr(all), "mixed");
    wchar_t wideAll[] = L"MiXeD";
    EXPECT_STREQ(_wcslwr(wideAll), L"mixed");

    EXPECT_EQ(_strlwr(nullptr), nullptr);
    EXPECT_EQ(_wcslwr_s(nullptr, 4), nullptr);
}

TEST(KRTStringsDeathTest, LowerCaseOfNoStringStops) {
    EXPECT_DEATH(ConvertToLowerStringW(nullptr), "text != nullptr");
}

} // namespace

} // namespace KRTStrings_test
