#include "scene/KRT_SpotLightF.h"

#include "scene/KRT_ColorF.h"

KRT_SpotLightF::KRT_SpotLightF() : m_spLight(std::make_shared<KRT_LightF>()) {}

void KRT_SpotLightF::SetColor(std::shared_ptr<KRT_Color> color) {
    m_spLight->SetColor(std::move(color));
}

void KRT_SpotLightF::SetColor(const KRT_Vector3D& rgb) {
    m_spLight->SetColor(rgb);
}

std::shared_ptr<KRT_ColorF> KRT_SpotLightF::GetColor() const {
    // The inner light accepts nothing but COLOR_F objects.
    return std::static_pointer_cast<KRT_ColorF>(m_spLight->GetColor());
}

void KRT_SpotLightF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    switch (code) {
    case 1:
        value = &m_vPosition;
        break;
    case 2:
        value = &m_vDirection;
        break;
    case 5: {
        bool* lightChanged = nullptr;
        m_spLight->GetDataPointer(code, value, lightChanged);
        break;
    }
    case 16:
        value = &m_fAttenuation;
        break;
    case 17:
        value = &m_fAngleSpot;
        break;
    case 18:
        value = &m_bActive;
        break;
    default:
        break;
    }
}
