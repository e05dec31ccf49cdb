#pragma once
// The sizes of the array buffers the device uploaded, as the driver reported them right
// after the upload. Drawing checks that a buffer covers its array on every frame; asking
// the driver each time would stall it, so the answer is taken from here when the buffer is
// one of ours and asked for only otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

class KRT_GLBufferSizes {
public:
    // Records the size of the buffer bound to GL_ARRAY_BUFFER under this name.
    void RecordBoundArrayBuffer(uint32_t name);
    void Forget(uint32_t name);
    // Every name goes, e.g. with the contexts that held them.
    void Clear();
    std::optional<int64_t> Find(uint32_t name) const;

    // Whether the buffer holds at least the bytes the arrays will read from it; a name not
    // recorded here is asked of the driver, and recorded (when given) is set to false.
    bool Covers(uint32_t name, int64_t bytes, bool* recorded = nullptr) const;
    // Grows with every change of the record (never 0), so that an answer taken from it can
    // be known to still hold.
    uint64_t GetVersion() const { return m_uiVersion; }

private:
    std::unordered_map<uint32_t, int64_t> m_bytes;
    // The names found last, by their low bits: a draw mostly asks for the buffers the one
    // before it asked for, and a look-up in the map costs more than the rest of the check.
    struct Recent {
        uint32_t name = 0; // 0: empty
        int64_t bytes = 0;
    };
    mutable std::array<Recent, 8> m_recent{};
    uint64_t m_uiVersion = 1;
};
