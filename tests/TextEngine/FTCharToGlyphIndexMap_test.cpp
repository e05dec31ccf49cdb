/*
 * Checks a map from character codes to glyph indexes, first on its own and then through a
 * charmap's insert and lookup calls. Zero is the answer for an absent code, so a lookup needs no
 * separate found flag. Codes above 0xFFFF are refused rather than cut to 16 bits.
 */
#include "FTCharToGlyphIndexMap.h"
#include "FTCharmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace FTCharToGlyphIndexMap_test {

TEST(FTCharToGlyphIndexMap, FindsWhatWasInsertedAndZeroElsewhere) {
    FTCharToGlyphIndexMap map;
    struct Case {
        uint32_t code;
        int32_t value;
    };
    const Case stored[] = {{0, 7}, {0x41, 1}, {0xFF, 2}, {0x100, 3}, {0xFFFF, 4}};
    for (const Case& c : stored)
        EXPECT_TRUE(map.insert(c.code, c.value)) << c.code;
    for (const Case& c : stored)
        EXPECT_EQ(map.find(c.code), c.value) << c.code;
    // Absent codes in a made bucket and in an unmade one.
    EXPECT_EQ(map.find(0x42), 0);
    EXPECT_EQ(map.find(0x1234), 0);
    map.clear();
    EXPECT_EQ(map.find(0x41), 0);
}

TEST(FTCharToGlyphIndexMap, CodesBeyondSixteenBitsAreNeitherFoundNorWritten) {
    FTCharToGlyphIndexMap map;
    EXPECT_EQ(map.find(70000), 0);
    // Cut to 16 bits, 0x10041 is 0x41 and 70000 is 0x1170, so a truncating insert would show up in
    // the masked lookup.
    for (const uint32_t code : {0x10000u, 70000u, 0x10041u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(map.insert(code, 9)) << code;
        EXPECT_EQ(map.find(code), 0) << code;
        // The low 16 bits of the code are another code; it must stay untouched.
        EXPECT_EQ(map.find(code & 0xFFFF), 0) << code;
    }
}

TEST(FTCharmap, GlyphListIndexOfAnUnknownCodeIsTheNullGlyph) {
    FTCharmap charmap;
    EXPECT_EQ(charmap.Encoding(), FT_ENCODING_NONE);
    EXPECT_EQ(charmap.GlyphListIndex(0x41), 0u);
    EXPECT_TRUE(charmap.InsertIndex(0x41, 3));
    EXPECT_EQ(charmap.GlyphListIndex(0x41), 3u);
    EXPECT_FALSE(charmap.InsertIndex(0x20041, 5));
    // The low 16 bits are 0x41, which holds 3 by now, so a truncated lookup would give 3.
    EXPECT_EQ(charmap.GlyphListIndex(0x20041), 0u);
}

} // namespace FTCharToGlyphIndexMap_test
