/*
 * Turns record kinds into names and maps thirteen of them to the kinds used for links. Both
 * functions accept any 32-bit value: one outside the name table gets a made-up name holding its
 * number, and one without a link partner is only cast to KRT_TOKEN. They read constant tables and
 * keep no state between calls.
 */
#include "import/KRT_Token.h"

#include <algorithm>
#include <array>
#include <utility>

// Indexed by token value, so a name's position must equal its KRT_TOKEN value: a name inserted
// midway would shift every later one. Too many names fail to compile, but too few leave empty
// strings at the end.
const std::wstring KrtTokenString[KRT_TOKEN_COUNT] = {
    L"SCENE",
    L"SCENETREE_START",
    L"CAMERA_FGL",
    L"INFINITELIGHT_F",
    L"LOCALLIGHT_F",
    L"SPOTLIGHT_F",
    L"MATERIAL_F",
    L"COLOR_F",
    L"TRANSFORMATION_FGL",
    L"TEXTURE_F",
    L"EXPERT",
    L"IMAGE",
    L"VDOIMAGE",
    L"GEOMETRY_FGL",
    L"GEOMETRY2D_FGL",
    L"BOOLCHANNEL",
    L"FLOATCHANNEL",
    L"INTCHANNEL",
    L"UNSIGNEDINTCHANNEL",
    L"INTCHANNELNOINTERPOLATION",
    L"CLIPCHANNEL",
    L"COMMANDCHANNEL",
    L"GEOMCHANNEL",
    L"LOOKAT",
    L"WINDOWMASK_F",
    L"CLIPPER_F",
    L"VDOCLIP",
    L"AUDIOCLIP",
    L"EXTERNALVDO",
    L"DVE_CONTAINER",
    L"ARCHIVE",
    L"PARTICLE",
    L"CONTAINER",
    L"TEXTCONTAINER",
    L"DIRECTOR_F",
    L"TEXT_EFFECT_ALPHA",
    L"TEXT_EFFECT_SCALE",
    L"TEXT_EFFECT_ROTATE",
    L"TEXT_EFFECT_JITTERALPHA",
    L"TEXT_EFFECT_JITTERPOS",
    L"TEXT_EFFECT_JITTERSCALE",
    L"TEXT_EFFECT_COLOR",
    L"TEXT_EFFECT_ARRANGE",
    L"TEXT_EFFECT_EXPLODE",
    L"ACTIONCHANNEL",
    L"ALPHAFUNC",
    L"MASKFUNC",
    L"CLIPPERVALUEFUNC",
    L"ZSORTOFFFUNC",
    L"ACTIVEFUNC",
    L"CHARADVANCEFUNC",
    L"CHILD_CONTAINER",
    L"NEXT_CONTAINER",
    L"MASKINVERTFUNC",
    L"BGIMAGE",
    L"FGIMAGE",
    L"BGCOLOR",
    L"LIGHT",
    L"ACTIVE_CAMERA_INDEX_FUNC",
    L"ROOT_CONTAINER",
    L"CONTAINER_START",
    L"CONTAINER_END",
    L"SCENETREE_END",
    L"CHARACTER_CONTAINER",
    L"NONE",
    L"CAMERA",
    L"INFINITELIGHT",
    L"LOCALLIGHT",
    L"SPOTLIGHT",
    L"MATERIAL",
    L"COLOR",
    L"TRANSFORMATION",
    L"TEXTURE",
    L"GEOMETRY",
    L"GEOMETRY2D",
    L"WINDOWMASK",
    L"CLIPPER",
    L"DIRECTOR",
    L"GEOMETRY_FGL_HALF",
    L"GEOMETRY2D_FGL_HALF",
    L"TEXT_EFFECT_SLIDE",
    L"TEXT_EFFECT_SIZE",
    L"TEXTCONTAINER2",
    L"DIRECTOR_F2",
    L"INTERACTIVE_FUNCTION",
    L"DRAWABLE",
    L"TEXT",
    L"BASEFONT",
    L"CONTROLBASE",
    L"CONTROLTEXT",
    L"KRTTOKEN_CHARNODE",
    L"KRTTOKEN_TEXTCONTAINER3",
    L"KRTTOKEN_TEXT2",
    L"CONTROLIMAGE",
    L"DIRECTOR_F3",
    L"MEDIACHANNEL",
};

// Returned by value: one shared text for unknown kinds would race between threads.
std::wstring GetTokenString(uint32_t token) {
    // KRT_TOKEN_COUNT itself is already out of range and gives "Unknown_" followed by its number.
    if (token < KRT_TOKEN_COUNT)
        return KrtTokenString[token];
    return L"Unknown_" + std::to_wstring(token);
}

namespace {

// Searched by the first of each pair, which occurs once in the table, so the order of the pairs
// does not matter. DIRECTOR_F2 and DIRECTOR_F3 are not listed and keep their own kind.
constexpr std::array<std::pair<KRT_TOKEN, KRT_TOKEN>, 13> kLinkTokens = {{
    {CAMERA_FGL, CAMERA},
    {INFINITELIGHT_F, INFINITELIGHT},
    {LOCALLIGHT_F, LOCALLIGHT},
    {SPOTLIGHT_F, SPOTLIGHT},
    {MATERIAL_F, MATERIAL},
    {COLOR_F, COLOR},
    {TRANSFORMATION_FGL, TRANSFORMATION},
    {TEXTURE_F, TEXTURE},
    {GEOMETRY_FGL, GEOMETRY},
    {GEOMETRY2D_FGL, GEOMETRY2D},
    {WINDOWMASK_F, WINDOWMASK},
    {CLIPPER_F, CLIPPER},
    {DIRECTOR_F, DIRECTOR},
}};

} // namespace

// CAMERA_FGL gives CAMERA, while CAMERA stands only on the right of a pair and comes back
// unchanged, so converting twice gives the same as converting once.
KRT_TOKEN ConvertCompatibleLinkToken(uint32_t kind) {
    const auto link = std::find_if(kLinkTokens.begin(), kLinkTokens.end(),
                                   [kind](const auto& entry) { return entry.first == kind; });
    // Kinds are 16-bit in every file; a wider value is no kind and passes through cut.
    return link != kLinkTokens.end() ? link->second : static_cast<KRT_TOKEN>(kind);
}
