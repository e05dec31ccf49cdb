/*
 * Keeps two rings of media buffers, one for video and one for audio, and hands out borrowed
 * pointers into them. The stored infos decide sizes and counts when AllocateBuffer builds both
 * rings, so a changed info has no effect until the next allocation. Buffers are then reached by
 * index, counted by state, or searched for from a cursor kept for each ring. DeallocateBuffer
 * destroys the buffers, and pointers handed out earlier must not be used after it.
 */
#include "runtime/KRT_MediaBuffer.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "runtime/KRT_Buffer.h"

#include <algorithm>
#include <new>

namespace media_buffer {

// The size or count a decoder asked for, or the default when it gave none (or nonsense).
int OrDefault(int asked, int fallback) {
    return asked > 0 ? asked : fallback;
}

} // namespace media_buffer

KRT_MediaBuffer::KRT_MediaBuffer() = default;

KRT_MediaBuffer::~KRT_MediaBuffer() {
    DeallocateBuffer();
}

// The stored count and the ring agree except after a deallocation, which keeps the count:
// only buffers that exist are ever looked at.
int KRT_MediaBuffer::CountByState(const Ring& ring, int count, KRT_EBufferState state) {
    // A negative count is raised to 0 before the cast, since -1 as size_t would be huge and the
    // ring's size would win the min.
    const size_t n = std::min(ring.size(), static_cast<size_t>(std::max(count, 0)));
    return static_cast<int>(std::count_if(ring.begin(), ring.begin() + n, [state](const auto& b) {
        return b->GetBufferState() == state;
    }));
}

KRT_IBuffer* KRT_MediaBuffer::At(const Ring& ring, int count, int index) {
    // The index is checked against the ring too: after a deallocation the count may still be 4
    // while the ring is empty, and index 2 must give null.
    if (index < 0 || index >= count || static_cast<size_t>(index) >= ring.size())
        return nullptr;
    return ring[static_cast<size_t>(index)].get();
}

// Probes each buffer at most once from the cursor, wrapping at the end: with 4 buffers and the
// cursor at 2 the order is 2, 3, 0, 1. With force, the buffer at the cursor is taken whatever its
// state. Returns 1 with a buffer, or 0 with null.
int KRT_MediaBuffer::FindFree(const Ring& ring, int count, int& cursor, KRT_IBuffer*& buffer,
                              bool force) {
    buffer = nullptr;
    const int n = static_cast<int>(std::min(ring.size(), static_cast<size_t>(std::max(count, 0))));
    // A ring made smaller since the cursor last moved starts again at its first buffer.
    if (cursor < 0 || cursor >= n)
        cursor = 0;
    for (int probe = 0; probe < n; ++probe) {
        KRT_IBuffer* candidate = ring[static_cast<size_t>(cursor)].get();
        if (force || candidate->GetBufferState() == KRT_BUFFER_FREE) {
            // The cursor stays on the buffer returned, so the next search starts with this same
            // one and moves on only if it is no longer free.
            buffer = candidate;
            return 1;
        }
        cursor = cursor + 1 == n ? 0 : cursor + 1;
    }
    return 0;
}

void KRT_MediaBuffer::Flush(const Ring& ring, int count) {
    const size_t n = std::min(ring.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < n; ++i) {
        KRT_IBuffer& buffer = *ring[i];
        // The lock belongs to the single buffer, so the ring is freed one buffer at a time and not
        // in one step.
        buffer.Lock();
        buffer.SetBufferState(KRT_BUFFER_FREE);
        buffer.Unlock();
    }
}

void KRT_MediaBuffer::Fill(Ring& ring, int size, int count) {
    ring.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto buffer = std::make_unique<KRT_Buffer>(size);
        buffer->SetBufferSize(size);
        ring.push_back(std::move(buffer));
    }
}

int KRT_MediaBuffer::GetVideoBufferCount(KRT_EBufferState state) const {
    return CountByState(m_videoBuffers, m_iVideoCount, state);
}

int KRT_MediaBuffer::GetAudioBufferCount(KRT_EBufferState state) const {
    return CountByState(m_audioBuffers, m_iAudioCount, state);
}

int KRT_MediaBuffer::GetVideoBuffer(int index, KRT_IBuffer*& buffer) const {
    // On failure the caller's pointer is left as it was, whereas GetAudioBuffer sets it to null.
    KRT_IBuffer* found = At(m_videoBuffers, m_iVideoCount, index);
    if (found == nullptr)
        return NO_BUFFER;
    buffer = found;
    return 0;
}

