// The font pool: fonts shared through the object pool by content, the characters it builds
// from a text (positions, colours, container settings, glyph bounds) and its rebuilds.
// Outlines and advances come from DejaVu Sans through FreeType, which is also the oracle.
#include "../TextEngine/OutlineFonts.h"
#include "FontFileFace.h"

#include "FTGLTextureFont.h"
#include "FTRasterWorkArea.h"
#include "KRTError.h"
#include "render/KRT_GLReleaseQueue.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_ObjectPool.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_Transformation.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextStyle.h"

#include <ft2build.h>
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace KRT_FontPool_test {

namespace {

using glyph_test::PlainFont;
using quelm::test::FontFileFace;
using quelm::test::kDejaVuSans;

// FreeType's boxes are divided by this value as well, so the pool's bounds and the oracle's
// compare in pixels. The advance test divides by a literal 64.0f, which has to change along with
// it.
constexpr float kUnits = 64.0f; // 26.6 outlines: one unit a pixel

// The release queue open for one scope, as with a running render device: only then does
// a text drop its old characters.
class OpenReleaseQueue {
public:
    // The queue is a single shared instance, so its open state would carry over into the next
    // test. The destructor undoes both steps in reverse order: close first, then unhook.
    OpenReleaseQueue() {
        KRT_IGLNameRelease::Set(&KRT_GLReleaseQueue::Instance());
        KRT_GLReleaseQueue::Instance().Open();
    }
    ~OpenReleaseQueue() {
        KRT_GLReleaseQueue::Instance().Close();
        KRT_IGLNameRelease::Set(nullptr);
    }
};

// Counts the fonts made per render kind; kind 9 makes fonts that report an error.
struct Makers {
    // Counts maker calls, not fonts alive: a font taken from the pool again leaves its number
    // unchanged, which is how the tests tell sharing from making.
    std::map<int32_t, int> made;

    // The makers keep a pointer to this object, so it must stay in place and outlive the pool that
    // is given the table.
    std::map<int32_t, KRT_FontPool::FontMaker> Table() {
        std::map<int32_t, KRT_FontPool::FontMaker> table;
        // Both kinds make the same PlainFont, so a difference between their fonts can only come
        // from the pool keeping the kinds apart.
        for (int32_t kind : {0, 1})
            table[kind] = [this, kind](const std::shared_ptr<KRT_BaseFont>& base,
                                       FTRasterWorkArea&) {
                ++made[kind];
                return std::make_shared<PlainFont>(base);
            };
        table[9] = [this](const std::shared_ptr<KRT_BaseFont>& base, FTRasterWorkArea&) {
            ++made[9];
            // BrokenFont is declared further down; that works because member function bodies are
            // compiled as if the class were already complete.
            return std::make_shared<BrokenFont>(base);
        };
        return table;
    }

    class BrokenFont : public PlainFont {
    public:
        explicit BrokenFont(std::shared_ptr<KRT_BaseFont> base) : PlainFont(std::move(base)) {
            // Set in the constructor, so the font already reports its error when the maker returns
            // it to the pool.
            m_error = 1;
        }
    };
};

class FontPoolTest : public ::testing::Test {
protected:
    // Every call makes a new style object, so two styles that yield the same font do so through
    // base font and render kind, not through the style's identity. The check is EXPECT because
    // gtest's ASSERT macros need a function that returns void.
    std::shared_ptr<KRT_TextStyle> Style(std::shared_ptr<KRT_BaseFont> font, int32_t kind = 0) {
        auto style = std::make_shared<KRT_TextStyle>();
        EXPECT_TRUE(style->SetBaseFont(std::move(font)));
        style->SetRenderKind(kind);
        return style;
    }

    // The text is only set up here; its characters appear once the pool prepares it. Without a
    // shadow style the shadow slot is set to null.
    std::shared_ptr<KRT_Text> Text(const std::wstring& string, std::shared_ptr<KRT_TextStyle> style,
                                   std::shared_ptr<KRT_TextStyle> shadow = nullptr) {
        auto text = std::make_shared<KRT_Text>();
        text->SetWText(string);
        text->SetTextStyle(KRT_Text::TEXT_STYLE, std::move(style));
        text->SetTextStyle(KRT_Text::SHADOW_STYLE, std::move(shadow));
        return text;
    }

    // The x position of character i; list 0 holds the text's characters, list 1 the shadow's.
    // Nothing is checked on the way, so a test asserts the container count first.
    static float X(const KRT_Text& text, unsigned int list, size_t i) {
        return text.GetContainerAt(list, i)->GetTransformation()->GetPosition().x;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The log, the object pool and the open release queue are there before the font pool,
    // and m_makers comes before m_pool because the table's makers point into it.
    KRTError m_log;
    KRT_ObjectPool::KRT_ObjectPoolClass m_objects;
    OpenReleaseQueue m_device;
    Makers m_makers;
    KRT_FontPool m_pool{m_makers.Table()};
    FontFileFace m_face{kDejaVuSans, 64};
};

TEST_F(FontPoolTest, FontsAreSharedByContentAndRenderKind) {
    ASSERT_TRUE(m_face.IsOpen());
    auto base = m_face.MakeBaseFont(U"AB", kUnits);
    base->SetID(7);
    base->SetHash(0x9abcdef0u);
    // The same base font in another scene: another object and id, the same content.
    auto sameContent = m_face.MakeBaseFont(U"AB", kUnits);
    sameContent->SetID(8);
    sameContent->SetHash(0x9abcdef0u);
    // Another base font that a second scene numbers 7 as well.
    auto sameId = m_face.MakeBaseFont(U"AB", kUnits);
    sameId->SetID(7);
    sameId->SetHash(0x12345678u);

    // Kind 0 is asked for with three base fonts but made twice: once for the hash 0x9abcdef0,
    // shared by base and sameContent despite their ids 7 and 8, and once for sameId, whose id 7
    // matches but whose hash differs. Kind 1 with the first hash adds one font of its own.
    const auto polygon = m_pool.PrepareFont(*Style(base, 0));
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(m_pool.PrepareFont(*Style(base, 0)), polygon);
    EXPECT_EQ(m_pool.PrepareFont(*Style(sameContent, 0)), polygon);
    EXPECT_NE(m_pool.PrepareFont(*Style(sameId, 0)), polygon);
    const auto texture = m_pool.PrepareFont(*Style(base, 1));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture, polygon);
    EXPECT_EQ(m_makers.made[0], 2);
    EXPECT_EQ(m_makers.made[1], 1);
    // The pooled name is the kind and then the hash as an unsigned decimal: 0x9abcdef0 is
    // 2596069104. Written as a signed number it would be negative and the name would not match.
    EXPECT_TRUE(KRT_ObjectPool::Exist(L"FONT*1*2596069104"));

    // Base fonts made in code carry no hash: each is its own font.
    auto unhashedA = m_face.MakeBaseFont(U"A", kUnits);
    auto unhashedB = m_face.MakeBaseFont(U"A", kUnits);
    EXPECT_NE(m_pool.PrepareFont(*Style(unhashedA)), m_pool.PrepareFont(*Style(unhashedB)));
    // Without a hash the base font object itself decides: two styles around the same object still
    // share one font.
    EXPECT_EQ(m_pool.PrepareFont(*Style(unhashedA)), m_pool.PrepareFont(*Style(unhashedA)));
}

// Packages bring ever new base fonts: the pool keeps a bounded number of fonts, letting go
// of the one asked for longest ago; a text built with a font that went keeps its characters.
TEST_F(FontPoolTest, ThePoolKeepsTheFontsAskedForLastUpToItsBound) {
    // The pooled name of a kind 0 font, the kind Style() uses when none is given.
    const auto key = [](uint32_t hash) { return L"FONT*0*" + std::to_wstring(hash); };
    auto kept = m_face.MakeBaseFont(U"A", kUnits);
    // This hash must stay above count, or a font of the loop would share the name. If
    // MAX_POOLED_FONTS ever reaches 995, a larger number is needed here.
    kept->SetHash(1000);
    auto keptText = Text(L"A", Style(kept));
    ASSERT_TRUE(m_pool.PrepareTextForRendering(keptText, nullptr));
    // With the kept font, MAX_POOLED_FONTS + 6 fonts are made in all, so six have to go. The kept
    // one is asked for again after every new font and is never the oldest, so hashes 1 to 6 leave
    // and 7 onwards stay.
    const uint32_t count = static_cast<uint32_t>(KRT_FontPool::MAX_POOLED_FONTS) + 5;
    std::shared_ptr<KRT_Text> firstText;
    for (uint32_t hash = 1; hash <= count; ++hash) {
        auto base = m_face.MakeBaseFont(U"A", kUnits);
        base->SetHash(hash);
        auto text = Text(L"A", Style(base));
        ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
        // Hash 1 is the first to be dropped, so its text shows what becomes of characters whose
        // font has left the pool.
        if (hash == 1)
            firstText = text;
        // The font asked for again now and then stays.
        ASSERT_TRUE(m_pool.PrepareTextForRendering(Text(L"A", Style(kept)), nullptr));
    }
    EXPECT_TRUE(KRT_ObjectPool::Exist(key(1000)));
    for (uint32_t hash = 1; hash <= count; ++hash)
        EXPECT_EQ(KRT_ObjectPool::Exist(key(hash)), hash > 6) << hash;
    ASSERT_EQ(firstText->GetContainerCount(KRT_TextContainer::TEXT_LIST), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<KRT_CharNode>(
                  firstText->GetContainerAt(KRT_TextContainer::TEXT_LIST, 0)->GetDrawableObject()),
              nullptr);
}

// A page, a station or a script may set a text of any length, and each character becomes a
// container of its own: a text is built up to a bound, its shadow too.
TEST_F(FontPoolTest, AVeryLongTextIsBuiltUpToItsBound) {
    auto base = m_face.MakeBaseFont(U"A", kUnits);
    const size_t most = KRT_FontPool::MAX_TEXT_CHARACTERS;
    // Ten characters more than the bound. Text and shadow each reach the full bound, so the two
    // lists do not share one allowance.
    auto text = Text(std::wstring(most + 10, L'A'), Style(base), Style(base));
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::TEXT_LIST), most);
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::SHADOW_LIST), most);
}

