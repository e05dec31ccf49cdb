/*
 * Sends a visitor to the call for this function type and offers m_uiIndex to BindField under
 * target code 33.
 */
#include "scene/KRT_ActiveCameraIndexFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_ActiveCameraIndexFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitActiveCameraIndexFunc(SharedAs<KRT_ActiveCameraIndexFunc>());
}

void KRT_ActiveCameraIndexFunc::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    constexpr TARGET kActiveCameraIndex = 33;
    BindField(code, kActiveCameraIndex, m_uiIndex, value, changed);
}
