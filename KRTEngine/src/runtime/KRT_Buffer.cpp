/*
 * Holds a byte array that the destructor frees with delete[], and a zero-terminated copy of
 * metadata tagged with an owner pointer.
 */
#include "runtime/KRT_Buffer.h"

#include "KRTAssert.h"

#include <cstring>

KRT_Buffer::KRT_Buffer(int capacity) {
    KRT_ASSERT(capacity >= 0);
    m_pData = new uint8_t[static_cast<size_t>(capacity)];
    m_iCapacity = capacity;
}

KRT_Buffer::~KRT_Buffer() {
    ClearMetadata();
    delete[] m_pData;
}

// The destructor calls delete[] on this pointer, so a non-null one has to come from new[].
void KRT_Buffer::SetBuffer(uint8_t* data, int capacity) {
    KRT_ASSERT(capacity >= 0 && (data != nullptr || capacity == 0));
    m_pData = data;
    m_iCapacity = capacity;
}

void KRT_Buffer::SetMetadata(void* owner, const char* data, uint32_t length) {
    KRT_ASSERT(data != nullptr || length == 0);
    // The block is reused if the last stored length suffices: after 10 bytes, 8 fit in place, but
    // 9 after that allocate again, as the size kept is then 8.
    if (!m_pMetadata || m_uiMetadataSize < length) {
        m_pMetadata.reset();
        m_pMetadata = std::make_unique<char[]>(size_t{length} + 1);
    }
    m_uiMetadataSize = length;
    if (length != 0)
        std::memcpy(m_pMetadata.get(), data, length);
    m_pMetadata[length] = '\0';
    m_pMetadataOwner = owner;
}

void KRT_Buffer::ClearMetadata() {
    m_pMetadata.reset();
    m_uiMetadataSize = 0;
    m_pMetadataOwner = nullptr;
}
