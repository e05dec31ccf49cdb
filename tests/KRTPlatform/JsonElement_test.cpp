/*
 * Runs extractJsonElement on members of small JSON objects and checks two things each time: the
 * returned bool and the output variable. A refused member must leave the variable alone, so tests
 * preload it with a value the record does not hold. Text, integers and floats are read from JSON
 * strings, while booleans and arrays need their own JSON kind. The last test covers ParseJson,
 * which turns wide text into a json value and answers null when it refuses the text.
 */
#include "JsonElement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace JsonElement_test {

namespace {

using KRTPlatform::extractJsonElement;
using nlohmann::json;

TEST(JsonElement, NumbersTravelAsStrings) {
    const json record =
        json::parse(R"({"PipeID": "12", "Number": 12, "Bad": "x", "Big": "4294967296"})");
    unsigned int id = 99;
    EXPECT_TRUE(extractJsonElement(id, L"PipeID", record));
    EXPECT_EQ(id, 12u);

    unsigned long longId = 99;
    EXPECT_TRUE(extractJsonElement(longId, L"PipeID", record));
    EXPECT_EQ(longId, 12ul);
    // Read as a 32-bit number: out of range saturates.
    EXPECT_TRUE(extractJsonElement(longId, L"Big", record));
    // Big is 2^32, one past the 32-bit maximum: wrapping would give 0, saturating gives
    // 4294967295.
    EXPECT_EQ(longId, 4294967295ul);

    // With 99 preset, a refusal shows as 99 and a string without digits as 0. "x" therefore counts
    // as found, and a caller cannot tell it from "0" by the result.
    id = 99;
    EXPECT_FALSE(extractJsonElement(id, L"Number", record));
    EXPECT_EQ(id, 99u);
    EXPECT_TRUE(extractJsonElement(id, L"Bad", record));
    EXPECT_EQ(id, 0u);

    // Names match by exact case, so pipeid does not find PipeID.
    id = 99;
    EXPECT_FALSE(extractJsonElement(id, L"pipeid", record));
    EXPECT_FALSE(extractJsonElement(id, L"Missing", record));
    EXPECT_EQ(id, 99u);
}

TEST(JsonElement, Text) {
    const json record = json::parse(
        R"({"Ext": "", "Name": "Gr\u00f6\u00dfe \u20ac", "Gr\u00f6\u00dfe": "\ud83d\ude00"})");
    std::wstring text = L"unchanged";
    // An empty string is a value: the call succeeds and clears the variable, unlike a missing
    // member.
    EXPECT_TRUE(extractJsonElement(text, L"Ext", record));
    EXPECT_EQ(text, L"");
    EXPECT_TRUE(extractJsonElement(text, L"Name", record));
    EXPECT_EQ(text, L"Gr\u00F6\u00DFe \u20AC");
    EXPECT_TRUE(extractJsonElement(text, L"Gr\u00F6\u00DFe", record));
    EXPECT_EQ(text, L"\U0001F600");
}

TEST(JsonElement, Float) {
    // B shows what the number reader tolerates: the leading space is skipped, -2.5e1 gives -25,
    // and the trailing z is ignored. C lies beyond the float range and becomes infinity. D has no
    // number at all and becomes 0.
    const json record = json::parse(R"({"A": "0.1", "B": " -2.5e1z", "C": "1e300", "D": "abc"})");
    float value = 7.0f;
    EXPECT_TRUE(extractJsonElement(value, L"A", record));
    EXPECT_EQ(value, static_cast<float>(0.1));
    EXPECT_TRUE(extractJsonElement(value, L"B", record));
    EXPECT_EQ(value, -25.0f);
    EXPECT_TRUE(extractJsonElement(value, L"C", record));
    EXPECT_EQ(value, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(extractJsonElement(value, L"D", record));
    EXPECT_EQ(value, 0.0f);
}

TEST(JsonElement, OtherKindsAreRefused) {
    const json record = json::parse(
        R"({"n": null, "b": true, "i": 3, "f": 1.5, "o": {"x": "1"}, "a": ["1"], "": "empty"})");
    // The object and the array each hold the string "1", which must not be dug out of them.
    for (const wchar_t* key : {L"n", L"b", L"i", L"f", L"o", L"a"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(key)));
        std::wstring text = L"unchanged";
        unsigned int number = 5;
        float real = 5.0f;
        EXPECT_FALSE(extractJsonElement(text, key, record));
        EXPECT_FALSE(extractJsonElement(number, key, record));
        EXPECT_FALSE(extractJsonElement(real, key, record));
        EXPECT_EQ(text, L"unchanged");
        EXPECT_EQ(number, 5u);
        EXPECT_EQ(real, 5.0f);
    }

    // Only an object has members.
    std::wstring text = L"unchanged";
    // The first two values contain "x" as a value, not as a member name, so the lookup must still
    // fail.
    for (const json& notObject : {json::parse(R"(["x"])"), json("x"), json(nullptr), json(1)})
        EXPECT_FALSE(extractJsonElement(text, L"x", notObject));

    // A key UTF-8 cannot hold does not fall back to the empty name.
    EXPECT_FALSE(extractJsonElement(text, std::wstring(1, static_cast<wchar_t>(0xD800)), record));
    // The record really has a member with the empty name, so a key lost in conversion would have
    // found it in the call before.
    EXPECT_TRUE(extractJsonElement(text, L"", record));
    EXPECT_EQ(text, L"empty");

    // A string built in code that is not UTF-8 is not text.
    const json built = {{"raw", std::string("\xFF")}, {"nul", std::string(1, '\0')}};
    text = L"unchanged";
    EXPECT_FALSE(extractJsonElement(text, L"raw", built));
    EXPECT_EQ(text, L"unchanged");
    // The member is one NUL character long but reads as empty text. Comparing with L"" checks the
    // length too, so a kept NUL would fail here.
    EXPECT_TRUE(extractJsonElement(text, L"nul", built));
    EXPECT_EQ(text, L"");
}

} // namespace

