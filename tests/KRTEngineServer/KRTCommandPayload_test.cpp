// The "$" payloads of variable and control entries and the field splitting of commands.
#include "KRTCommandPayload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KRTCommandPayload_test {

namespace {

using Fields = std::vector<std::wstring>;
using Pairs = std::vector<KeyValPair>;

// Make doubles ":" and "$" inside both parts and joins them with a single "$". For "::" and "$$"
// that gives four colons, the joining "$" and four more dollars.
TEST(KRTCommandPayload, NameAndValueAreEscapedSeparately) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* payload;
    } cases[] = {
        {L"a", L"1", L"a$1"},
        {L"a:b", L"x$y", L"a::b$x$$y"},
        {L"a", L"$x", L"a$$$x"},
        {L"a$", L"x", L"a$$$x"}, // the same payload: the format cannot tell them apart
        {L"v", L"", L"v$"},
        {L"::", L"$$", L"::::$$$$$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTCommandPayload::Make(c.name, c.value), c.payload) << c.payload;
}

// The cases leave out names that end in "$" and values that begin with it, since those do not come
// back unchanged.
TEST(KRTCommandPayload, SplittingGivesNameAndValueBack) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {{L"a:b", L"x$y"}, {L"name", L""}, {L"::", L"x$$"}, {L"a", L"b::c$$d:e"},
                 {L"x\x01y", L"\x02"}}; // control characters are plain characters here
    for (const auto& c : cases) {
        const Pairs pairs = KRTCommandPayload::Pairs(KRTCommandPayload::Make(c.name, c.value));
        EXPECT_EQ(pairs, (Pairs{{c.name, c.value}})) << c.name;
    }
}

// Make gives "a$$$x". Dollars are paired from the left, so the first two are a literal "$" and the
// third separates.
TEST(KRTCommandPayload, AValueBeginningWithDollarSplitsAsANameEndingInDollar) {
    EXPECT_EQ(KRTCommandPayload::Pairs(KRTCommandPayload::Make(L"a", L"$x")),
              (Pairs{{L"a$", L"x"}}));
}

// With "|" the first field comes back in lower case, while later ones such as "Scene.KRT" keep
// theirs. Empty fields in the middle stay, and each result ends with an empty field.
TEST(KRTCommandPayload, SplitFollowsTheCommandRules) {
    const struct {
        const wchar_t* text;
        wchar_t separator;
        Fields fields;
    } cases[] = {
        {L"a$$b$c::d", L'$', {L"a$b", L"c:d", L""}},
        {L"a$1$b$2", L'$', {L"a", L"1", L"b", L"2", L""}},
        {L"a$1$$b", L'$', {L"a", L"1$b", L""}},
        {L"$$$a", L'$', {L"$", L"a", L""}},
        {L"$x", L'$', {L"x", L""}}, // empty leading fields go
        {L"", L'$', {L""}},
        {L"|||TakeIn|1|2", L'|', {L"takein", L"1", L"2", L""}},
        {L"IMPORT|3|Scene.KRT", L'|', {L"import", L"3", L"Scene.KRT", L""}},
        {L"a||b", L'|', {L"a", L"", L"b", L""}},
        {L"a$$b|c", L'|', {L"a$$b", L"c", L""}}, // no escapes but with "$"
        {L"|||", L'|', {L""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTCommandPayload::Split(c.text, c.separator), c.fields) << c.text;
}

// Names and values are taken in turn from the split fields, whose closing empty field reads as an
// empty name and ends the list.
TEST(KRTCommandPayload, PairsStopAtTheFirstEmptyName) {
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$b$2"), (Pairs{{L"a", L"1"}, {L"b", L"2"}}));
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$$b"), (Pairs{{L"a", L"1$b"}}));
    // "$$" is an escape, not an empty name, so the fields are "a", "1$c" and "3", and the last
    // name is left with an empty value.
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$$c$3"), (Pairs{{L"a", L"1$c"}, {L"3", L""}}));
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$$$c$3"), (Pairs{{L"a", L"1$"}, {L"c", L"3"}}));
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$$$$c$3"), (Pairs{{L"a", L"1$$c"}, {L"3", L""}}));
    EXPECT_EQ(KRTCommandPayload::Pairs(L"a$1$"), (Pairs{{L"a", L"1"}}));
    EXPECT_EQ(KRTCommandPayload::Pairs(L""), Pairs{});
}

TEST(KRTCommandPayload, LongNamesAndValuesAreKeptWhole) {
    const std::wstring name(5000, L'n');
    std::wstring value;
    for (int i = 0; i < 3000; ++i)
        value += L":$";
    const std::wstring payload = KRTCommandPayload::Make(name, value);
    // 5000 for the name, 1 for the separator and twice 6000 for the value, whose characters are
    // all doubled: 17001.
    EXPECT_EQ(payload.size(), name.size() + 1 + 2 * value.size());
    EXPECT_EQ(KRTCommandPayload::Pairs(payload), (Pairs{{name, value}}));
}

} // namespace

} // namespace KRTCommandPayload_test
