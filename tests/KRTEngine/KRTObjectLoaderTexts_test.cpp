// Base fonts, texts and text containers read from payloads that the package writer
// (tools/krtpack) encodes, with the writer's lying variants.
#include "import/KRTObjectLoader.h"

#include "DejaVuOutlines.h"
#include "KrtpackRecords.h"
#include "RecordReaderFixture.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_TextStyle.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace KRTObjectLoaderTexts_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
namespace krtpack = quelm::test::krtpack;

// An effect of any kind, standing in for the effect readers.
class StandInEffect : public KRT_ITextEffect {
public:
    // The kind is chosen per instance because the loader sorts effects by their token, so one
    // class can fill the alpha, explode or size slot, or be put in the wrong one.
    explicit StandInEffect(KRT_TOKEN kind) : m_kind(kind) {}
    KRT_TOKEN GetObjectToken() const override { return m_kind; }
    // Left empty because these tests check which effect is attached to a text, and none of them
    // runs an effect.
    void ApplyEffect(std::shared_ptr<KRT_TextContainer>) override {}

private:
    KRT_TOKEN m_kind;
};

// The writer's catalogue of lying text records, by name.
std::map<std::string, std::vector<uint8_t>> HostileTextRecords() {
    // The source tree's tools directory goes first on Python's module path, so the writer found
    // there wins over an installed one. Each record comes back as one line holding its name, a
    // space and the payload in hex.
    const std::string output = quelm::test::RunPython(
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "import krtpack\n"
        "for name, r in krtpack.variants.hostile_text_records().items():\n"
        "    print(name, krtpack.record_payload(r).hex())\n",
        "");
    std::map<std::string, std::vector<uint8_t>> records;
    std::istringstream lines(output);
    // Extraction splits on white space, so a name must hold no blank and a payload needs at least
    // one byte. An empty hex field would make the next record's name be taken as the hex and shift
    // every pair after it.
    for (std::string name, hex; lines >> name >> hex;) {
        const std::string bytes = quelm::test::FromHex(hex);
        records[name] = std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    return records;
}

// Runs one loader method on a byte payload and keeps what the checks need afterwards: the object,
// the bytes consumed and, through the fixture, the error code, the log lines and whether a purge
// took place. Objects that a record refers to by id must be put in place with Object, Character or
// Effect before the read. The codes expected here are 102 for a payload that cannot be read, 111
// for a reference that is not found and 112 for a reference to an object of the wrong kind.
class TextRecords : public quelm::test::RecordReaderFixture {
protected:
    // T is named by the caller and Reader is deduced from the member pointer. The loader's result
    // has to convert to shared_ptr<T> implicitly, so T may be the type the method returns or a
    // base of it, but not a derived type.
    template <typename T, typename Reader>
    std::shared_ptr<T> Read(Reader read, const std::vector<uint8_t>& bytes) {
        PayloadReader reader(bytes);
        auto object = Run([&] { return (m_loader.*read)(reader.get()); });
        // Taken whether or not an object came back, so the bound below also holds for refused
        // records: a reader that fails must still not have counted bytes beyond the payload.
        m_consumed = reader->GetTotalRead();
        EXPECT_LE(m_consumed, bytes.size());
        return object;
    }
    std::shared_ptr<KRT_BaseFont> Font(const std::vector<uint8_t>& bytes) {
        return Read<KRT_BaseFont>(&KRTObjectLoader::LoadBaseFont, bytes);
    }
    std::shared_ptr<KRT_TextContainer> Container3(const std::vector<uint8_t>& bytes) {
        return Read<KRT_TextContainer>(&KRTObjectLoader::LoadTextContainer3, bytes);
    }
    std::shared_ptr<KRT_Text> Text2(const std::vector<uint8_t>& bytes) {
        return Read<KRT_Text>(&KRTObjectLoader::LoadText2, bytes);
    }
    // A plain container is enough to serve as a character, since the tests compare only its id.
    // The same object doubles as a wrong kind where a font is expected.
    std::shared_ptr<KRT_Container> Character(uint32_t id) {
        return Object(id, std::make_shared<KRT_Container>());
    }
    // Object is given the interface type explicitly so that the returned pointer has the type of
    // the container's effect getters and can be compared with them directly.
    std::shared_ptr<KRT_ITextEffect> Effect(uint32_t id, KRT_TOKEN kind) {
        return Object<KRT_ITextEffect>(id, std::make_shared<StandInEffect>(kind));
    }
    // Reads a bare effect list, a signed 32-bit count followed by that many 32-bit ids, straight
    // into the given text. It bypasses Read, so m_consumed keeps its earlier value.
    bool EffectList(const RecordPayload& list, KRT_TextContainer& text) {
        PayloadReader reader(list);
        return Run([&] { return m_loader.LoadAllTextFx(reader.get(), text); });
    }

    // Bytes taken by the latest Read. Check it before the next call to Font, Container3 or Text2,
    // each of which overwrites it.
    uint32_t m_consumed = 0;
};

// --- Base fonts --------------------------------------------------------------------------------

TEST_F(TextRecords, BaseFontRoundTripKeepsMetricsMapAndOutlines) {
    // Glyph 1 a square, 2 a ring (outside and a reversed hole), 3 a conic dome; code 65
    // listed twice keeps its first glyph.
    const auto font = Font(krtpack::Payload(R"({"kind": "BASEFONT", "id": 1,
        "ascender": 800, "descender": -200, "unit_divisor": 1000,
        "char_map": [[65, 1], [79, 2], [65, 3], [68, 3]],
        "glyphs": [
          {"advance": [0, 0]},
          {"advance": [500, 0], "flags": 4, "points": [[0, 0], [0, 500], [500, 500], [500, 0]],
           "contours": [3]},
          {"advance": [600, 10], "points": [[0, 0], [0, 600], [600, 600], [600, 0],
                                            [200, 200], [400, 200], [400, 400], [200, 400]],
           "contours": [3, 7]},
          {"advance": [600, 0], "points": [[0, 0], [300, -70000], [600, 0]],
           "tags": [1, 0, 1], "contours": [2]}]})"));
    // Fatal, since everything below dereferences the font; the log lines are printed to show why a
    // load failed.
    ASSERT_NE(font, nullptr) << m_lines;
    EXPECT_FLOAT_EQ(font->GetAscender(), 800.0f);
    EXPECT_FLOAT_EQ(font->GetDescender(), -200.0f);
    EXPECT_FLOAT_EQ(font->GetUnitDivisor(), 1000.0f);
    EXPECT_EQ(font->GetCharIndex(65), 1u) << "a code listed twice keeps its first glyph";
    EXPECT_EQ(font->GetCharIndex(79), 2u);
    EXPECT_EQ(font->GetCharIndex(68), 3u);
    // Code 66 is not in the map, and an unmapped code gives glyph 0. That is why glyph 0 is the
    // empty one in this font.
    EXPECT_EQ(font->GetCharIndex(66), 0u);
    ASSERT_EQ(font->GetGlyphCount(), 4u);

    const BASE_GLYPH* square = font->GetGlyph(1);
    EXPECT_FLOAT_EQ(square->m_fAdvanceX, 500.0f);
    EXPECT_EQ(square->m_outline.flags, 4);
    ASSERT_EQ(square->m_outline.n_points, 4);
    EXPECT_EQ(square->m_outline.points[2].x, 500);
    EXPECT_EQ(square->m_outline.points[2].y, 500);

    const BASE_GLYPH* ring = font->GetGlyph(2);
    EXPECT_FLOAT_EQ(ring->m_fAdvanceY, 10.0f);
    // Contour entries are the index of each contour's last point, inclusive. With ends 3 and 7 the
    // outside is points 0 to 3 and the hole is points 4 to 7, so point 5 below is the hole's
    // second corner, (400, 200).
    ASSERT_EQ(ring->m_outline.n_contours, 2);
    EXPECT_EQ(ring->m_outline.contours[0], 3);
    EXPECT_EQ(ring->m_outline.contours[1], 7);
    EXPECT_EQ(ring->m_outline.points[5].x, 400);

    const BASE_GLYPH* dome = font->GetGlyph(3);
    ASSERT_EQ(dome->m_outline.n_points, 3);
    EXPECT_EQ(dome->m_outline.tags[1], 0) << "the conic control point";
    // The value lies outside the signed 16-bit range on purpose: cut to 16 bits, -70000 would come
    // back as -70000 + 65536 = -4464.
    EXPECT_EQ(dome->m_outline.points[1].y, -70000) << "signed 32-bit coordinates";

    const BASE_GLYPH* none = font->GetGlyph(0);
    EXPECT_EQ(none->m_outline.n_points, 0);
    // A glyph without points carries a null array, so code that walks an outline has to go by
    // n_points and not by the pointer.
    EXPECT_EQ(none->m_outline.points, nullptr);
    EXPECT_FALSE(Purged());
}

TEST_F(TextRecords, DejaVuOutlinesSurviveTheWriterAndTheReader) {
    // "O" and "g" have holes and conic control points; FreeType is the oracle.
    quelm::test::DejaVuOutlines dejavu;
    // Four characters give five glyphs, because glyph 0 is an extra one in front. So 'A' is
    // expected at index 1, 'O' at 2, 'g' at 3 and '&' at 4.
    const std::u32string characters = U"AOg&";
    const auto font = Font(krtpack::Payload(dejavu.BaseFont(characters, 1).dump()));
    ASSERT_NE(font, nullptr) << m_lines;
    ASSERT_EQ(font->GetGlyphCount(), characters.size() + 1);
    for (size_t i = 0; i < characters.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t index = font->GetCharIndex(static_cast<uint16_t>(characters[i]));
        ASSERT_EQ(index, i + 1);
        const FT_Outline& expected = dejavu.Outline(characters[i]);
        // This copies only the FT_Outline struct; its points, tags and contours still point into
        // the font's arrays, so the font must outlive it. The copy is needed because
        // FT_Outline_Check takes a non-const pointer.
        FT_Outline got = font->GetGlyph(index)->m_outline;
        EXPECT_FLOAT_EQ(font->GetGlyph(index)->m_fAdvanceX, dejavu.AdvanceX());
        // The counts are fatal checks because the loops below index both outlines with them;
        // unequal counts would read past the shorter arrays.
        ASSERT_EQ(got.n_points, expected.n_points);
        ASSERT_EQ(got.n_contours, expected.n_contours);
        EXPECT_EQ(got.flags, expected.flags);
        for (int p = 0; p < got.n_points; ++p) {
            EXPECT_EQ(got.points[p].x, expected.points[p].x) << p;
            EXPECT_EQ(got.points[p].y, expected.points[p].y) << p;
            EXPECT_EQ(got.tags[p], expected.tags[p]) << p;
        }
        for (int c = 0; c < got.n_contours; ++c)
            EXPECT_EQ(got.contours[c], expected.contours[c]);
        // FreeType's own consistency check returns 0 for a valid outline, which covers the
        // relation between contour ends and point count as a whole.
        EXPECT_EQ(FT_Outline_Check(&got), 0);
    }
}

TEST_F(TextRecords, GlyphWithoutPointsIsSixteenBytes) {
    RecordPayload payload;
    // Three metric floats, then no character map entries and one glyph: 12 + 4 + 4 = 20 bytes. The
    // glyph on the next line adds 4 + 4 + 4 + 2 + 2 = 16, so the reader must consume 36 bytes and
    // look for no point, tag or contour data.
    payload.F32(1).F32(0).F32(1).U32(0).U32(1);
    payload.F32(250).F32(0).I32(0).U16(0).U16(0);
    const auto font = Font(payload.bytes());
    ASSERT_NE(font, nullptr) << m_lines;
    EXPECT_EQ(m_consumed, payload.size());
    EXPECT_FLOAT_EQ(font->GetGlyph(0)->m_fAdvanceX, 250.0f);
}

// All six records fail with the same code, but only the oversized points block also purges. Cases
// that must not purge follow the one that does, so the check relies on the purge state starting
// afresh for each read.
TEST_F(TextRecords, LyingFontsFailWithoutReadingPastThePayload) {
    const auto hostile = HostileTextRecords();
    const struct {
        const char* name;
        bool purges;
    } cases[] = {
        {"font_map_count_beyond", false},    {"font_glyph_count_beyond", false},
        {"font_points_block_beyond", true},  {"font_points_block_short", false},
        {"font_tags_block_negative", false}, {"font_negative_point_count", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Font(hostile.at(c.name)), nullptr);
        EXPECT_EQ(m_code, 102u);
        EXPECT_EQ(Purged(), c.purges) << m_lines;
    }
}

// A bad contour end is contained within its glyph: the font still loads, the glyph keeps its
// advance so that text spacing holds, and the outline is emptied with a log line. Contrast this
// with bad counts or block sizes, which fail the whole font.
TEST_F(TextRecords, ContourEndsPastThePointsDropOnlyThatOutline) {
    const auto font = Font(HostileTextRecords().at("font_contour_end_past_points"));
    ASSERT_NE(font, nullptr) << m_lines;
    const BASE_GLYPH* glyph = font->GetGlyph(1);
    EXPECT_FLOAT_EQ(glyph->m_fAdvanceX, 500.0f) << "the advance stays";
    EXPECT_EQ(glyph->m_outline.n_points, 0);
    EXPECT_EQ(glyph->m_outline.n_contours, 0);
    EXPECT_TRUE(Logged("outline is dropped"));
}

TEST_F(TextRecords, FontCutInsideItsFixedFieldsFails) {
    const auto payload = krtpack::Payload(R"({"kind": "BASEFONT", "id": 1,
        "char_map": [[65, 1]], "glyphs": [{"advance": [1, 0]}, {"advance": [2, 0]}]})");
    // The cuts fall at uneven offsets across the record; 11, for example, ends one byte short of
    // the third metric float. Running out of bytes in these places must fail without a purge.
    for (size_t cut : {0u, 11u, 17u, 26u, 30u, 45u, 50u}) {
        SCOPED_TRACE(cut);
        // Guards the test itself: if the writer's layout shrank, a cut equal to the payload size
        // would hand over the whole record, and a larger one would form an iterator past its end.
        ASSERT_LT(cut, payload.size());
        EXPECT_EQ(Font(std::vector<uint8_t>(payload.begin(), payload.begin() + cut)), nullptr);
        EXPECT_FALSE(Purged());
    }
}

