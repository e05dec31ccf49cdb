/*
 * Binds a property code to the address of a texture field and to the flag that reports its change.
 */
#include "scene/KRT_TextureF.h"

void KRT_TextureF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    // Assumed for most codes; the crop sizes replace it and an unknown code clears it.
    changed = &m_bUpdate;
    switch (code) {
    case 20:
        value = &m_vCenter.x;
        break;
    case 21:
        value = &m_vCenter.y;
        break;
    case 23:
        value = &m_vPosition.x;
        break;
    case 24:
        value = &m_vPosition.y;
        break;
    case 26:
        value = &m_vRotation.x;
        break;
    case 27:
        value = &m_vRotation.y;
        break;
    case 28:
        value = &m_vRotation.z;
        break;
    case 29:
        value = &m_vScaling.x;
        break;
    case 30:
        value = &m_vScaling.y;
        break;
    case 32:
        value = &m_fBlendValue;
        break;
    case 104:
        value = &m_iBorderCropWidth;
        // A new crop size is reported through m_bAutoScale and leaves m_bUpdate alone.
        changed = &m_bAutoScale;
        break;
    case 105:
        value = &m_iBorderCropHeight;
        changed = &m_bAutoScale;
        break;
    default:
        changed = nullptr;
        break;
    }
}
