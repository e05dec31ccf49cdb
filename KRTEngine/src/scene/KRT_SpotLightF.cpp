/*
 * Maps codes 2, 16 and 17 to the spot light's fields; others give null.
 */
#include "scene/KRT_SpotLightF.h"

void* KRT_SpotLightF::KindField(TARGET code) {
    switch (code) {
    case 2:
        return &m_vDirection;
    case 16:
        return &m_fAttenuation;
    case 17:
        return &m_fAngleSpot;
    default:
        return nullptr;
    }
}