TEST_F(FontPoolTest, AFontWithAnErrorIsMadeAgainAndAnUnknownKindMakesNone) {
    auto base = m_face.MakeBaseFont(U"A", kUnits);
    base->SetHash(5);
    EXPECT_NE(m_pool.PrepareFont(*Style(base, 9)), nullptr);
    // The broken font is handed out but not pooled, so the second request calls the maker again
    // and the count becomes 2.
    EXPECT_NE(m_pool.PrepareFont(*Style(base, 9)), nullptr);
    EXPECT_EQ(m_makers.made[9], 2);
    EXPECT_FALSE(KRT_ObjectPool::Exist(L"FONT*9*5"));

    // The table has no maker for kind 4. Preparing still succeeds with an empty list and clears
    // the rebuild flag, so the text does not stay marked for rebuilding.
    auto text = Text(L"AA", Style(base, 4));
    EXPECT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    EXPECT_EQ(text->GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
}

TEST_F(FontPoolTest, CharactersAdvanceByTheFontAndTheCharacterSpacing) {
    // Hand-made advances 10 and 12.
    auto squares = glyph_test::SquareFont();
    auto text = Text(L"AB", Style(squares));
    text->SetCharSpacing(2.0f);
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    ASSERT_EQ(text->GetContainerCount(0), 2u);
    EXPECT_FLOAT_EQ(X(*text, 0, 0), 0.0f);
    // A's advance of 10 plus the spacing of 2. B's own advance of 12 would only move a character
    // after it.
    EXPECT_FLOAT_EQ(X(*text, 0, 1), 12.0f);

    // DejaVu: each character steps by FreeType's advance of the one before, plus spacing.
    auto dejavu = Text(L"Wave", Style(m_face.MakeBaseFont(U"Wave", kUnits)));
    dejavu->SetCharSpacing(1.5f);
    ASSERT_TRUE(m_pool.PrepareTextForRendering(dejavu, nullptr));
    ASSERT_EQ(dejavu->GetContainerCount(0), 4u);
    // A face of its own, so that the oracle's loads do not disturb the one the base font was made
    // from.
    FontFileFace oracle(kDejaVuSans, 64);
    float expected = 0.0f;
    const std::u32string letters = U"Wave";
    for (size_t i = 0; i < letters.size(); ++i) {
        // Compared before this letter's own advance is added: expected holds the sum over the
        // letters before it, 0 for the first. The tolerance allows for rounding in that running
        // sum.
        EXPECT_NEAR(X(*dejavu, 0, i), expected, 1e-4f) << i;
        // Advance() takes no character and answers for the glyph loaded last, so this load has to
        // come before it.
        ASSERT_NE(oracle.Load(letters[i]), nullptr);
        const auto node = std::dynamic_pointer_cast<KRT_CharNode>(
            dejavu->GetContainerAt(0, i)->GetDrawableObject());
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->GetAdvance(), oracle.Advance().x / 64.0f);
        EXPECT_EQ(node->GetCharCode(), static_cast<uint32_t>(letters[i]));
        expected += oracle.Advance().x / 64.0f + 1.5f;
    }
}

