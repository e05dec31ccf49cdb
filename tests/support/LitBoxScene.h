#pragma once
// Many lit boxes built through the factory: one shared box mesh, one transformation and one
// material per box, one directional light, an orthographic camera. Large counts are spread
// over several scenes (a scene draws at most 4,096 opaque containers); the first scene
// clears to a dark blue, the later ones have a black background and so only clear depth
// and stencil. RawLitBoxes draws the same boxes with plain OpenGL.
#include "math/KRT_Vector3D.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KRT_Container;
class KRT_GeometryFGL;
class KRT_Scene;

namespace quelm::test {

struct LitBoxMaterial {
    // Shared by every box; only the diffuse colour differs from box to box.
    static constexpr std::array<float, 4> kAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
    static constexpr std::array<float, 4> kSpecular = {0.3f, 0.3f, 0.3f, 1.0f};
    static constexpr std::array<float, 4> kEmission = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kShininess = 0.25f; // sent as 32
};

struct LitBoxes {
    static constexpr int kBoxesPerScene = 2500;
    static constexpr float kHalfEdge = 18.0f;
    // Where the one light shines; OpenGL gets the opposite as its position.
    static constexpr KRT_Vector3D kLightDirection{-0.3f, -0.4f, -1.0f};
    static constexpr std::array<float, 4> kFirstBackground = {0.05f, 0.05f, 0.15f, 1.0f};

    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    std::shared_ptr<KRT_GeometryFGL> box;
    // Per scene, its boxes in drawing order.
    std::vector<std::vector<std::shared_ptr<KRT_Container>>> containers;
    std::vector<std::vector<KRT_Vector3D>> diffuse;
};

// count boxes at fixed pseudo-random places and turns over the camera's 800 x 450 view.
LitBoxes MakeLitBoxes(int count);

// The 24 corners (position, normal) and 36 indices of a box of half edge h, faces
// counter-clockwise seen from outside.
void BoxArrays(float h, std::vector<float>& vertices, std::vector<float>& normals,
               std::vector<uint16_t>& indices);

} // namespace quelm::test
