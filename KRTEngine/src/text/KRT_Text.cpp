/*
 * Keeps a text's string twice: its own copy, cut to the length that can be built, and the one in
 * KRT_TextContainer, which the effects see. SetWText sets both and asks for a rebuild; the font
 * pool then builds from the own copy and reports through SetBuiltCharacters how much of it to
 * show.
 */
#include "text/KRT_Text.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "scene/KRT_IVisitor.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_TextStyle.h"

#include <algorithm>
#include <string_view>

KRT_Text::KRT_Text() = default;

KRT_Text::~KRT_Text() {
    ClearAllContainerList();
}

void KRT_Text::Accept(KRT_IVisitor& visitor) {
    visitor.VisitText(SharedAs<KRT_Text>());
}

void KRT_Text::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    // Each known code yields a value together with the flag that marks it as changed; an unknown
    // code sets both pointers to null.
    switch (code) {
    case 141:
        value = &m_fShadowAngle;
        break;
    case 142:
        value = &m_fShadowDistance;
        break;
    case 143:
        value = &m_fShadowDepth;
        break;
    case 144:
        value = &m_fCharSpacing;
        break;
    default:
        value = nullptr;
        changed = nullptr;
        return;
    }
    changed = &m_bNeedToRebuildTextProp;
}

void KRT_Text::SetWText(const std::wstring& text) {
    std::wstring_view wanted = text;
    // Only one line end is dropped: two at the end leave one.
    if (!wanted.empty() && wanted.back() == L'\n')
        wanted.remove_suffix(1);
    // Characters past those a text builds are never shown, nor walked by the effects.
    const size_t length = wanted.size();
    wanted = wanted.substr(0, KRT_FontPool::MAX_TEXT_CHARACTERS);
    // Compared after trimming and cutting, so a text that differs only past the limit causes no
    // rebuild.
    if (wanted == m_wsOwnText)
        return;
    if (length > wanted.size())
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(600, L"FontPool",
                             L"A text of %llu characters is kept up to its first %u",
                             static_cast<unsigned long long>(length),
                             static_cast<unsigned>(KRT_FontPool::MAX_TEXT_CHARACTERS));
    m_wsOwnText = std::wstring(wanted);
    // Until the characters are built again, the effects see the whole string.
    KRT_TextContainer::SetWText(m_wsOwnText);
    m_bNeedToRebuildGlyphs.store(true);
}

void KRT_Text::SetBuiltCharacters(size_t count) {
    // Cut from the own string, so the count can rise again: with "hello", 3 shows "hel" and a
    // later 5 shows "hello".
    const size_t shown = std::min(count, m_wsOwnText.size());
    if (GetWText().size() != shown)
        KRT_TextContainer::SetWText(m_wsOwnText.substr(0, shown));
}

void KRT_Text::SetTextStyle(unsigned int which, std::shared_ptr<KRT_TextStyle> style) {
    KRT_ASSERT(which < m_styles.size());
    m_styles[which] = std::move(style);
}

std::shared_ptr<KRT_TextStyle> KRT_Text::GetTextStyle(unsigned int which) const {
    KRT_ASSERT(which < m_styles.size());
    return m_styles[which];
}

KRT_Clock* KRT_Text::GetClockFormatAt(size_t i) const {
    // An index past the end gives null.
    return i < m_clockFormats.size() ? m_clockFormats[i] : nullptr;
}