TEST_F(FontPoolTest, AnEmptyTextClearsTheFlagAndLeavesTheShadowFlag) {
    auto text = Text(L"", Style(m_face.MakeBaseFont(U"A", kUnits)));
    text->SetHasShadow(true);
    // A stale height from an earlier build; preparing the empty text has to bring it back to 0.
    text->SetHighestGlyphTop(40.0f);
    ASSERT_TRUE(text->GetNeedToRebuildGlyphs());
    EXPECT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
    EXPECT_EQ(text->GetContainerCount(0), 0u);
    EXPECT_EQ(text->GetContainerCount(1), 0u);
    EXPECT_TRUE(text->HasShadow());
    EXPECT_EQ(text->GetHighestGlyphTop(), 0.0f) << "nothing drawn, no height";
    // A null text is a failure, while an empty one above counts as prepared.
    EXPECT_FALSE(m_pool.PrepareTextForRendering(nullptr, nullptr));
}

TEST_F(FontPoolTest, AShadowStyleBuildsASecondListInTheShadowColour) {
    auto base = m_face.MakeBaseFont(U"Hi", kUnits);
    // The base font holds only H and i, so the space is unmapped. It still takes a container in
    // both lists, which makes four each, but gets no colour.
    auto text = Text(L"Hi H", Style(base), Style(base));
    text->SetShadowColor({0.25f, 0.5f, 0.75f});
    text->SetShadowAlpha(0.5f);
    auto parent = std::make_shared<KRT_Container>();
    auto material = std::make_shared<KRT_MaterialF>();
    material->SetDiffuse({1.0f, 0.0f, 0.0f});
    material->SetSpecular({0.1f, 0.2f, 0.3f});
    material->SetShininess(12.0f);
    // The material's alpha of 0.75 differs from the shadow's 0.5, so a mix-up of the two lists'
    // colours would show.
    material->SetAlpha(0.75f);
    ASSERT_TRUE(parent->SetMaterial(material));
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, parent));

    EXPECT_TRUE(text->HasShadow());
    ASSERT_EQ(text->GetContainerCount(0), 4u);
    ASSERT_EQ(text->GetContainerCount(1), 4u);
    ASSERT_TRUE(parent->GetZSortOff());
    for (size_t i = 0; i < 4; ++i) {
        if (i == 2)
            continue; // the space has no glyph in this font: no colour
        const auto shadow = std::dynamic_pointer_cast<KRT_ColorF>(text->GetContainerAt(1, i)->GetColor());
        ASSERT_NE(shadow, nullptr) << i;
        EXPECT_EQ(shadow->GetDiffuse().z, 0.75f);
        EXPECT_EQ(shadow->GetAlpha(), 0.5f);
        const auto copy =
            std::dynamic_pointer_cast<KRT_MaterialF>(text->GetContainerAt(0, i)->GetColor());
        ASSERT_NE(copy, nullptr) << i;
        // Being separate objects, the copies let one character's material change without touching
        // the parent or its neighbours.
        EXPECT_NE(copy, material) << "every character gets its own";
        EXPECT_EQ(copy->GetSpecular().z, 0.3f);
        EXPECT_EQ(copy->GetShininess(), 12.0f);
        EXPECT_EQ(copy->GetAlpha(), 0.75f);
    }
    EXPECT_EQ(text->GetContainerAt(0, 2)->GetColor(), nullptr);
}

