#pragma once
// The sizes of the array buffers the device uploaded, as the driver reported them right
// after the upload. Drawing checks that a buffer covers its array on every frame; asking
// the driver each time would stall it, so the answer is taken from here when the buffer is
// one of ours and asked for only otherwise.
#include <cstdint>
#include <optional>
#include <unordered_map>

class KRT_GLBufferSizes {
public:
    // Records the size of the buffer bound to GL_ARRAY_BUFFER under this name.
    void RecordBoundArrayBuffer(uint32_t name);
    void Forget(uint32_t name) { m_bytes.erase(name); }
    // Every name goes, e.g. with the contexts that held them.
    void Clear() { m_bytes.clear(); }
    std::optional<int64_t> Find(uint32_t name) const;

    // Whether the buffer holds at least the bytes the arrays will read from it; a name not
    // recorded here is asked of the driver.
    bool Covers(uint32_t name, int64_t bytes) const;

private:
    std::unordered_map<uint32_t, int64_t> m_bytes;
};
