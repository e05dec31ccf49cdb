#pragma once
// One decoded video frame or audio block of a media pool.
#include "runtime/KRT_EBufferState.h"

#include <cstdint>

class KRT_IBuffer {
public:
    virtual ~KRT_IBuffer() = default;

    virtual int GetId() const = 0;
    virtual void SetId(int id) = 0;
    virtual uint8_t* GetBuffer() const = 0;
    // Replaces the held memory without freeing it: the caller takes over the old block.
    // The buffer owns data, capacity bytes allocated with new[], from now on and frees it
    // with delete[].
    virtual void SetBuffer(uint8_t* data, int capacity) = 0;
    // Bytes in use, as the filler says.
    virtual int GetBufferSize() const = 0;
    virtual void SetBufferSize(int size) = 0;
    // Bytes allocated for the held memory: a reader never reads more, whatever the size.
    virtual int GetMaxBufferSize() const = 0;
    // Keeps a zero-terminated copy of the length bytes of data.
    virtual void SetMetadata(void* owner, const char* data, uint32_t length) = 0;
    virtual const char* GetMetadata() const = 0;
    virtual void* GetMetadataOwner() const = 0;
    virtual uint32_t GetMetadataSize() const = 0;
    virtual void ClearMetadata() = 0;
    // Presentation time in milliseconds.
    virtual int64_t GetPts() const = 0;
    virtual void SetPts(int64_t pts) = 0;
    virtual KRT_EBufferState GetBufferState() const = 0;
    virtual void SetBufferState(KRT_EBufferState state) = 0;
    // Consumers hold the buffer's lock around a change of its state.
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
};