int KRT_MediaBuffer::GetAudioBuffer(int index, KRT_IBuffer*& buffer) const {
    buffer = At(m_audioBuffers, m_iAudioCount, index);
    return buffer == nullptr ? NO_BUFFER : 0;
}

int KRT_MediaBuffer::GetFreeVideoBuffer(KRT_IBuffer*& buffer, bool force) {
    return FindFree(m_videoBuffers, m_iVideoCount, m_iVideoCursor, buffer, force);
}

int KRT_MediaBuffer::GetFreeAudioBuffer(KRT_IBuffer*& buffer, bool force) {
    return FindFree(m_audioBuffers, m_iAudioCount, m_iAudioCursor, buffer, force);
}

int KRT_MediaBuffer::FlushAudioBuffers() {
    Flush(m_audioBuffers, m_iAudioCount);
    return 1;
}

int KRT_MediaBuffer::FlushVideoBuffers() {
    Flush(m_videoBuffers, m_iVideoCount);
    return 1;
}

void KRT_MediaBuffer::SetVideoBufferInfo(const KRT_IVideoBufferInfo* info) {
    KRT_ASSERT(info != nullptr);
    KRT_LockGuard guard(m_lock);
    // The values are copied one by one and the info pointer is not kept, so the caller's object
    // may go away afterwards.
    m_videoInfo.SetBufferSize(info->GetBufferSize());
    m_videoInfo.SetVideoFormat(info->GetVideoFormat());
    m_videoInfo.SetVideoHeight(info->GetVideoHeight());
    m_videoInfo.SetVideoWidth(info->GetVideoWidth());
    m_videoInfo.SetPrefferredBufferCount(info->GetPrefferredBufferCount());
}

void KRT_MediaBuffer::SetAudioBufferInfo(const KRT_IAudioBufferInfo* info) {
    KRT_ASSERT(info != nullptr);
    KRT_LockGuard guard(m_lock);
    m_audioInfo.SetAudioFormat(info->GetAudioFormat());
    m_audioInfo.SetBitsPerSample(info->GetBitsPerSample());
    m_audioInfo.SetBufferSize(info->GetBufferSize());
    m_audioInfo.SetChannels(info->GetChannels());
    m_audioInfo.SetFrequency(info->GetFrequency());
    m_audioInfo.SetPrefferredBufferCount(info->GetPrefferredBufferCount());
}

int KRT_MediaBuffer::AllocateBuffer() {
    using media_buffer::OrDefault;
    // The old rings go first, which keeps old and new buffers from taking up memory together and
    // lets Fill append to empty rings.
    DeallocateBuffer();
    const int videoSize = OrDefault(m_videoInfo.GetBufferSize(), DEFAULT_VIDEO_BUFFER_SIZE);
    // A preferred count of 0 or less gives the default, and one above MAX_BUFFER_COUNT is cut to
    // it.
    const int videoCount = std::min(
        OrDefault(m_videoInfo.GetPrefferredBufferCount(), DEFAULT_BUFFER_COUNT), MAX_BUFFER_COUNT);
    const int audioSize = OrDefault(m_audioInfo.GetBufferSize(), DEFAULT_AUDIO_BUFFER_SIZE);
    const int audioCount = std::min(
        OrDefault(m_audioInfo.GetPrefferredBufferCount(), DEFAULT_BUFFER_COUNT), MAX_BUFFER_COUNT);
    try {
        Fill(m_videoBuffers, videoSize, videoCount);
        Fill(m_audioBuffers, audioSize, audioCount);
    } catch (const std::bad_alloc&) {
        // A failure in the audio ring gives up the finished video ring as well: the result is both
        // rings or neither.
        DeallocateBuffer();
        m_iVideoCount = 0;
        m_iAudioCount = 0;
        m_bReady = false;
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(400, L"MediaBuffer",
                             L"Cannot allocate %d video buffers of %d bytes and %d audio "
                             L"buffers of %d bytes.",
                             videoCount, videoSize, audioCount, audioSize);
        return -1;
    }
    m_iVideoCount = videoCount;
    m_iAudioCount = audioCount;
    m_bReady = true;
    return 0;
}

int KRT_MediaBuffer::DeallocateBuffer() {
    m_videoBuffers.clear();
    m_audioBuffers.clear();
    return 1;
}
