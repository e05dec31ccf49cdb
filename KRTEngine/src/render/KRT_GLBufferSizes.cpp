/*
 * Remembers the byte size of array buffers by name, so that a range check seldom has to ask the
 * driver. Changes go to the map and to the direct-mapped array m_recent together and raise
 * m_uiVersion. Find tries the one slot a name maps to, then the map, and refills that slot on a
 * map hit.
 */
#include <epoxy/gl.h>

#include "render/KRT_GLBufferSizes.h"

void KRT_GLBufferSizes::RecordBoundArrayBuffer(uint32_t name) {
    if (name == 0)
        return;
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    m_bytes[name] = size;
    m_recent[name % m_recent.size()] = {name, size};
    ++m_uiVersion;
}

void KRT_GLBufferSizes::Forget(uint32_t name) {
    m_bytes.erase(name);
    if (Recent& recent = m_recent[name % m_recent.size()]; recent.name == name)
        recent = {};
    ++m_uiVersion;
}

void KRT_GLBufferSizes::Clear() {
    m_bytes.clear();
    m_recent.fill({});
    ++m_uiVersion;
}

std::optional<int64_t> KRT_GLBufferSizes::Find(uint32_t name) const {
    Recent& recent = m_recent[name % m_recent.size()];
    if (name != 0 && recent.name == name)
        return recent.bytes;
    const auto it = m_bytes.find(name);
    if (it == m_bytes.end())
        return std::nullopt;
    if (name != 0)
        recent = {name, it->second};
    return it->second;
}

// Only an unrecorded nonzero name writes to recorded, and then false, so the caller sets it to
// true beforehand. The driver query leaves GL_ARRAY_BUFFER bound to 0.
bool KRT_GLBufferSizes::Covers(uint32_t name, int64_t bytes, bool* recorded) const {
    if (name == 0)
        return false;
    if (const std::optional<int64_t> known = Find(name))
        return *known >= bytes;
    if (recorded != nullptr)
        *recorded = false;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return static_cast<int64_t>(size) >= bytes;
}