// --- Text containers ---------------------------------------------------------------------------

TEST_F(TextRecords, ThirdLayoutKeepsPrintableCharactersAndLineFeeds) {
    const auto payloads = krtpack::Payloads({
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "text": "A\tB\nC"})",
        R"({"kind": "TEXTCONTAINER2", "id": 1, "text": "A\tB\nC"})",
        R"({"kind": "TEXTCONTAINER", "id": 1, "text": "A\tB\nC"})",
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "text": "\u00e9\u20ac\ud83d\ude00!"})",
    });
    const auto third = Container3(payloads[0]);
    ASSERT_NE(third, nullptr) << m_lines;
    // The third layout drops the tab from the wide text but keeps the line feed, while GetText
    // still returns the stored string unfiltered. The two older layouts below keep the tab in the
    // wide text too.
    EXPECT_EQ(third->GetWText(), L"AB\nC");
    EXPECT_EQ(third->GetText(), "A\tB\nC");
    const auto second = Read<KRT_TextContainer>(&KRTObjectLoader::LoadTextContainer2, payloads[1]);
    ASSERT_NE(second, nullptr) << m_lines;
    EXPECT_EQ(second->GetWText(), L"A\tB\nC");
    const auto first = Read<KRT_TextContainer>(&KRTObjectLoader::LoadTextContainer, payloads[2]);
    ASSERT_NE(first, nullptr) << m_lines;
    EXPECT_EQ(first->GetWText(), L"A\tB\nC");
    // This has to stand before the next Container3 call, which replaces m_consumed with its own
    // count.
    EXPECT_EQ(m_consumed, payloads[2].size()) << "nine empty effect references";
    const auto wide = Container3(payloads[3]);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetWText(), std::wstring(L"\u00e9\u20ac\uffff!"))
        << "a four-byte sequence stands for U+FFFF";
}

