// Window handles from UUID texts: the digit rule, seeded sources, no collisions.
#include "WindowHandles.h"

#include <gtest/gtest.h>

#include <set>

namespace WindowHandles_test {

namespace {

using hostkit::WindowHandles;

// The 36-character text form: lower-case hexadecimal digits in groups of 8-4-4-4-12.
bool IsUuidText(const std::string& text) {
    // The length is checked first because the loop decides by position: 32 digits and 4 dashes
    // make 36.
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        // A dash is required at the four group borders and refused elsewhere; upper-case digits
        // fail.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Letters and dashes are skipped and the first seven decimal digits are read as one number:
// "1b4e28ba-2fa1-11d2" supplies 1, 4, 2, 8, 2, 1, 1, hence 1428211. With fewer digits the number
// is shorter, and with none it is 0.
TEST(WindowHandles, TheFirstSevenDigitsOfTheUuidText) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", 1428211},
        {"f81d4fae-7dec-11d0-a765-00a0c91e6bf6", 8147110},
        {"abcdefab-cdef-abcd-efab-cdefabcdef12", 12},
        {"00000000-0000-0000-0000-000000000000", 0},
        {"99999999-9999-9999-9999-999999999999", 9999999},
        {"", 0},
    };
    for (const auto& [text, handle] : rows)
        EXPECT_EQ(WindowHandles::HandleFromUuidText(text), handle) << text;
}

TEST(WindowHandles, SeededSourcesRepeatAndTheSystemSourceGivesUuidTexts) {
    hostkit::SeededUuidSource a(7), b(7), c(8);
    const std::string first = a.NextUuidText();
    EXPECT_TRUE(IsUuidText(first)) << first;
    // Index 14 opens the third group and index 19 the fourth.
    EXPECT_EQ(first[14], '4') << "version 4";
    EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos) << "variant";
    EXPECT_EQ(first, b.NextUuidText());
    EXPECT_NE(first, c.NextUuidText());

    hostkit::SystemUuidSource system;
    const std::string one = system.NextUuidText(), two = system.NextUuidText();
    EXPECT_TRUE(IsUuidText(one)) << one;
    EXPECT_NE(one, two);
}

// A source that always gives the same UUID.
class FixedSource : public hostkit::UuidSource {
public:
    // Its first seven decimal digits make 1234567, so each new handle starts from the same number
    // and has to avoid the live ones.
    std::string NextUuidText() override { return "12345678-9abc-def0-1234-56789abcdef0"; }
};

TEST(WindowHandles, LiveHandlesNeverCollide) {
    WindowHandles handles(std::make_unique<FixedSource>());
    // generateID does not reserve its number: the loop below can still acquire 1234567.
    EXPECT_EQ(handles.generateID(), 1234567u);
    std::set<uint32_t> live;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(live.insert(handles.Acquire()).second);
    EXPECT_TRUE(live.count(1234567u));
    // Five handles from one start reach 1234567 + 4, as a taken number leads on to the following
    // one.
    EXPECT_TRUE(live.count(1234571u));
    handles.Release(1234567u);
    EXPECT_FALSE(handles.IsLive(1234567u));
    // A released number can be handed out again at once.
    EXPECT_EQ(handles.Acquire(), 1234567u);
    // Numbers that are no window handles may repeat.
    EXPECT_EQ(handles.generateID(), 1234567u);
}

TEST(WindowHandles, TheTopHandleWrapsToZero) {
    class Nines : public hostkit::UuidSource {
        std::string NextUuidText() override { return "99999999-9999-9999-9999-999999999999"; }
    };
    WindowHandles handles(std::make_unique<Nines>());
    EXPECT_EQ(handles.Acquire(), 9999999u);
    // 9999999 is the largest seven-digit number, so the search continues at 0, which is therefore
    // a valid handle.
    EXPECT_EQ(handles.Acquire(), 0u);
}

} // namespace

} // namespace WindowHandles_test
