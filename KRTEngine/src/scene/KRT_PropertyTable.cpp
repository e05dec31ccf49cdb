/*
 * Answers which value type and how many components a property code has on a given object kind.
 * GetPropertyField walks kRows and returns the field of the first row whose code range covers the
 * code and whose TokenSet holds the kind. A code counts just for the kinds its row lists: 2 is
 * known on SPOTLIGHT_F but not on LOCALLIGHT_F. The table is constant data, so lookups share no
 * changing state.
 */
#include "scene/KRT_PropertyTable.h"

#include <initializer_list>

namespace {

using enum KRT_ValueKind;

// A set of kinds as a bit mask over the 96 kinds.
class TokenSet {
public:
    // Token t sets bit t % 64 of word t / 64, so 70 lands in word 1, bit 6. For kRows this runs at
    // compile time, where a token past the two words stops the build.
    constexpr TokenSet(std::initializer_list<KRT_TOKEN> tokens) {
        for (KRT_TOKEN t : tokens)
            m_bits[t / 64] |= uint64_t{1} << (t % 64);
    }
    // The bound is tested first, so a token outside the kinds reads nothing beyond m_bits and
    // counts as absent.
    constexpr bool Has(KRT_TOKEN t) const {
        return t < KRT_TOKEN_COUNT && (m_bits[t / 64] >> (t % 64)) & 1;
    }

private:
    uint64_t m_bits[2] = {0, 0};
};

struct Row {
    TokenSet tokens;
    // Both ends belong to the range; a row for a single code repeats it.
    uint32_t firstCode;
    uint32_t lastCode;
    KRT_PropertyField field;
};

// Every text effect but the arrange effect answers the base parameters.
#define KRT_BASE_TEXT_EFFECTS                                                                      \
    TEXT_EFFECT_ALPHA, TEXT_EFFECT_SCALE, TEXT_EFFECT_ROTATE, TEXT_EFFECT_JITTERALPHA,             \
        TEXT_EFFECT_JITTERPOS, TEXT_EFFECT_JITTERSCALE, TEXT_EFFECT_COLOR, TEXT_EFFECT_EXPLODE,    \
        TEXT_EFFECT_SLIDE, TEXT_EFFECT_SIZE

// No kind has two rows covering the same code, so row order does not change an answer. A new row
// that overlaps an earlier one for the same kind would be hidden by it.
constexpr Row kRows[] = {
    {{TRANSFORMATION_FGL}, 1, 4, {Float, 3}},
    {{TRANSFORMATION_FGL}, 49, 49, {Float, 2}},

    {{CAMERA_FGL}, 1, 1, {Float, 3}},
    {{CAMERA_FGL}, 7, 7, {Float, 3}},
    {{CAMERA_FGL}, 8, 11, {Float, 1}},

    {{INFINITELIGHT_F, LOCALLIGHT_F, SPOTLIGHT_F}, 1, 1, {Float, 3}},
    {{INFINITELIGHT_F, SPOTLIGHT_F}, 2, 2, {Float, 3}},
    {{SPOTLIGHT_F}, 16, 17, {Float, 1}},
    {{LIGHT, INFINITELIGHT_F, LOCALLIGHT_F, SPOTLIGHT_F}, 18, 18, {Bool, 1}},

    {{COLOR_F, MATERIAL_F}, 6, 6, {Float, 1}},
    {{COLOR_F, MATERIAL_F}, 12, 12, {Float, 3}},
    {{MATERIAL_F}, 13, 15, {Float, 3}},

    {{ALPHAFUNC, CONTAINER_START, DVE_CONTAINER}, 6, 6, {Float, 1}},
    {{CONTAINER_START, DVE_CONTAINER, ACTIVEFUNC}, 18, 18, {Bool, 1}},
    {{DVE_CONTAINER}, 23, 24, {Float, 1}},
    {{DVE_CONTAINER}, 37, 37, {Int32, 1}},
    {{DVE_CONTAINER}, 42, 43, {Float, 1}},
    {{DVE_CONTAINER}, 44, 44, {Int32, 1}},
    {{DVE_CONTAINER}, 45, 48, {Float, 1}},

    {{TEXTURE_F}, 20, 21, {Float, 1}},
    {{TEXTURE_F}, 23, 24, {Float, 1}},
    {{TEXTURE_F}, 26, 30, {Float, 1}},
    {{TEXTURE_F}, 32, 32, {Float, 1}},
    {{TEXTURE_F}, 104, 105, {UInt16, 1}},

    {{ACTIVE_CAMERA_INDEX_FUNC, SCENE}, 33, 33, {UInt32, 1}},
    {{VDOCLIP, AUDIOCLIP, EXTERNALVDO}, 37, 37, {Int32, 1}},

    {{KRT_BASE_TEXT_EFFECTS}, 64, 66, {Word32, 1}},
    {{KRT_BASE_TEXT_EFFECTS}, 146, 148, {Word32, 1}},
    {{TEXT_EFFECT_ALPHA, TEXT_EFFECT_COLOR, TEXT_EFFECT_ROTATE, TEXT_EFFECT_JITTERALPHA,
      TEXT_EFFECT_SCALE, TEXT_EFFECT_JITTERSCALE},
     67,
     68,
     {Word32, 1}},
    {{TEXT_EFFECT_JITTERALPHA, TEXT_EFFECT_JITTERPOS, TEXT_EFFECT_JITTERSCALE},
     69,
     69,
     {Word32, 1}},
    {{TEXT_EFFECT_JITTERPOS, TEXT_EFFECT_JITTERSCALE}, 70, 72, {Word32, 1}},
    {{TEXT_EFFECT_SCALE, TEXT_EFFECT_JITTERSCALE}, 73, 78, {Word32, 1}},
    {{TEXT_EFFECT_JITTERPOS}, 79, 81, {Word32, 1}},
    {{TEXT_EFFECT_JITTERPOS}, 145, 145, {Word32, 1}},
    {{TEXT_EFFECT_ARRANGE}, 82, 90, {Word32, 1}},
    {{TEXT_EFFECT_EXPLODE}, 91, 98, {Word32, 1}},
    {{TEXT_EFFECT_SLIDE}, 99, 101, {Word32, 1}},
    {{TEXT_EFFECT_SIZE}, 102, 103, {Word32, 1}},

    {{PARTICLE}, 106, 106, {Int32, 1}},
    {{PARTICLE}, 107, 140, {Float, 1}},

    {{KRTTOKEN_TEXT2}, 141, 144, {Float, 1}},
};

#undef KRT_BASE_TEXT_EFFECTS

} // namespace

// Gives nullopt when the kind lacks the code: TEXTURE_F with 27 meets the row 26 to 30 and yields
// one float, while 31 matches no row.
std::optional<KRT_PropertyField> GetPropertyField(KRT_TOKEN token, uint32_t code) {
    for (const Row& row : kRows) {
        if (code >= row.firstCode && code <= row.lastCode && row.tokens.Has(token))
            return row.field;
    }
    return std::nullopt;
}