// With a shadow, one count covers both lists and the first half belongs to the shadow: ids 20, 21,
// 22 go to SHADOW_LIST and 23, 24, 25 to TEXT_LIST. The count must therefore be even; an odd one
// is refused in LyingContainersFail.
TEST_F(TextRecords, ShadowCountSixReadsThreeShadowThenThreeTextCharacters) {
    for (uint32_t id = 20; id < 26; ++id)
        Character(id);
    const auto container = Container3(krtpack::Payload(
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "shadow": true, "text": "ABC",
            "shadow_characters": [[20, 1], [21, 1], [22, 1]],
            "characters": [[23, 1], [24, 1], [25, 1]]})"));
    ASSERT_NE(container, nullptr) << m_lines;
    EXPECT_TRUE(container->HasShadow());
    ASSERT_EQ(container->GetContainerCount(KRT_TextContainer::SHADOW_LIST), 3u);
    ASSERT_EQ(container->GetContainerCount(KRT_TextContainer::TEXT_LIST), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(container->GetContainerAt(KRT_TextContainer::SHADOW_LIST, i)->GetID(), 20 + i);
        EXPECT_EQ(container->GetContainerAt(KRT_TextContainer::TEXT_LIST, i)->GetID(), 23 + i);
    }
}

TEST_F(TextRecords, FirstLayoutSkipsAnEmptyColourReferenceAndReadsTheRest) {
    const auto alpha = Effect(30, TEXT_EFFECT_ALPHA);
    const auto explode = Effect(31, TEXT_EFFECT_EXPLODE);
    const auto container = Read<KRT_TextContainer>(
        &KRTObjectLoader::LoadTextContainer,
        krtpack::Payload(R"({"kind": "TEXTCONTAINER", "id": 1, "text": "A",
            "effects": {"alpha": [30, 5], "color": [0, 0], "arrange": [0, 7],
                        "explode": [31, 5]}})"));
    ASSERT_NE(container, nullptr) << m_lines;
    // Compares pointers, so the container must hold the very object placed under id 30 and not a
    // copy.
    EXPECT_EQ(container->GetTextFxAlpha(), alpha);
    EXPECT_EQ(container->GetTextFxColor(), nullptr);
    EXPECT_EQ(container->GetTextFxArrange(), nullptr) << "an id of 0 names nothing";
    // Finding explode shows that the empty references neither end the reading nor fail the record.
    EXPECT_EQ(container->GetTextFxExplode(), explode);
}

