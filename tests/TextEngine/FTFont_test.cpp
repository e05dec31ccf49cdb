/*
 * Checks how a font makes glyphs on demand from a base font, stores them by character code and
 * reports failures. CheckGlyph looks a code up, makes its glyph at most once and puts it in the
 * container, and PrepareGlyphs does so for a whole string. An unmapped code is only logged, while
 * a mapped glyph that cannot be made fails the check and marks the font. Advances are read from
 * the base font and need no prior check. The log tests use a fixture that reads back the console
 * log.
 */
#include "OutlineFonts.h"
#include "KRTLogFile.h"

#include "FTFont.h"
#include "KRTError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace FTFont_test {

using glyph_test::PlainFont;
using glyph_test::SquareFont;

namespace {

// The console log of a test's own cache folder.
class LoggedFontTest : public ::testing::Test {
protected:
    LoggedFontTest() { m_log.SetConsoleOutput(true); }

    std::string ConsoleLog() const {
        // Without the flush, lines still buffered by the logger could be absent from the file read
        // next.
        KRTLogFile::Flush();
        std::ifstream in(m_cache.path() / "quelm_console.log", std::ios::binary);
        // The empty braces make the end-of-stream iterator. A log file that does not exist reads
        // as an empty string, which counts as no occurrences.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" occurs twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Declared before m_log so that the folder is set up before the logger and removed after it.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_log;
};

} // namespace

TEST(FTFont, IsAPlainSceneObject) {
    PlainFont font(SquareFont());
    EXPECT_EQ(font.GetObjectToken(), NONE);
    EXPECT_FALSE(font.IsLeaf());
    EXPECT_EQ(font.Error(), 0);
    ASSERT_NE(font.GetGlyphContainer(), nullptr);
    // The code is mapped, but nothing has checked it yet, so the container has no glyph for it.
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x41), nullptr);
    // A base font is sized already: there is no face to size.
    EXPECT_FALSE(font.FaceSize(72));
}

TEST(FTFont, CheckingAMappedCodeTwiceMakesOneGlyph) {
    PlainFont font(SquareFont());
    EXPECT_TRUE(font.CheckGlyph(0x41));
    EXPECT_TRUE(font.CheckGlyph(0x41));
    EXPECT_EQ(font.made, 1);
    const FTGlyph* glyph = font.GetGlyphContainer()->Glyph(0x41);
    ASSERT_NE(glyph, nullptr);
    // The square of side 640 over the unit divisor 64.
    EXPECT_EQ(glyph->BBox(), FTBBox(0, 0, 0, 10, 10, 0));
    // The glyph's own advance stays zero although this code advances by 10; CharAdvanceX takes
    // that from the base font.
    EXPECT_EQ(glyph->Advance(), FTPoint());
    EXPECT_EQ(font.Error(), 0);
}

TEST(FTFont, PrepareGlyphsChecksEveryCharacter) {
    PlainFont font(SquareFont());
    EXPECT_TRUE(font.PrepareGlyphs(L"ABAB"));
    // Four characters but two distinct codes, so the second A and B reuse the stored glyphs. B has
    // an empty outline and is still made.
    EXPECT_EQ(font.made, 2);
    EXPECT_NE(font.GetGlyphContainer()->Glyph(0x42), nullptr);
}

TEST_F(LoggedFontTest, AnUnmappedCodeIsLoggedAtEveryCheckAndNothingIsStored) {
    PlainFont font(SquareFont());
    // True here means that nothing failed, not that a glyph exists, so a caller must still test
    // the container's pointer for null.
    EXPECT_TRUE(font.CheckGlyph(0x43));
    EXPECT_TRUE(font.CheckGlyph(0x43));
    EXPECT_EQ(font.made, 0);
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x43), nullptr);
    EXPECT_EQ(font.Error(), 0);
    // Nothing remembers that the code was unmapped, so the second check looks it up and logs it
    // again.
    EXPECT_EQ(Occurrences(ConsoleLog(), "Cannot create geometry from character code 0x43"), 2u);
    EXPECT_EQ(Occurrences(ConsoleLog(), "[FTFont      ] : "), 2u);
    EXPECT_EQ(m_log.GetLastErrorID(), 1u);
}

