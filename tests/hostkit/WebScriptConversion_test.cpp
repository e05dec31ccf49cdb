// Page values to the parameter types of scriptable operations, and numbers back to text.
#include "WebScriptConversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace WebScriptConversion_test {

namespace {

using hostkit::WebScriptValue;
namespace conversion = hostkit::WebScriptConversion;

// The NaN and infinity inputs for the rows below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One input with the result expected of each conversion. The long32 column serves both ToLong and
// ToInt, so a row cannot express a difference between those two.
struct Row {
    // Names the row in a failure message; it is not an input, so a wrong label here breaks no
    // check.
    const char* what;
    WebScriptValue value;
    // Fractions are cut and the result is held within 0 to 4294967295: -5 gives 0, 3.9 gives 3 and
    // 5e9 gives 4294967295. NaN, undefined, null and texts also give 4294967295, so that result
    // does not tell a large number from a missing one.
    uint32_t unsigned32;
    // Cut toward zero, so -3.9 gives -3, and held at the 32-bit limits: -2147483649 is one below
    // the range and gives INT32_MIN. NaN, undefined, null and texts give 0 here, unlike in the
    // unsigned column.
    int32_t long32;
    // Follows the same rules with 64-bit limits; 2^63 is one more than INT64_MAX and so gives
    // INT64_MAX.
    int64_t int64;
    // Finite numbers too large for a float stop at FLT_MAX, as 1e300 does, while real infinities
    // stay infinite.
    float single; // NaN compared as NaN
    // Numbers and booleans give an empty text here; a value of the text kind is needed for
    // anything else.
    std::wstring text;
    // Numbers and booleans also become text here, while undefined and null remain empty.
    std::wstring textOrNumber;
};

TEST(WebScriptConversion, EveryValueKindToEveryParameterType) {
    const Row rows[] = {
        {"-5", WebScriptValue::Number(-5), 0, -5, -5, -5.0f, L"", L"-5"},
        {"5e9", WebScriptValue::Number(5e9), 4294967295u, INT32_MAX, 5000000000LL, 5e9f, L"",
         L"5000000000"},
        {"NaN", WebScriptValue::Number(kNaN), 4294967295u, 0, 0, NAN, L"", L"NaN"},
        {"+inf", WebScriptValue::Number(kInf), 4294967295u, INT32_MAX, INT64_MAX, INFINITY, L"",
         L"Infinity"},
        {"-inf", WebScriptValue::Number(-kInf), 0, INT32_MIN, INT64_MIN, -INFINITY, L"",
         L"-Infinity"},
        {"3.9", WebScriptValue::Number(3.9), 3, 3, 3, 3.9f, L"", L"3.9"},
        {"-3.9", WebScriptValue::Number(-3.9), 0, -3, -3, -3.9f, L"", L"-3.9"},
        {"-0.5", WebScriptValue::Number(-0.5), 0, 0, 0, -0.5f, L"", L"-0.5"},
        {"4294967295", WebScriptValue::Number(4294967295.0), 4294967295u, INT32_MAX, 4294967295LL,
         4294967295.0f, L"", L"4294967295"},
        {"4294967295.9", WebScriptValue::Number(4294967295.9), 4294967295u, INT32_MAX,
         4294967295LL, 4294967296.0f, L"", L"4294967295.9"},
        {"4294967296", WebScriptValue::Number(4294967296.0), 4294967295u, INT32_MAX, 4294967296LL,
         4294967296.0f, L"", L"4294967296"},
        {"-2147483649", WebScriptValue::Number(-2147483649.0), 0, INT32_MIN, -2147483649LL,
         -2147483649.0f, L"", L"-2147483649"},
        {"2^63", WebScriptValue::Number(9223372036854775808.0), 4294967295u, INT32_MAX, INT64_MAX,
         9223372036854775808.0f, L"", L"9223372036854776000"},
        {"1e300", WebScriptValue::Number(1e300), 4294967295u, INT32_MAX, INT64_MAX, FLT_MAX, L"",
         L"1e+300"},
        {"-1e300", WebScriptValue::Number(-1e300), 0, INT32_MIN, INT64_MIN, -FLT_MAX, L"",
         L"-1e+300"},
        {"true", WebScriptValue::Boolean(true), 1, 1, 1, 1.0f, L"", L"true"},
        {"false", WebScriptValue::Boolean(false), 0, 0, 0, 0.0f, L"", L"false"},
        {"undefined", WebScriptValue(), 4294967295u, 0, 0, 0.0f, L"", L""},
        {"null", WebScriptValue::Null(), 4294967295u, 0, 0, 0.0f, L"", L""},
        {"text 12", WebScriptValue::TextFromUtf8("12"), 4294967295u, 0, 0, 0.0f, L"12", L"12"},
        {"text", WebScriptValue::TextFromUtf8("Grüße \xF0\x9F\x8E\xAC"), 4294967295u, 0, 0, 0.0f,
         L"Grüße \U0001F3AC", L"Grüße \U0001F3AC"},
        // A lone low surrogate passes in lenient mode; a text ending inside a pair does not
        // convert at all.
        {"lone low surrogate", WebScriptValue::Text(u"a\xDC00" u"b"), 4294967295u, 0, 0, 0.0f,
         std::wstring(L"a") + wchar_t(0xDC00) + L"b", std::wstring(L"a") + wchar_t(0xDC00) + L"b"},
        {"cut pair", WebScriptValue::Text(u"ab\xD83C"), 4294967295u, 0, 0, 0.0f, L"", L""},
    };
    for (const Row& row : rows) {
        // The trace adds the row's label to each failure within this pass of the loop, since the
        // checks themselves are the same lines for all rows.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(conversion::ToUnsigned32(row.value), row.unsigned32);
        EXPECT_EQ(conversion::ToLong(row.value), row.long32);
        EXPECT_EQ(conversion::ToInt(row.value), row.long32);
        EXPECT_EQ(conversion::ToInt64(row.value), row.int64);
        const float single = conversion::ToFloat(row.value);
        // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(row.single))
            EXPECT_TRUE(std::isnan(single));
        else
            EXPECT_EQ(single, row.single);
        EXPECT_EQ(conversion::ToWideText(row.value), row.text);
        EXPECT_EQ(conversion::ToWideTextOrNumberText(row.value), row.textOrNumber);
    }
    EXPECT_TRUE(std::isnan(conversion::ToDouble(WebScriptValue::TextFromUtf8("1"))));
    EXPECT_EQ(conversion::ToDouble(WebScriptValue::Number(0.25)), 0.25);
}

// Expected texts as the page's language writes these numbers (String(x)).
TEST(WebScriptConversion, NumbersAsThePageWritesThem) {
    // The rows pin both switches to exponent form: 1e20 is written out and 1e21 is not, 0.000001
    // is written out and 1e-7 is not. Negative zero loses its sign, and 0.1 + 0.2 keeps all the
    // digits needed to tell it from 0.3.
    const std::pair<double, const char*> rows[] = {
        {3, "3"},
        {0.5, "0.5"},
        {-0.0, "0"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-1e-7, "-1e-7"},
        {-2.5, "-2.5"},
        {4294967296.0, "4294967296"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123e-20, "1.23e-18"},
        {100, "100"},
    };
    for (const auto& [number, text] : rows)
        EXPECT_EQ(conversion::PageNumberText(number), text) << number;
}

// The page side holds UTF-16, so U+1F3AC goes from one wide character to a surrogate pair. The
// last case needs a 32-bit wchar_t: 0x110000 lies one past the last Unicode code point, and a
// 16-bit type would cut it to zero.
TEST(WebScriptConversion, WideResultsGoBackAsPageTexts) {
    EXPECT_EQ(conversion::PageTextFromWide(L"Grüße").AsText(), u"Grüße");
    EXPECT_EQ(conversion::PageTextFromWide(L"\U0001F3AC").AsText(), u"\U0001F3AC");
    // A character no encoding carries is replaced, not dropped with the rest of the text.
    EXPECT_EQ(conversion::PageTextFromWide(std::wstring(L"a") + wchar_t(0x110000) + L"b").AsText(),
              u"a\uFFFDb");
}

} // namespace

} // namespace WebScriptConversion_test
