/*
 * Holds a default and a current object for one indicator, and switches their status so that
 * setting a current object takes the default off air and clearing it brings the default back. The
 * slot takes no lock itself; KRT_RenderWindow calls it with m_indicatorLock held.
 */
#include "output/KRT_IndicatorSlot.h"

#include "playback/KRT_IPlayableObject.h"

KRT_IndicatorSlot::KRT_IndicatorSlot() : m_names{L"Progress", L"InOut", L"Number"} {}

// A null object is refused before anything changes, so the stored default and names survive.
bool KRT_IndicatorSlot::SetDefault(const std::shared_ptr<KRT_IPlayableObject>& object,
                                   const Names& names) {
    if (!object) {
        return false;
    }
    m_spDefault = object;
    m_spDefault->Status(KRT_PLAYABLE_ACTIVE);
    StoreNames(names);
    return true;
}

void KRT_IndicatorSlot::SetCurrent(const std::shared_ptr<KRT_IPlayableObject>& object,
                                   const Names& names) {
    // The outgoing object is switched off first, so setting the same object again still leaves it
    // active.
    if (m_spCurrent) {
        m_spCurrent->Status(KRT_PLAYABLE_INACTIVE);
    }
    m_spCurrent = object;
    if (m_spCurrent) {
        m_spCurrent->Status(KRT_PLAYABLE_ACTIVE);
        // The default set as current stays on air.
        if (m_spDefault && m_spDefault != m_spCurrent) {
            m_spDefault->Status(KRT_PLAYABLE_INACTIVE);
        }
    } else if (m_spDefault) {
        m_spDefault->Status(KRT_PLAYABLE_ACTIVE);
    }
    StoreNames(names);
}

// An empty name keeps the one already stored, at first the constructor's.
void KRT_IndicatorSlot::StoreNames(const Names& names) {
    if (!names.m_strProgressDirector.empty()) {
        m_names.m_strProgressDirector = names.m_strProgressDirector;
    }
    if (!names.m_strInOutDirector.empty()) {
        m_names.m_strInOutDirector = names.m_strInOutDirector;
    }
    if (!names.m_strCountCtrl.empty()) {
        m_names.m_strCountCtrl = names.m_strCountCtrl;
    }
}
