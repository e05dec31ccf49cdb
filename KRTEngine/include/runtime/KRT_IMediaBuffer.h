#pragma once
// The pool of decoded buffers of one media record: a ring of video frames and a ring of
// audio blocks that the decoder fills and the audio output and the renderer consume.
#include "runtime/KRT_EBufferState.h"

class KRT_IBuffer;

class KRT_IMediaBuffer {
public:
    // Answer of GetVideoBuffer and GetAudioBuffer when there is no buffer at the index.
    static constexpr int NO_BUFFER = -104;

    virtual ~KRT_IMediaBuffer() = default;

    virtual int GetVideoBufferCount() const = 0;
    // Counting by state takes no lock: the answer is a snapshot.
    virtual int GetVideoBufferCount(KRT_EBufferState state) const = 0;
    // 0 and buffer = the buffer at index; NO_BUFFER with buffer unchanged when there is none.
    virtual int GetVideoBuffer(int index, KRT_IBuffer*& buffer) const = 0;
    // 1 and the next free buffer of the ring (any buffer at the cursor when force is set),
    // or 0 and null after one look at each buffer.
    virtual int GetFreeVideoBuffer(KRT_IBuffer*& buffer, bool force) = 0;
    virtual int GetAudioBufferCount() const = 0;
    virtual int GetAudioBufferCount(KRT_EBufferState state) const = 0;
    // 0 and buffer = the buffer at index; NO_BUFFER with buffer null when there is none.
    virtual int GetAudioBuffer(int index, KRT_IBuffer*& buffer) const = 0;
    virtual int GetFreeAudioBuffer(KRT_IBuffer*& buffer, bool force) = 0;
    // Sets every buffer free, each under its own lock; 1.
    virtual int FlushAudioBuffers() = 0;
    virtual int FlushVideoBuffers() = 0;
    virtual bool IsReady() const = 0;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
};
