/*
 * Keeps a light's colour object and active flag and hands out pointers to their data by code.
 */
#include "scene/KRT_LightF.h"

#include "KRTAssert.h"
#include "scene/KRT_ColorF.h"

KRT_LightF::KRT_LightF() : m_spColor(std::make_shared<KRT_ColorF>()) {}

void KRT_LightF::SetColor(std::shared_ptr<KRT_Color> color) {
    // The kinds hand the colour out as a KRT_ColorF.
    KRT_ASSERT(color && color->GetObjectToken() == COLOR_F);
    m_spColor = std::move(color);
}

void KRT_LightF::SetColor(const KRT_Vector3D& rgb) {
    // Changes the current colour object in place, so others sharing it see the new value.
    m_spColor->SetDiffuse(rgb);
}

void KRT_LightF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    if (code == 5) {
        // The colour's change flag is received but not passed on.
        bool* colorChanged = nullptr;
        m_spColor->GetDataPointer(code, value, colorChanged);
    } else if (code == 18) {
        value = &m_bActive;
    }
}
