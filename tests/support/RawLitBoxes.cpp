/*
 * Draws a set of lit boxes with plain fixed-function OpenGL calls. The constructor copies matrices
 * and colours out of the scenes, so later calls read just this object's own vectors. Upload then
 * puts the one box mesh that the boxes share into three buffer objects, and Frame draws from
 * these, so Upload comes first and the same GL objects must be reachable from the context current
 * in Frame and Release.
 */
#include <epoxy/gl.h>

#include "RawLitBoxes.h"

#include "math/KRT_Matrix.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Scene.h"

#include <algorithm>

namespace quelm::test {

// Frame pairs world and diffuse by index, so boxes.diffuse[s] needs at least as many entries as
// boxes.containers[s], and each scene needs an active camera.
RawLitBoxes::RawLitBoxes(const LitBoxes& boxes) {
    BoxArrays(LitBoxes::kHalfEdge, m_vertices, m_normals, m_indices);
    for (size_t s = 0; s < boxes.scenes.size(); ++s) {
        Scene scene;
        const KRT_Matrix& projectionView = boxes.scenes[s]->GetActiveCamera()->ProjectionViewMatrix();
        std::copy_n(projectionView.data(), 16, scene.projectionView.begin());
        for (const auto& container : boxes.containers[s]) {
            Matrix world;
            std::copy_n(container->GetConstLocalMatrix().data(), 16, world.begin());
            scene.world.push_back(world);
        }
        for (const KRT_Vector3D& d : boxes.diffuse[s])
            scene.diffuse.push_back({d.x, d.y, d.z, 1.0f});
        // Only the first scene clears the colour buffer; later ones keep its picture and are drawn
        // over it.
        scene.clearColour = s == 0;
        m_scenes.push_back(std::move(scene));
    }
}

// The sum over the scenes equals the draw calls of one Frame: scenes of 3 and 4 boxes give 7.
int RawLitBoxes::BoxCount() const {
    size_t count = 0;
    for (const Scene& scene : m_scenes)
        count += scene.world.size();
    return static_cast<int>(count);
}

void RawLitBoxes::Upload() {
    glGenBuffers(3, m_buffers);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    // The size is in bytes: 72 floats, for example, make 288.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(float)),
                 m_vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_normals.size() * sizeof(float)),
                 m_normals.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(m_indices.size() * sizeof(uint16_t)), m_indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void RawLitBoxes::Release() {
    // GL ignores the name 0, so with the names zeroed below a second Release deletes nothing.
    glDeleteBuffers(3, m_buffers);
    std::fill(std::begin(m_buffers), std::end(m_buffers), 0u);
}

void RawLitBoxes::Frame(int width, int height) const {
    // The states a lit, culled, depth-tested opaque pass needs, set once per frame.
    glViewport(0, 0, width, height);
    // glClear obeys the scissor box, so a test left enabled would confine the clears below to a
    // part of the window.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The depth and stencil masks govern glClear too; with either closed, old values would survive
    // into the next scene.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    // Scaling in a world matrix changes the length of the normals, which would alter the
    // brightness; GL brings them back to unit length.
    glEnable(GL_NORMALIZE);
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, LitBoxMaterial::kAmbient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, LitBoxMaterial::kSpecular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, LitBoxMaterial::kEmission.data());
    // GL takes exponents from 0 to 128, so the constant is a fraction of that range: 0.5 would
    // give 64.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, LitBoxMaterial::kShininess * 128.0f);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    // With a buffer bound, the null pointer means byte offset 0 in it. The call records the buffer
    // bound at that moment, hence a bind before each pointer call.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[1]);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[2]);
    const auto indexCount = static_cast<GLsizei>(m_indices.size());

    // GL wants the vector towards the light, so the direction is negated; the fourth component 0
    // in position makes it a directional light.
    const KRT_Vector3D toLight = LitBoxes::kLightDirection * -1.0f;
    const GLfloat position[4] = {toLight.x, toLight.y, toLight.z, 0.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    for (const Scene& scene : m_scenes) {
        if (scene.clearColour) {
            const auto& c = LitBoxes::kFirstBackground;
            glClearColor(c[0], c[1], c[2], c[3]);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        } else {
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        glMatrixMode(GL_PROJECTION);
        // The view is already part of this matrix, so the modelview matrix below holds a box's
        // world matrix alone.
        glLoadMatrixf(scene.projectionView.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // GL transforms the position by the modelview matrix current at this call, so the identity
        // must be loaded first, or the last box's matrix would turn the light.
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
        glLightfv(GL_LIGHT0, GL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        for (size_t i = 0; i < scene.world.size(); ++i) {
            glLoadMatrixf(scene.world[i].data());
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, scene.diffuse[i].data());
            glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    }
}

} // namespace quelm::test
