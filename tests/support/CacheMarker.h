#pragma once
// A scratch cache store holding one marker record, to see whether a reader emptied the
// cache: record readers purge it only for a block that crosses the end of its payload.
#include "TempDir.h"
#include "import/MemMappedManager.h"

#include <cstdint>
#include <string>

namespace quelm::test {

class CacheMarker {
public:
    static constexpr uint32_t kMarkerHash = 0x5EED1234u;
    static constexpr uint16_t kMarkerKind = 7; // a colour record

    CacheMarker() {
        const std::wstring path = m_folder.path().wstring() + L"/quelm_cache.qmc";
        if (m_store.OpenMemMappedFile(path, 1u << 20)) {
            static const uint8_t payload[16] = {};
            m_added = m_store.AddContent(payload, kMarkerHash, sizeof payload, kMarkerKind,
                                         false) == MemMappedManager::KRT_MEMMAP_TRUE;
        }
    }

    // Whether the store opened and took the marker (the store may not be built yet).
    bool Usable() const { return m_added; }
    bool MarkerKept() {
        uint16_t kind = 0;
        return m_store.CheckContainHash(kMarkerHash, kind) && kind == kMarkerKind;
    }

private:
    ScopedCacheDir m_folder;
    MemMappedManager m_store;
    bool m_added = false;
};

} // namespace quelm::test
