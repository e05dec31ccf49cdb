/*
 * Wraps an inner light that holds the colour, while position, direction and the active flag used
 * here live in the wrapper itself.
 */
#include "scene/KRT_InfiniteLightF.h"

#include "scene/KRT_ColorF.h"

KRT_InfiniteLightF::KRT_InfiniteLightF() : m_spLight(std::make_shared<KRT_LightF>()) {}

void KRT_InfiniteLightF::SetColor(std::shared_ptr<KRT_Color> color) {
    m_spLight->SetColor(std::move(color));
}

void KRT_InfiniteLightF::SetColor(const KRT_Vector3D& rgb) {
    m_spLight->SetColor(rgb);
}

std::shared_ptr<KRT_ColorF> KRT_InfiniteLightF::GetColor() const {
    // The inner light accepts nothing but COLOR_F objects.
    return std::static_pointer_cast<KRT_ColorF>(m_spLight->GetColor());
}

void KRT_InfiniteLightF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    switch (code) {
    case 1:
        value = &m_vPosition;
        break;
    case 2:
        value = &m_vDirection;
        break;
    // The colour pointer comes from the inner light; its change flag is dropped, so changed stays
    // null.
    case 5: {
        bool* lightChanged = nullptr;
        m_spLight->GetDataPointer(code, value, lightChanged);
        break;
    }
    // Answered from this object's own flag; the inner light has a separate one that is not
    // consulted.
    case 18:
        value = &m_bActive;
        break;
    default:
        break;
    }
}