TEST_F(FontPoolTest, CharactersTakeTheTexturesAndMaskOfTheirText) {
    auto parent = std::make_shared<KRT_Container>();
    auto texture = std::make_shared<KRT_TextureF>();
    ASSERT_TRUE(parent->AddTexture(texture));
    ASSERT_TRUE(parent->SetMaskFunc(std::make_shared<KRT_MaskFunc>()));
    parent->SetMaskMode(2);
    parent->SetMaskValue(7);
    auto text = Text(L"A", Style(m_face.MakeBaseFont(U"A", kUnits)));
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, parent));
    ASSERT_EQ(text->GetContainerCount(0), 1u);
    const auto character = text->GetContainerAt(0, 0);
    EXPECT_EQ(character->GetTextureCount(), 1);
    // The texture is shared with the parent by pointer, whereas the mask function further down
    // must not be the parent's object.
    EXPECT_EQ(character->GetTexture(0), texture);
    EXPECT_EQ(character->GetMaskMode(), 2);
    EXPECT_EQ(character->GetMaskValue(), 7);
    EXPECT_NE(character->GetMaskFunc(), parent->GetMaskFunc());
}

// Stands outside the fixture because the pool here is built without the counting makers. The
// locals repeat the fixture's order, so the pool is destroyed before the queue closes and the
// object pool goes.
TEST(FontPool, TextureGlyphsTakeTheirPageInsteadOfTheTextsTextures) {
    KRTError log;
    KRT_ObjectPool::KRT_ObjectPoolClass objects;
    OpenReleaseQueue device;
    KRT_FontPool pool; // the engine's own makers
    FontFileFace face{kDejaVuSans, 64};
    auto parent = std::make_shared<KRT_Container>();
    ASSERT_TRUE(parent->AddTexture(std::make_shared<KRT_TextureF>()));
    auto style = std::make_shared<KRT_TextStyle>();
    ASSERT_TRUE(style->SetBaseFont(face.MakeBaseFont(U"Ag", kUnits)));
    style->SetRenderKind(KRT_TextStyle::RENDER_TEXTURE);
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(L"Ag");
    text->SetTextStyle(KRT_Text::TEXT_STYLE, style);

    ASSERT_TRUE(pool.PrepareTextForRendering(text, parent));
    ASSERT_EQ(text->GetContainerCount(0), 2u);
    // The base font has no hash, but it is the same object as in the text, so this returns the
    // font the text was built with. Only then can the texture pointers below be equal.
    const auto font = std::dynamic_pointer_cast<FTGLTextureFont>(pool.PrepareFont(*style));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->PageCount(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        const auto character = text->GetContainerAt(0, i);
        // One texture, not two: the glyph page replaces the parent's texture and is not added to
        // it.
        ASSERT_EQ(character->GetTextureCount(), 1) << i;
        EXPECT_EQ(character->GetTexture(0), font->GetFontTextureAt(0)) << i;
    }
}

