#include "text/KRT_Text.h"

#include "KRTAssert.h"
#include "scene/KRT_IVisitor.h"
#include "text/KRT_TextStyle.h"

#include <string_view>

KRT_Text::KRT_Text() = default;

KRT_Text::~KRT_Text() {
    ClearAllContainerList();
}

void KRT_Text::Accept(KRT_IVisitor& visitor) {
    visitor.VisitText(SharedAs<KRT_Text>());
}

void KRT_Text::GetDataPointer(TARGET code, void*& value, bool*& changed) {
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
    if (!wanted.empty() && wanted.back() == L'\n')
        wanted.remove_suffix(1);
    if (wanted == GetWText())
        return;
    const std::wstring result(wanted);
    KRT_TextContainer::SetWText(result);
    m_wsOwnText = result;
    m_bNeedToRebuildGlyphs.store(true);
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
    return i < m_clockFormats.size() ? m_clockFormats[i] : nullptr;
}
