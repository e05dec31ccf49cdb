/*
 * Sends array pointers, the element buffer, material and the stencil function to OpenGL and
 * records what was sent. The functions named Anew send without comparing, while SendMaterial
 * compares each property itself. The Forget functions make no OpenGL call; they only mark records
 * as unknown, which is needed when the context changes or buffer names are deleted.
 */
#include "render/KRT_GLDrawStateCache.h"

#include "KRTAssert.h"

#include <epoxy/gl.h>

#include <bit>

namespace {

// Bit for bit: a value sent once is in force, whatever it compares like.
template <size_t N> bool Same(const float* a, const float* b) {
    // By bits, 0.0 and -0.0 differ and are sent again, while a NaN equals the same NaN; with == it
    // would be sent every time.
    bool same = true;
    for (size_t i = 0; i < N; ++i)
        same &= std::bit_cast<uint32_t>(a[i]) == std::bit_cast<uint32_t>(b[i]);
    return same;
}

} // namespace

void KRT_GLDrawStateCache::PointArrayAnew(ARRAY array, uint32_t buffer, uint32_t type) {
    KRT_ASSERT(array < ARRAY_COUNT);
    // Must precede the pointer call, which takes its buffer from the current GL_ARRAY_BUFFER
    // binding. The null pointers then mean offset 0 in that buffer, and stride 0 means tightly
    // packed elements.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    switch (array) {
    case VERTEX_ARRAY:
        glVertexPointer(3, type, 0, nullptr);
        break;
    case NORMAL_ARRAY:
        glNormalPointer(type, 0, nullptr);
        break;
    case TEXTURE_COORD_ARRAY:
        glTexCoordPointer(2, type, 0, nullptr);
        break;
    case COLOR_ARRAY:
        glColorPointer(4, type, 0, nullptr);
        break;
    case ARRAY_COUNT:
        break;
    }
    m_arrayBuffer[array] = buffer;
    m_arrayType[array] = type;
}

void KRT_GLDrawStateCache::BindElementBufferAnew(uint32_t buffer) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    m_elementBuffer = buffer;
}

void KRT_GLDrawStateCache::ForgetArrays() {
    m_arrayBuffer.fill(UNKNOWN);
}

void KRT_GLDrawStateCache::ForgetBuffers() {
    ForgetArrays();
    m_elementBuffer = UNKNOWN;
}

void KRT_GLDrawStateCache::SendMaterial(const Material& material) {
    const auto send = [this](size_t index, GLenum name, const std::array<float, 4>& wanted,
                             std::array<float, 4>& sent) {
        // Each property has its own known flag, so a material that differs only in diffuse costs
        // one call. After ForgetMaterial all five are sent, even if the values match.
        if (m_materialKnown[index] && Same<4>(wanted.data(), sent.data()))
            return;
        glMaterialfv(GL_FRONT_AND_BACK, name, wanted.data());
        sent = wanted;
        m_materialKnown[index] = true;
    };
    send(0, GL_AMBIENT, material.ambient, m_material.ambient);
    send(1, GL_DIFFUSE, material.diffuse, m_material.diffuse);
    send(2, GL_SPECULAR, material.specular, m_material.specular);
    send(3, GL_EMISSION, material.emission, m_material.emission);
    if (!m_materialKnown[4] || !Same<1>(&material.shininess, &m_material.shininess)) {
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
        m_material.shininess = material.shininess;
        m_materialKnown[4] = true;
    }
}

void KRT_GLDrawStateCache::ForgetMaterial() {
    m_materialKnown.fill(false);
}

void KRT_GLDrawStateCache::StencilFunctionAnew(uint32_t function, int reference,
                                               uint32_t mask) {
    glStencilFunc(function, reference, mask);
    NoteStencilFunction(function, reference, mask);
}

// Records without calling OpenGL, so the caller must have put exactly these values in force.
void KRT_GLDrawStateCache::NoteStencilFunction(uint32_t function, int reference,
                                               uint32_t mask) {
    m_stencilKnown = true;
    m_stencilFunction = function;
    m_stencilReference = reference;
    m_stencilMask = mask;
}

void KRT_GLDrawStateCache::ForgetAll() {
    ForgetBuffers();
    ForgetMaterial();
    m_stencilKnown = false;
}
