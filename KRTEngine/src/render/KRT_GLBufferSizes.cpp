#include <epoxy/gl.h>

#include "render/KRT_GLBufferSizes.h"

void KRT_GLBufferSizes::RecordBoundArrayBuffer(uint32_t name) {
    if (name == 0)
        return;
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    m_bytes[name] = size;
}

std::optional<int64_t> KRT_GLBufferSizes::Find(uint32_t name) const {
    const auto it = m_bytes.find(name);
    if (it == m_bytes.end())
        return std::nullopt;
    return it->second;
}

bool KRT_GLBufferSizes::Covers(uint32_t name, int64_t bytes) const {
    if (name == 0)
        return false;
    if (const std::optional<int64_t> known = Find(name))
        return *known >= bytes;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return static_cast<int64_t>(size) >= bytes;
}
