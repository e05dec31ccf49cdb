#pragma once
// A buffer allocated when it is made; SetBuffer hands it another block.
#include "KRT_Lock.h"
#include "runtime/KRT_IBuffer.h"

#include <atomic>
#include <memory>

class KRT_Buffer : public KRT_IBuffer {
public:
    // capacity in bytes, not negative.
    explicit KRT_Buffer(int capacity);
    ~KRT_Buffer() override;
    KRT_Buffer(const KRT_Buffer&) = delete;
    KRT_Buffer& operator=(const KRT_Buffer&) = delete;

    int GetId() const override { return m_iId; }
    void SetId(int id) override { m_iId = id; }
    uint8_t* GetBuffer() const override { return m_pData; }
    void SetBuffer(uint8_t* data, int capacity) override;
    int GetBufferSize() const override { return m_iSize; }
    void SetBufferSize(int size) override { m_iSize = size; }
    int GetMaxBufferSize() const override { return m_iCapacity; }
    void SetMetadata(void* owner, const char* data, uint32_t length) override;
    const char* GetMetadata() const override { return m_pMetadata.get(); }
    void* GetMetadataOwner() const override { return m_pMetadataOwner; }
    uint32_t GetMetadataSize() const override { return m_uiMetadataSize; }
    void ClearMetadata() override;
    int64_t GetPts() const override { return m_iPts; }
    void SetPts(int64_t pts) override { m_iPts = pts; }
    KRT_EBufferState GetBufferState() const override { return m_eState.load(); }
    void SetBufferState(KRT_EBufferState state) override { m_eState.store(state); }
    bool Lock() override { return m_lock.Lock(); }
    bool Unlock() override { return m_lock.Unlock(); }

private:
    uint8_t* m_pData = nullptr;
    std::unique_ptr<char[]> m_pMetadata;
    void* m_pMetadataOwner = nullptr;
    uint32_t m_uiMetadataSize = 0;
    // Atomic: the decoder fills and the consumers take buffers on different threads, and
    // a filled state must publish the data and time written before it.
    std::atomic<KRT_EBufferState> m_eState{KRT_BUFFER_FREE};
    int64_t m_iPts = 0;
    int m_iId = 0;
    int m_iSize = 0;
    int m_iCapacity = 0; // bytes allocated for m_pData
    KRT_Lock m_lock;
};
