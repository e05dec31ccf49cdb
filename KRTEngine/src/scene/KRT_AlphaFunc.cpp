/*
 * Sends a visitor to VisitAlphaFunc and offers the m_fAlpha value to BindField under target code
 * 6.
 */
#include "scene/KRT_AlphaFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_AlphaFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitAlphaFunc(SharedAs<KRT_AlphaFunc>());
}

void KRT_AlphaFunc::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    constexpr TARGET kAlpha = 6;
    BindField(code, kAlpha, m_fAlpha, value, changed);
}
