/*
 * Serves material data by code: ambient, specular and emission come from one block, and other
 * codes are forwarded to an inner colour that starts with UNIT_SCALE diffuse and alpha 1.
 */
#include "scene/KRT_MaterialF.h"

#include <cstddef>

KRT_MaterialF::KRT_MaterialF() : m_spColor(std::make_shared<KRT_ColorF>()) {
    m_spColor->SetDiffuse(KRT_Vector3D::UNIT_SCALE);
    m_spColor->SetAlpha(1.0f);
}

void KRT_MaterialF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    // Reordering or padding the vectors in Data breaks the build here.
    static_assert(offsetof(Data, specular) == sizeof(KRT_Vector3D));
    static_assert(offsetof(Data, emission) == 2 * sizeof(KRT_Vector3D));
    static_assert(offsetof(Data, shininess) == 3 * sizeof(KRT_Vector3D));
    changed = nullptr;
    switch (code) {
    case 13:
        value = &m_data.ambient;
        return;
    case 14:
        value = &m_data.specular;
        return;
    case 15:
        value = &m_data.emission;
        return;
    default: {
        void* inner = nullptr;
        // The inner colour's change flag is dropped, so changed is null for every code.
        bool* innerChanged = nullptr;
        m_spColor->GetDataPointer(code, inner, innerChanged);
        value = inner;
        return;
    }
    }
}