TEST_F(FontPoolTest, UnmappedAndUnmadeCharacters) {
    auto base = m_face.MakeBaseFont(U"AB", kUnits);
    auto font = std::make_shared<PlainFont>(base);
    font->refused.insert(2); // B's glyph cannot be made
    // A, an unmapped x, and B.
    auto text = Text(L"AxB", Style(base));
    // The conversion is called directly, past the pool, so that a font with a refused glyph can be
    // used. An unmapped character keeps a container with its code and no geometry, a refused one
    // leaves none, and the call still succeeds.
    EXPECT_TRUE(m_pool.ConvertTextToContainerList(*text, *font, 0, nullptr));
    ASSERT_EQ(text->GetContainerCount(0), 2u) << "B is dropped";
    const auto unmapped = text->GetContainerAt(0, 1);
    const auto node = std::dynamic_pointer_cast<KRT_CharNode>(unmapped->GetDrawableObject());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetCharCode(), static_cast<uint32_t>('x'));
    EXPECT_EQ(node->GetAdvance(), 0.0f) << "glyph 0 of this font has no advance";
    EXPECT_EQ(node->GetGeometry(), nullptr);
    EXPECT_EQ(unmapped->GetColor(), nullptr);
}

TEST_F(FontPoolTest, TwoRebuildsLeaveOneSetAndBoundsFollowTheText) {
    auto base = m_face.MakeBaseFont(U"Agx", kUnits);
    auto text = Text(L"Ag", Style(base), Style(base));
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    // Marks the text for rebuilding although nothing in it changed. The counts must stay at 2 per
    // list; appending to the old characters would give 4.
    text->SetNeedToRebuildGlyphs(true);
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    EXPECT_EQ(text->GetContainerCount(0), 2u);
    EXPECT_EQ(text->GetContainerCount(1), 2u);

    // FreeType's boxes of the same outlines.
    FontFileFace oracle(kDejaVuSans, 64);
    auto box = [&oracle](char32_t c) {
        FT_BBox b{};
        // The exact box of the curves, not the box of their control points, which can be larger.
        // It is returned by value, since the next load reuses the face's glyph slot.
        FT_Outline_Get_BBox(oracle.Load(c), &b);
        return b;
    };
    // The bounds cover the whole text: the top comes from A and the bottom from the descender of
    // g.
    EXPECT_NEAR(text->GetHighestGlyphTop(), box(U'A').yMax / kUnits, 1e-4f);
    EXPECT_NEAR(text->GetLowestGlyphBottom(), box(U'g').yMin / kUnits, 1e-4f);

    // Shorter and without descender: the old bounds go.
    text->SetWText(L"x");
    // No flag is set by hand this time: the new string alone has to bring about the rebuild.
    ASSERT_TRUE(m_pool.PrepareTextForRendering(text, nullptr));
    EXPECT_EQ(text->GetContainerCount(0), 1u);
    EXPECT_NEAR(text->GetHighestGlyphTop(), box(U'x').yMax / kUnits, 1e-4f);
    // The lowest bottom never lies above the baseline: a text whose glyphs all end above it would
    // give 0, hence the minimum with 0.
    EXPECT_NEAR(text->GetLowestGlyphBottom(), std::min(0.0f, box(U'x').yMin / kUnits), 1e-4f);
}

} // namespace

} // namespace KRT_FontPool_test
