#include "render/KRT_DrawList.h"

#include "scene/KRT_MaterialF.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace draw_list {

// OpenGL takes colour components in 0..1 and a shininess in 0..128.
float Alpha(float alpha) {
    return std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
}

float Shininess(float value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 128.0f);
}

std::array<float, 4> Quad(const KRT_Vector3D& rgb, float a) {
    return {rgb.x, rgb.y, rgb.z, a};
}

} // namespace draw_list

KRT_DrawRecord& KRT_DrawList::Add() {
    if (m_uiCount == m_records.size())
        m_records.emplace_back();
    return m_records[m_uiCount++];
}

KRT_GLDrawStateCache::Material KRT_DrawList::MaterialValues(const KRT_MaterialF& material,
                                                            float alpha) {
    // The other colours' alpha plays no part in lighting.
    const float diffuseAlpha = alpha == 1.0f ? material.GetAlpha() : material.GetAlpha() * alpha;
    return {
        draw_list::Quad(material.GetAmbient(), 1.0f),
        draw_list::Quad(material.GetDiffuse(), draw_list::Alpha(diffuseAlpha)),
        draw_list::Quad(material.GetSpecular(), 1.0f),
        draw_list::Quad(material.GetEmission(), 1.0f),
        draw_list::Shininess(material.GetShininess() * 128.0f),
    };
}