// The first layout has one named slot per effect kind, so an explode effect in the alpha slot is
// an error. The effect lists of the later test behave differently: there the object's own token
// picks the slot.
TEST_F(TextRecords, FirstLayoutEffectOfAnotherSlotsKindFailsTheRecord) {
    Effect(31, TEXT_EFFECT_EXPLODE);
    const auto container = Read<KRT_TextContainer>(
        &KRTObjectLoader::LoadTextContainer,
        krtpack::Payload(R"({"kind": "TEXTCONTAINER", "id": 1, "text": "A",
                             "effects": {"alpha": [31, 5]}})"));
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(m_code, 112u);
}

TEST_F(TextRecords, LyingContainersFail) {
    Character(20);
    // A real object of the wrong type under id 21. It exists, so the failure is 112 and not the
    // 111 that the absent id 99 gives.
    Object(21, std::make_shared<KRT_GeometryFGL>());
    const auto hostile = HostileTextRecords();
    const auto payloads = krtpack::Payloads({
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "characters": [[21, 1]]})",
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "characters": [[20, 1], [99, 1]]})",
    });
    const struct {
        std::vector<uint8_t> payload;
        const char* what;
        bool purges;
        unsigned int code;
    } cases[] = {
        {hostile.at("container_text_beyond"), "text past the payload", true, 102},
        {hostile.at("container_text_negative"), "negative text length", false, 102},
        {hostile.at("container_odd_shadow_count"), "odd count with a shadow", false, 102},
        {hostile.at("container_negative_count"), "negative count", false, 102},
        {hostile.at("container_count_beyond"), "count past the payload", false, 102},
        {hostile.at("container_effect_count_beyond"), "effects past the payload", false, 102},
        {payloads[0], "a geometry as a character", false, 112},
        {payloads[1], "a character that is nowhere", false, 111},
    };
    // In the case with id 99 the first character, 20, is valid, so a container that has already
    // resolved some characters is still dropped as a whole. Only the text length that runs past
    // the payload purges.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Container3(c.payload), nullptr);
        EXPECT_EQ(m_code, c.code) << m_lines;
        EXPECT_EQ(Purged(), c.purges) << m_lines;
    }
}

