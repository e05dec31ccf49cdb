// The pixels the bridge's views may hold: a page's share and all pages' together, each view
// refused with the bound it would pass and given back when it goes.
#include "ViewPixelBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace ViewPixelBudget_test {

namespace {

using hostkit::ViewPixelBudget;

// The bounds the bridge states: one 4096 x 4096 view a page and two such pages in all, not a
// pixel more; a view given back makes room again.
TEST(ViewPixelBudget, TheBridgesBoundsHoldOneLargestViewAPageAndTwoInAll) {
    constexpr uint64_t kLargestView = uint64_t{4096} * 4096;
    ViewPixelBudget budget;
    EXPECT_EQ(budget.Take(0, kLargestView), "");
    EXPECT_NE(budget.Take(kLargestView, 1), "") << "a pixel past the page's share";
    EXPECT_EQ(budget.Take(0, kLargestView), "") << "a second page";
    EXPECT_NE(budget.Take(0, 1), "") << "a pixel past all pages' bound";
    budget.Give(kLargestView);
    EXPECT_EQ(budget.Take(0, kLargestView), "") << "a third page, once a view went";
    EXPECT_EQ(budget.Held(), 2 * kLargestView);
}

TEST(ViewPixelBudget, AViewPastAPagesShareOrAllPagesIsRefusedWithTheBound) {
    ViewPixelBudget budget(100, 250);
    struct Case {
        uint64_t pageHeld, pixels;
        const char* refusal; // nullptr: granted
    };
    const Case cases[] = {
        {0, 100, nullptr},                 // a page's whole share
        {0, 101, "hold at most 100 pixels"}, // past it
        {60, 41, "the page holds 60"},
        {0, 100, nullptr},                 // a second page: 200 held in all
        {0, 51, "of all pages hold at most 250 pixels together; 200 are held"},
        {0, 50, nullptr},                  // the rest
        {0, 1, "of all pages"},
    };
    for (const Case& c : cases) {
        const std::string refusal = budget.Take(c.pageHeld, c.pixels);
        if (c.refusal == nullptr)
            EXPECT_EQ(refusal, "") << c.pageHeld << " + " << c.pixels;
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    EXPECT_EQ(budget.Held(), 250u);
    budget.Give(100);
    EXPECT_EQ(budget.Take(0, 100), "") << "a view that went gave its pixels back";
    budget.Give(1000);
    EXPECT_EQ(budget.Held(), 0u) << "never below nothing";
}

} // namespace

} // namespace ViewPixelBudget_test
