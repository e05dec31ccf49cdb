/*
 * Hands out draw records from storage that grows only once its existing records are in use, and
 * turns a material into the values the draw state cache takes.
 */
#include "render/KRT_DrawList.h"

#include "KRT_GLLimit.h"

#include "scene/KRT_MaterialF.h"

#include <array>

namespace draw_list {

std::array<float, 4> Quad(const KRT_Vector3D& rgb, float a) {
    return {rgb.x, rgb.y, rgb.z, a};
}

} // namespace draw_list

// A record used before is handed out with its old contents; nothing is cleared here.
KRT_DrawRecord& KRT_DrawList::Add() {
    if (m_uiCount == m_records.size())
        m_records.emplace_back();
    return m_records[m_uiCount++];
}

KRT_GLDrawStateCache::Material KRT_DrawList::MaterialValues(const KRT_MaterialF& material,
                                                            float alpha) {
    // The other colours' alpha plays no part in lighting.
    const float diffuseAlpha = alpha == 1.0f ? material.GetAlpha() : material.GetAlpha() * alpha;
    // Shininess is scaled before it is limited: 0.25 becomes 32.
    return {
        draw_list::Quad(material.GetAmbient(), 1.0f),
        draw_list::Quad(material.GetDiffuse(), GLLimit::Alpha(diffuseAlpha)),
        draw_list::Quad(material.GetSpecular(), 1.0f),
        draw_list::Quad(material.GetEmission(), 1.0f),
        GLLimit::ZeroTo128(material.GetShininess() * 128.0f),
    };
}
