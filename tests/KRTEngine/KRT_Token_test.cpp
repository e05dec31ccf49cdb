/*
 * Pins the mapping from concrete object tokens to link tokens, and the names given to tokens,
 * including the fallback for unknown numbers.
 */
#include "import/KRTObjectLoader.h"
#include "import/KRT_Token.h"

#include <gtest/gtest.h>

namespace KRT_Token_test {

namespace {

TEST(KRT_Token, LinkKinds) {
    const struct {
        uint32_t concrete;
        uint32_t link;
    } cases[] = {{2, 65}, {3, 66}, {4, 67}, {5, 68}, {6, 69}, {7, 70}, {8, 71}, {9, 72},
                 {13, 73}, {14, 74}, {24, 75}, {25, 76}, {34, 77},
                 // Everything else passes unchanged.
                 {33, 33}, {0, 0}, {60, 60}, {65, 65}, {95, 95}, {96, 96}, {65535, 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertCompatibleLinkToken(c.concrete), c.link) << c.concrete;
    // The loader has its own entry point for the conversion; running the same table through it
    // keeps both in agreement.
    for (const auto& c : cases)
        EXPECT_EQ(KRTObjectLoader::ConvertCompatibleLinkToken(c.concrete), c.link) << c.concrete;
}

TEST(KRT_Token, Names) {
    EXPECT_EQ(GetTokenString(95), L"MEDIACHANNEL");
    EXPECT_EQ(GetTokenString(42), L"TEXT_EFFECT_ARRANGE");
    EXPECT_EQ(GetTokenString(85), L"DRAWABLE");
    // One past 95, the highest named token checked here: the fallback appends the number in
    // decimal.
    EXPECT_EQ(GetTokenString(96), L"Unknown_96");
    EXPECT_EQ(GetTokenString(65535), L"Unknown_65535");
}

} // namespace

} // namespace KRT_Token_test
