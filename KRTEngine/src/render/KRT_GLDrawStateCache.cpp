#include "render/KRT_GLDrawStateCache.h"

#include "KRTAssert.h"

#include <epoxy/gl.h>

#include <cstring>

namespace {

// Bit for bit: a value sent once is in force, whatever it compares like.
bool Same(const float* a, const float* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

} // namespace

void KRT_GLDrawStateCache::PointArray(ARRAY array, uint32_t buffer, uint32_t type) {
    KRT_ASSERT(array < ARRAY_COUNT);
    if (m_arrayBuffer[array] == buffer && m_arrayType[array] == type)
        return;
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

void KRT_GLDrawStateCache::BindElementBuffer(uint32_t buffer) {
    if (m_elementBuffer == buffer)
        return;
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
    struct Entry {
        GLenum name;
        std::array<float, 4> Material::*value;
    };
    static constexpr Entry kColours[] = {
        {GL_AMBIENT, &Material::ambient},
        {GL_DIFFUSE, &Material::diffuse},
        {GL_SPECULAR, &Material::specular},
        {GL_EMISSION, &Material::emission},
    };
    for (size_t i = 0; i < std::size(kColours); ++i) {
        const std::array<float, 4>& wanted = material.*kColours[i].value;
        std::array<float, 4>& sent = m_material.*kColours[i].value;
        if (m_materialKnown[i] && Same(wanted.data(), sent.data(), 4))
            continue;
        glMaterialfv(GL_FRONT_AND_BACK, kColours[i].name, wanted.data());
        sent = wanted;
        m_materialKnown[i] = true;
    }
    if (!m_materialKnown[4] || !Same(&material.shininess, &m_material.shininess, 1)) {
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
        m_material.shininess = material.shininess;
        m_materialKnown[4] = true;
    }
}

void KRT_GLDrawStateCache::ForgetMaterial() {
    m_materialKnown.fill(false);
}

void KRT_GLDrawStateCache::StencilFunction(uint32_t function, int reference, uint32_t mask) {
    if (m_stencilKnown && m_stencilFunction == function && m_stencilReference == reference &&
        m_stencilMask == mask)
        return;
    glStencilFunc(function, reference, mask);
    NoteStencilFunction(function, reference, mask);
}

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