TEST_F(LoggedFontTest, ACodeAboveSixteenBitsIsUnmappedWhateverItsLowBitsName) {
    PlainFont font(SquareFont());
    EXPECT_TRUE(font.CheckGlyph(0x10041));
    EXPECT_EQ(font.made, 0);
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x10041), nullptr);
    // Nothing was written over the entry of its low 16 bits either.
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x41), nullptr);
    EXPECT_EQ(Occurrences(ConsoleLog(), "character code 0x10041"), 1u);
    // The advance still comes from the glyph of the low 16 bits.
    EXPECT_EQ(font.CharAdvanceX(0x10041), 10.0f);
}

TEST(FTFont, AdvancesComeFromTheBaseFontGlyphOfTheCode) {
    auto base = SquareFont();
    // Gives glyph 0 an advance of its own, so that falling back to it (3, 4) can be told from
    // reading no glyph (0, 0).
    ASSERT_TRUE(base->SetGlyph(0, 3.0f, 4.0f, 0, {}, {}, {}));
    base->AddCharIndex(0x44, 7); // beyond the glyph count
    PlainFont font(base);
    struct Case {
        uint32_t code;
        float x, y;
    };
    // An unmapped code reads glyph 0; an index beyond the glyphs reads nothing.
    const Case cases[] = {
        {0x41, 10, 0}, {0x42, 12, 0}, {0x43, 3, 4}, {0x44, 0, 0}, {0x20042, 12, 0}};
    // 0x20042 is cut to 0x42 for the advance and so gives 12, although CheckGlyph treats such a
    // code as unmapped.
    for (const Case& c : cases) {
        EXPECT_EQ(font.CharAdvanceX(c.code), c.x) << std::hex << c.code;
        EXPECT_EQ(font.CharAdvanceY(c.code), c.y) << std::hex << c.code;
    }
}

TEST(FTFont, AGlyphThatCannotBeMadeFailsTheCheckAndMarksTheFont) {
    auto base = SquareFont();
    base->AddCharIndex(0x44, 7); // beyond the glyph count: no outline
    PlainFont font(base);
    // Unlike an unmapped code, this one has a glyph index, 7, but no outline behind it, so the
    // check returns false.
    EXPECT_FALSE(font.CheckGlyph(0x44));
    EXPECT_EQ(font.Error(), FTFont::kGlyphNotMade);
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x44), nullptr);
    // Other glyphs are still made; the error stays.
    EXPECT_TRUE(font.CheckGlyph(0x41));
    EXPECT_EQ(font.Error(), FTFont::kGlyphNotMade);

    PlainFont refusing(SquareFont());
    // Holds a glyph index, not a character code: 1 is the square that 0x41 maps to.
    refusing.refused.insert(1);
    EXPECT_FALSE(refusing.CheckGlyph(0x41));
    EXPECT_FALSE(refusing.PrepareGlyphs(L"BA"));
    // One refused character makes PrepareGlyphs return false, but B, which came before it, stays
    // stored.
    EXPECT_NE(refusing.GetGlyphContainer()->Glyph(0x42), nullptr);
    EXPECT_EQ(refusing.Error(), FTFont::kGlyphNotMade);
}

TEST(FTFont, AFontWithoutAUsableBaseFontHasAnErrorAndNoGlyphs) {
    struct Case {
        const char* name;
        std::shared_ptr<KRT_BaseFont> base;
    };
    // Outline coordinates are divided by this value, as 640 / 64 = 10 for the square. Zero or NaN
    // gives no finite size, and infinity would shrink each glyph to a point.
    auto zero = SquareFont(0.0f);
    auto nan = SquareFont(std::nanf(""));
    auto infinite = SquareFont(INFINITY);
    const Case cases[] = {{"none", nullptr},
                          {"zero divisor", zero},
                          {"NaN divisor", nan},
                          {"infinite divisor", infinite}};
    for (const Case& c : cases) {
        PlainFont font(c.base);
        EXPECT_NE(font.Error(), 0) << c.name;
        // Such a font has no container at all, so test Error() or this pointer before using it.
        // CheckGlyph copes by itself and returns false.
        EXPECT_EQ(font.GetGlyphContainer(), nullptr) << c.name;
        EXPECT_FALSE(font.CheckGlyph(0x41)) << c.name;
        EXPECT_EQ(font.made, 0) << c.name;
    }
}

} // namespace FTFont_test
