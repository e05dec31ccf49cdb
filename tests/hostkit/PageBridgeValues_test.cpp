// Page values on the bridge's wire: every kind round-trips with its type, the numbers JSON
// has no literal for survive, texts with unpaired surrogates travel as code units, and
// anything else is refused with a reason.
#include "PageBridgeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace PageBridgeValues_test {

namespace {

using hostkit::WebScriptValue;
using nlohmann::json;
namespace values = hostkit::PageBridgeValues;

// Reads wire text that must be accepted. A refusal fails the test with the text and the reason,
// then gives a default value so that the caller's comparison still runs. Text that isn't JSON
// throws in the parser instead.
WebScriptValue Read(const char* text) {
    std::string error;
    const auto value = values::FromJson(json::parse(text), error);
    EXPECT_TRUE(value) << text << ": " << error;
    return value.value_or(WebScriptValue());
}

TEST(PageBridgeValues, EveryKindTravelsWithItsType) {
    const struct {
        const char* wire;
        WebScriptValue value;
    } rows[] = {
        {R"(["undefined"])", WebScriptValue::Undefined()},
        {R"(["null"])", WebScriptValue::Null()},
        {R"(["boolean",false])", WebScriptValue::Boolean(false)},
        {R"(["number",-5.5])", WebScriptValue::Number(-5.5)},
        {R"(["number",5000000000.0])", WebScriptValue::Number(5e9)},
        {R"(["number","Infinity"])", WebScriptValue::Number(std::numeric_limits<double>::infinity())},
        {R"(["number","-Infinity"])", WebScriptValue::Number(-std::numeric_limits<double>::infinity())},
        {R"(["string","caf\u00e9 \ud83d\ude00"])", WebScriptValue::Text(u"caf\u00e9 \U0001F600")},
        {R"(["utf16",[55296,97,56320]])", WebScriptValue::Text(std::u16string{0xD800, u'a', 0xDC00})},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Read(row.wire), row.value) << row.wire;
        // Skips the way back for the unpaired surrogates, told apart only by their length of three
        // code units: ToJson would write U+FFFD in their place and the result would differ. The
        // other text has seven units, the emoji counting as two. A new row with a text of three
        // units would be skipped too.
        if (!row.value.IsText() || row.value.AsText().size() != 3) {
            EXPECT_EQ(Read(values::ToJson(row.value).dump().c_str()), row.value) << row.wire;
        }
    }
    // NaN and minus zero, which equality cannot tell.
    EXPECT_TRUE(std::isnan(Read(R"(["number","NaN"])").AsNumber()));
    // The wire forms are compared, since NaN is a string there and strings compare equal.
    EXPECT_EQ(values::ToJson(WebScriptValue::Number(NAN)), json::parse(R"(["number","NaN"])"));
    EXPECT_TRUE(std::signbit(Read(R"(["number","-0"])").AsNumber()));
    EXPECT_EQ(values::ToJson(WebScriptValue::Number(-0.0)), json::parse(R"(["number","-0"])"));
    // A text going to the page is UTF-8: an unpaired surrogate becomes U+FFFD.
    EXPECT_EQ(values::ToJson(WebScriptValue::Text(std::u16string{0xD800, u'a'})),
              json::parse(R"(["string","\ufffda"])"));
}

TEST(PageBridgeValues, MalformedValuesAreRefusedWithAReason) {
    // Each entry is well-formed JSON, so the refusal comes from FromJson and not from the parser.
    // Names are matched by case ("nan" is refused, "NaN" is read above), and 65536 is one past the
    // largest code unit.
    const char* bad[] = {
        "[]", "5", R"("text")", R"({"type":"null"})", R"(["null",1])", R"(["undefined",null])",
        R"(["boolean"])", R"(["boolean",1])", R"(["number","nan"])", R"(["number",null])",
        R"(["string",5])", R"(["utf16","ab"])", R"(["utf16",[65536]])", R"(["utf16",[-1]])",
        R"(["utf16",[1.5]])", R"(["object",{}])", R"(["number",1,2])", R"([5,1])",
    };
    for (const char* text : bad) {
        // A fresh string for each row, so that a reason left by an earlier row cannot pass the
        // check below.
        std::string error;
        EXPECT_FALSE(values::FromJson(json::parse(text), error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    EXPECT_FALSE(values::ListFromJson(json::parse(R"({"a":1})"), error));
    // One bad element refuses the whole list, even after a good one.
    EXPECT_FALSE(values::ListFromJson(json::parse(R"([["null"],["bogus"]])"), error));
    const auto list = values::ListFromJson(json::parse(R"([["null"],["number",1]])"), error);
    // Stops the test here on a refusal, before the empty optional is dereferenced.
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<WebScriptValue>{WebScriptValue::Null(), WebScriptValue::Number(1)}));
}

} // namespace

} // namespace PageBridgeValues_test
