/*
 * Stores the target of a control channel and reports an unusable one once per target.
 */
#include "scene/KRT_ControlBase.h"

#include "KRTError.h"

#include <utility>

void KRT_ControlBase::SetControlTarget(std::shared_ptr<KRT_Base> target) {
    m_spControlTarget = std::move(target);
    m_bUnusableTargetReported = false;
}

void KRT_ControlBase::ReportUnusableTarget(const wchar_t* expected) const {
    KRTError* const error = KRTError::getSingletonPtr();
    // The exchange comes first, so of several simultaneous callers one reports. The target must
    // not be null, as its kind is printed.
    if (m_bUnusableTargetReported.exchange(true) || !error)
        return;
    error->SubmitLog(112, L"ControlCh", L"%s: target %u of kind %s is not %s; values are ignored",
                     m_wsControlName.c_str(), m_uiControlTargetId,
                     GetTokenString(m_spControlTarget->GetObjectToken()).c_str(), expected);
}
