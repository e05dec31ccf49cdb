#include "text/KRT_Text.h"

#include "scene/KRT_IVisitor.h"

#include <string_view>

KRT_Text::KRT_Text() : KRT_Drawable(DRAWABLE_TEXT) {}

void KRT_Text::Accept(KRT_IVisitor& visitor) {
    visitor.VisitText(SharedAs<KRT_Text>());
}

void KRT_Text::SetWText(const std::wstring& text) {
    std::wstring_view wanted = text;
    if (!wanted.empty() && wanted.back() == L'\n')
        wanted.remove_suffix(1);
    if (wanted == m_wsText)
        return;
    m_wsText.assign(wanted);
    m_bNeedToRebuildGlyphs = true;
}