TEST_F(TextRecords, BadUtf8IsFilteredNotFatal) {
    const auto container = Container3(HostileTextRecords().at("container_bad_utf8"));
    ASSERT_NE(container, nullptr) << m_lines;
    // A; c3 e2 decoded as a two-byte sequence; the stray 82 and 80 skipped; B; f0 cut short.
    EXPECT_EQ(container->GetWText(), std::wstring(L"A\u00e2B"));
}

// --- Texts -------------------------------------------------------------------------------------

TEST_F(TextRecords, TextRoundTripWithShadowAndSharedFont) {
    const auto font = Object(5, std::make_shared<KRT_BaseFont>());
    const auto font2 = Object(6, std::make_shared<KRT_BaseFont>());
    const auto text = Read<KRT_Text>(&KRTObjectLoader::LoadText, krtpack::Payload(
        R"({"kind": "TEXT", "id": 1, "text": "Hi\n", "char_spacing": 1.5,
            "line_height": 40, "word_spacing": 2, "h_align": 3, "v_align": 4, "further": 9,
            "shadow": true, "shadow_angle": 45, "shadow_distance": 3, "shadow_depth": -1,
            "styles": [[5, 1], [6, 0]], "word_wrap": true, "wrap_width": 100,
            "wrap_height": 50})"));
    ASSERT_NE(text, nullptr) << m_lines;
    // The first layout is turned into the current class on loading, so its token is the newer one
    // and not TEXT.
    EXPECT_EQ(text->GetObjectToken(), KRTTOKEN_TEXT2);
    EXPECT_EQ(text->GetWText(), L"Hi") << "one trailing line feed is dropped";
    EXPECT_EQ(text->GetOwnWText(), L"Hi");
    EXPECT_FLOAT_EQ(text->GetCharSpacing(), 1.5f);
    EXPECT_FLOAT_EQ(text->GetLineHeight(), 40.0f);
    EXPECT_FLOAT_EQ(text->GetWordSpacing(), 2.0f);
    EXPECT_EQ(text->GetHorizontalAlignment(), 3u);
    EXPECT_EQ(text->GetVerticalAlignment(), 4u);
    EXPECT_EQ(text->GetFurtherSetting(), 9u);
    EXPECT_TRUE(text->HasShadow());
    EXPECT_FLOAT_EQ(text->GetShadowAngle(), 45.0f);
    EXPECT_FLOAT_EQ(text->GetShadowDistance(), 3.0f);
    EXPECT_FLOAT_EQ(text->GetShadowDepth(), -1.0f);
    EXPECT_FLOAT_EQ(text->GetShadowAlpha(), 0.0f) << "the first layout has no shadow alpha";
    EXPECT_TRUE(text->GetWordWrap());
    EXPECT_FLOAT_EQ(text->GetWrapWidth(), 100.0f);
    EXPECT_FLOAT_EQ(text->GetWrapHeight(), 50.0f);
    // Both styles are checked before their use below. The first stored style is the text's and the
    // second the shadow's, each an id and a render kind.
    ASSERT_NE(text->GetTextStyle(KRT_Text::TEXT_STYLE), nullptr);
    ASSERT_NE(text->GetTextStyle(KRT_Text::SHADOW_STYLE), nullptr);
    EXPECT_EQ(text->GetTextStyle(KRT_Text::TEXT_STYLE)->GetBaseFont(), font);
    EXPECT_EQ(text->GetTextStyle(KRT_Text::TEXT_STYLE)->GetRenderKind(), 1);
    EXPECT_EQ(text->GetTextStyle(KRT_Text::SHADOW_STYLE)->GetBaseFont(), font2);
    EXPECT_EQ(text->GetTextStyle(KRT_Text::SHADOW_STYLE)->GetRenderKind(), 0);
    EXPECT_TRUE(text->GetNeedToRebuildGlyphs());
    // In stored order: the text length (4), three UTF-16 units (6), six 4-byte spacing, alignment
    // and further values (24), the shadow flag (1), three shadow floats (12), two styles of 8
    // bytes (16), then the wrap flag with width and height (9). The sum is 72 bytes, and it
    // includes the line feed that the text itself drops.
    EXPECT_EQ(m_consumed, 4 + 6 + 24 + 1 + 12 + 16 + 9);

    // A second text on the same font leaves its own line height there.
    EXPECT_FLOAT_EQ(font->GetTextureCellSize(), 40.0f);
    // Loading a text writes its line height into the font it refers to. The font is shared, so the
    // cell size is that of the text loaded last: 40 after the first and 12 after this one.
    ASSERT_NE(Text2(krtpack::Payload(
                  R"({"kind": "KRTTOKEN_TEXT2", "id": 2, "line_height": 12, "styles": [[5, 0]]})")),
              nullptr);
    EXPECT_FLOAT_EQ(font->GetTextureCellSize(), 12.0f);
}

