/*
 * Gives out raw pointers into the colour by target code, with no change flag. The two assertions
 * pin three packed floats directly followed by alpha.
 */
#include "scene/KRT_ColorF.h"

#include <cstddef>

static_assert(sizeof(KRT_Vector3D) == 3 * sizeof(float));

void KRT_ColorF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    static_assert(offsetof(Rgba, alpha) == sizeof(KRT_Vector3D), "alpha must follow blue");
    changed = nullptr;
    switch (code) {
    case 12:
        value = &m_rgba.diffuse;
        break;
    case 6:
        value = &m_rgba.alpha;
        break;
    default:
        value = nullptr;
        break;
    }
}
