#pragma once
// The frame the render engine draws for LitBoxes, as a plain fixed-function OpenGL loop:
// per scene a clear, the projection and the light; per box its matrix, its diffuse colour
// and one indexed draw from buffer objects. The matrices are read from the scenes after
// the engine has drawn them once at the same size, so that both draw the same geometry.
#include "LitBoxScene.h"

#include <array>
#include <vector>

namespace quelm::test {

class RawLitBoxes {
public:
    // Takes the world and camera matrices the engine's last frame of the set computed.
    explicit RawLitBoxes(const LitBoxes& boxes);

    // Makes the box's buffers in the current context, or gives them back.
    void Upload();
    void Release();

    // One frame into the current context's window of this size.
    void Frame(int width, int height) const;

    int BoxCount() const;

private:
    using Matrix = std::array<float, 16>;
    struct Scene {
        Matrix projectionView;
        std::vector<Matrix> world;
        std::vector<std::array<float, 4>> diffuse;
        bool clearColour;
    };

    std::vector<Scene> m_scenes;
    std::vector<float> m_vertices;
    std::vector<float> m_normals;
    std::vector<uint16_t> m_indices;
    unsigned int m_buffers[3] = {0, 0, 0}; // vertices, normals, indices
};

} // namespace quelm::test
