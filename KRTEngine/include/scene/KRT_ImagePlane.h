#pragma once
// The holder through which the render engine draws a scene's background or foreground
// image across the whole viewport.
#include <memory>
#include <utility>

class KRT_Image;

class KRT_ImagePlane {
public:
    static constexpr int PLANE_VERTEX_COUNT = 6;
    // Two triangles covering normalised device coordinates, and their texture coordinates.
    static const float PLANE_VERTEX_OGL[PLANE_VERTEX_COUNT][2];
    static const float PLANE_UV_OGL[PLANE_VERTEX_COUNT][2];

    void SetImage(std::shared_ptr<KRT_Image> image) { m_spImage = std::move(image); }
    const std::shared_ptr<KRT_Image>& GetImage() const { return m_spImage; }

private:
    std::shared_ptr<KRT_Image> m_spImage;
};
