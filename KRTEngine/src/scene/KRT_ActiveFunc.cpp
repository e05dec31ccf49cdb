/*
 * Sends a visitor to VisitActiveFunc and offers the m_bActive flag to BindField under target code
 * 18.
 */
#include "scene/KRT_ActiveFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_ActiveFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitActiveFunc(SharedAs<KRT_ActiveFunc>());
}

void KRT_ActiveFunc::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    constexpr TARGET kActive = 18;
    BindField(code, kActive, m_bActive, value, changed);
}