TEST_F(TextRecords, Text2ShadowHasSevenFurtherValuesAndAnEffectList) {
    Object(5, std::make_shared<KRT_BaseFont>());
    const auto size = Effect(32, TEXT_EFFECT_SIZE);
    const auto text = Text2(krtpack::Payload(
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "text": "\ud83d\ude00x", "shadow": true,
            "shadow_angle": 10, "shadow_color": [0.5, 0.25, 1], "shadow_alpha": 0.75,
            "shadow_material": true, "styles": [[5, 0], [5, 1]], "effects": [32]})"));
    ASSERT_NE(text, nullptr) << m_lines;
    // The pair d83d de00 combines to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. Text containers
    // differ: they store UTF-8 and turn the same character into U+FFFF.
    EXPECT_EQ(text->GetWText(), std::wstring(L"\U0001F600x")) << "a surrogate pair is one character";
    EXPECT_FLOAT_EQ(text->GetShadowAngle(), 10.0f);
    // The three components differ from one another, so a swapped order would show.
    EXPECT_FLOAT_EQ(text->GetShadowColor().x, 0.5f);
    EXPECT_FLOAT_EQ(text->GetShadowColor().y, 0.25f);
    EXPECT_FLOAT_EQ(text->GetShadowColor().z, 1.0f);
    EXPECT_FLOAT_EQ(text->GetShadowAlpha(), 0.75f);
    EXPECT_TRUE(text->GetShadowUseMaterial());
    EXPECT_EQ(text->GetTextFxSize(), size);
}

