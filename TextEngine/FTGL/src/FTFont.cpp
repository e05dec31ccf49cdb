/*
 * Makes glyphs on demand and reads advances straight from the base font. PrepareGlyphs sends each
 * character through CheckGlyph, which looks in the glyph list, maps the code to a glyph index, has
 * MakeGlyph of the concrete font build the glyph and then stores it. A face error at construction
 * leaves no glyph list, so CheckGlyph then fails for every code.
 */
#include "FTFont.h"

#include "KRTError.h"
#include "text/KRT_BaseFont.h"

namespace {

void LogUnmappedCode(uint32_t characterCode) {
    if (KRTError* log = KRTError::getSingletonPtr())
        log->SubmitLog(1, L"FTFont", L"Cannot create geometry from character code 0x%X",
                       characterCode);
}

void LogDroppedGlyph(uint32_t characterCode, unsigned int glyphIndex, const wchar_t* reason) {
    if (KRTError* log = KRTError::getSingletonPtr())
        log->SubmitLog(600, L"FTFont", L"Glyph %u of character code 0x%X dropped: %s",
                       glyphIndex, characterCode, reason);
}

} // namespace

FTFont::FTFont(std::shared_ptr<KRT_BaseFont> baseFont) : m_face(std::move(baseFont)) {
    m_error = m_face.Error();
    if (m_error == 0)
        m_glyphList = std::make_unique<FTGlyphContainer>(&m_face);
}

FTFont::~FTFont() = default;

bool FTFont::FaceSize(unsigned int, unsigned int) {
    return false;
}

void FTFont::Depth(float) {}

bool FTFont::PrepareGlyphs(const std::wstring& text) {
    bool allMade = true;
    // CheckGlyph stands left of the && so that characters after a failed one are still made.
    for (const wchar_t c : text)
        allMade = CheckGlyph(static_cast<uint32_t>(c)) && allMade;
    return allMade;
}

bool FTFont::CheckGlyph(uint32_t characterCode) {
    if (!m_glyphList)
        return false;
    if (m_glyphList->Glyph(characterCode))
        return true;
    // The glyph list cannot hold codes above 16 bits, so such a code counts as unmapped
    // rather than as the character its low 16 bits name.
    const unsigned int glyphIndex =
        characterCode > FTCharToGlyphIndexMap::kMaxCode
            ? 0
            : GetBaseFont()->GetCharIndex(static_cast<uint16_t>(characterCode));
    // Index 0 means no glyph. The code counts as handled, so one unmapped character does not fail
    // the whole text; nothing is stored, so it is logged again at the next check.
    if (glyphIndex == 0) {
        LogUnmappedCode(characterCode);
        return true;
    }
    std::unique_ptr<FTGlyph> glyph = MakeGlyph(glyphIndex);
    if (!glyph) {
        // An error already set is kept; kGlyphNotMade covers a null glyph that came without one,
        // such as when no atlas page could be made.
        if (m_error == 0)
            m_error = kGlyphNotMade;
        return false;
    }
    // Kept, so that it is neither made nor logged again.
    if (const wchar_t* reason = glyph->DropReason())
        LogDroppedGlyph(characterCode, glyphIndex, reason);
    m_glyphList->Add(std::move(glyph), characterCode);
    return true;
}

const BASE_GLYPH* FTFont::GlyphOfCode(uint32_t characterCode) const {
    const std::shared_ptr<KRT_BaseFont>& baseFont = GetBaseFont();
    if (!baseFont)
        return nullptr;
    return baseFont->GetGlyph(baseFont->GetCharIndex(static_cast<uint16_t>(characterCode)));
}

float FTFont::CharAdvanceX(uint32_t characterCode) const {
    const BASE_GLYPH* glyph = GlyphOfCode(characterCode);
    return glyph ? glyph->m_fAdvanceX : 0.0f;
}

float FTFont::CharAdvanceY(uint32_t characterCode) const {
    const BASE_GLYPH* glyph = GlyphOfCode(characterCode);
    return glyph ? glyph->m_fAdvanceY : 0.0f;
}