namespace {

TEST(JsonElement, BooleansMustBeJsonBooleans) {
    const nlohmann::json record = nlohmann::json::parse(R"({"Reverse": true, "Text": "true"})");
    bool reverse = false;
    EXPECT_TRUE(KRTPlatform::extractJsonElement(reverse, L"Reverse", record));
    EXPECT_TRUE(reverse);
    // Cleared again so that the true from the first read cannot pass for a result of the second.
    reverse = false;
    EXPECT_FALSE(KRTPlatform::extractJsonElement(reverse, L"Text", record));
    EXPECT_FALSE(reverse);
}

TEST(JsonElement, ArraysKeepTheirOrder) {
    const nlohmann::json record =
        nlohmann::json::parse(R"({"Data": [{"Key": "a"}, 2, "c"], "Text": "[]"})");
    nlohmann::json::array_t data;
    ASSERT_TRUE(KRTPlatform::extractJsonElement(data, L"Data", record));
    // Asserted, since the indexing below needs all three elements.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0]["Key"], "a");
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[2], "c");
    // A string that looks like an array is not parsed a second time.
    EXPECT_FALSE(KRTPlatform::extractJsonElement(data, L"Text", record));
}

TEST(JsonElement, ParseJsonGivesNullForAnythingButJson) {
    // Wide text reaches the parser as UTF-8.
    EXPECT_EQ(KRTPlatform::ParseJson(L"{\"Name\": \"\u00e9\"}")["Name"], "\xc3\xa9");
    EXPECT_TRUE(KRTPlatform::ParseJson(L"{\"a\": ").is_null());
    EXPECT_TRUE(KRTPlatform::ParseJson(L"").is_null());
    EXPECT_TRUE(KRTPlatform::ParseJson(std::wstring(1, wchar_t(0xD800))).is_null());
    // Nesting far beyond any command record is refused instead of exhausting the stack;
    // brackets inside strings do not count.
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    EXPECT_TRUE(KRTPlatform::ParseJson(deep).is_null());
    const std::wstring nested = std::wstring(200, L'[') + std::wstring(200, L']');
    EXPECT_TRUE(KRTPlatform::ParseJson(nested).is_array());
    // The caller learns which texts were refused for their nesting alone.
    const int bound = KRTPlatform::kMaxJsonNesting;
    const struct {
        std::wstring text;
        bool tooDeep;
    } cases[] = {
        {deep, true},
        {std::wstring(bound + 1, L'[') + std::wstring(bound + 1, L']'), true},
        {std::wstring(bound, L'[') + std::wstring(bound, L']'), false},
        {L"{\"a\": ", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the case passes only if ParseJson sets
        // the flag, also when the answer is false.
        bool tooDeep = !c.tooDeep;
        KRTPlatform::ParseJson(c.text, tooDeep);
        EXPECT_EQ(tooDeep, c.tooDeep) << c.text.size();
    }
    // The string holds 1000 brackets and one escaped quote, 1001 characters. A depth count that
    // took the escaped quote for the end of the string would lose track here.
    EXPECT_EQ(KRTPlatform::ParseJson(L"{\"a\": \"" + std::wstring(1000, L'[') + L"\\\"\"}")["a"]
                  .get<std::string>()
                  .size(),
              1001u);
}

} // namespace

} // namespace JsonElement_test