TEST_F(TextRecords, TextWithoutShadowReadsOneStyle) {
    const auto font = Object(5, std::make_shared<KRT_BaseFont>());
    const auto payload = krtpack::Payload(
        R"({"kind": "TEXT", "id": 1, "text": "A", "styles": [[5, 0]], "wrap_height": 7})");
    const auto text = Read<KRT_Text>(&KRTObjectLoader::LoadText, payload);
    ASSERT_NE(text, nullptr) << m_lines;
    EXPECT_EQ(text->GetTextStyle(KRT_Text::SHADOW_STYLE), nullptr);
    // The wrap height comes at the end of the record. A reader that took a second style without
    // the shadow flag would misread it or run out of bytes.
    EXPECT_FLOAT_EQ(text->GetWrapHeight(), 7.0f);
    EXPECT_EQ(m_consumed, payload.size());
}

TEST_F(TextRecords, LyingTextsAreDropped) {
    Object(2, std::make_shared<KRT_BaseFont>()); // the font of the writer's lying texts
    Object(5, std::make_shared<KRT_BaseFont>());
    // Id 6 exists but is a container, which gives 112 when a style names it as its font. Id 0
    // gives 111 because a style needs a font, unlike an effect reference, where 0 simply leaves
    // the slot empty.
    Character(6);
    const auto hostile = HostileTextRecords();
    const auto payloads = krtpack::Payloads({
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "styles": [[99, 0]]})",
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "styles": [[6, 0]]})",
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "styles": [[0, 0]]})",
    });
    const struct {
        std::vector<uint8_t> payload;
        const char* what;
        unsigned int code;
    } cases[] = {
        {hostile.at("text_beyond"), "text past the payload", 102},
        {hostile.at("text_odd_utf16"), "half a UTF-16 unit", 102},
        {hostile.at("text_unpaired_surrogate"), "an unpaired surrogate", 102},
        {hostile.at("text_effect_count_negative"), "negative effect count", 102},
        {payloads[0], "a font that is nowhere", 111},
        {payloads[1], "a container as the font", 112},
        {payloads[2], "font id 0", 111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Text2(c.payload), nullptr);
        EXPECT_EQ(m_code, c.code) << m_lines;
        // Unlike a container, a text whose length runs past the payload fails without a purge.
        EXPECT_FALSE(Purged()) << m_lines;
    }
}

TEST_F(TextRecords, TextCutInsideItsFixedFieldsFails) {
    Object(5, std::make_shared<KRT_BaseFont>());
    const auto payload = krtpack::Payload(
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "text": "AB", "shadow": true,
            "styles": [[5, 0], [5, 0]]})");
    // Shows first that the uncut record loads, so each failure below is due to the cut and not to
    // the record.
    ASSERT_NE(Text2(payload), nullptr) << m_lines;
    // Steps of 3 do not line up with 4-byte fields, so the cuts 3, 6, 9 and so on end at changing
    // positions inside them, as well as between them.
    for (size_t cut = 0; cut < payload.size(); cut += 3) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Text2(std::vector<uint8_t>(payload.begin(), payload.begin() + cut)), nullptr);
    }
}

// --- Effect lists --------------------------------------------------------------------------------

TEST_F(TextRecords, EffectListFillsSlotsSkipsOtherKindsAndMissingIds) {
    const auto first = Effect(30, TEXT_EFFECT_ALPHA);
    const auto second = Effect(31, TEXT_EFFECT_ALPHA);
    const auto explode = Effect(32, TEXT_EFFECT_EXPLODE);
    Object(33, std::make_shared<KRT_Image>());
    KRT_TextContainer text;
    RecordPayload list;
    // Five ids, taken in order: 30 fills the alpha slot, 33 is an image and is passed over, 99
    // names nothing and is logged, 32 fills explode, and 31 replaces 30. None of this fails the
    // list; only an unreadable count or id does.
    list.I32(5).U32(30).U32(33).U32(99).U32(32).U32(31);
    EXPECT_TRUE(EffectList(list, text)) << m_lines;
    EXPECT_EQ(text.GetTextFxAlpha(), second) << "a later effect of a kind replaces the first";
    EXPECT_EQ(text.GetTextFxExplode(), explode);
    EXPECT_TRUE(Logged("not found")) << "the missing id is logged";

    KRT_TextContainer empty;
    RecordPayload none;
    none.I32(0);
    EXPECT_TRUE(EffectList(none, empty));
    EXPECT_EQ(empty.GetTextFxAlpha(), nullptr);
}

TEST_F(TextRecords, EffectListThatCannotBeReadFails) {
    KRT_TextContainer text;
    // Three ways to fail: a negative count, a count of 2 with only one id behind it, and two bytes
    // where the 4-byte count should be.
    for (const RecordPayload& list :
         {RecordPayload().I32(-1), RecordPayload().I32(2).U32(30), RecordPayload().U16(1)}) {
        EXPECT_FALSE(EffectList(list, text));
        EXPECT_EQ(m_code, 102u);
    }
}

// --- Dispatch ------------------------------------------------------------------------------------

TEST_F(TextRecords, LoaderDispatchesEachTextKind) {
    Object(5, std::make_shared<KRT_BaseFont>());
    const auto payloads = krtpack::Payloads({
        R"({"kind": "BASEFONT", "id": 1})",
        R"({"kind": "TEXTCONTAINER", "id": 1, "text": "A"})",
        R"({"kind": "TEXTCONTAINER2", "id": 1, "text": "A"})",
        R"({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "text": "A"})",
        R"({"kind": "TEXT", "id": 1, "text": "A", "styles": [[5, 0]]})",
        R"({"kind": "KRTTOKEN_TEXT2", "id": 1, "text": "A", "styles": [[5, 0]]})",
    });
    // Each pair is the stored kind and the token the object must report. Older layouts load into
    // the current classes, so TEXTCONTAINER and TEXTCONTAINER2 both report
    // KRTTOKEN_TEXTCONTAINER3, and TEXT reports KRTTOKEN_TEXT2. The order must match the payloads
    // above, since one index walks both.
    const std::pair<KRT_TOKEN, KRT_TOKEN> kinds[] = {
        {BASEFONT, BASEFONT},
        {TEXTCONTAINER, KRTTOKEN_TEXTCONTAINER3},
        {TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3},
        {KRTTOKEN_TEXTCONTAINER3, KRTTOKEN_TEXTCONTAINER3},
        {TEXT, KRTTOKEN_TEXT2},
        {KRTTOKEN_TEXT2, KRTTOKEN_TEXT2},
    };
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(i);
        const auto object = Run([&] {
            return m_loader.LoadObjectFromBinary(kinds[i].first, 0x77, uint32_t(payloads[i].size()),
                                                 payloads[i].data());
        });
        ASSERT_NE(object, nullptr) << m_lines;
        EXPECT_EQ(object->GetObjectToken(), kinds[i].second);
        // The hash passed to LoadObjectFromBinary must reach the object whichever reader built it.
        EXPECT_EQ(object->GetHash(), 0x77u);
    }
}

} // namespace

} // namespace KRTObjectLoaderTexts_test
