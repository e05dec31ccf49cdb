#pragma once
// The audio output queue of one media record, run by the record's audio thread. Each pass
// hands the pool's filled audio blocks, earliest first, to OpenAL on the record's free
// buffer names (holding back a first block that is ahead of the video and dropping one that
// is far behind it), then gives back the blocks OpenAL has played: they are freed, the
// decoder is resumed and the audio clock moves to the block now playing. It is made, run and
// destroyed on one thread, whose OpenAL context it makes that thread's own meanwhile.
#include "media/KRT_ALThreadContext.h"

#include <cstdint>
#include <deque>

class KRT_IBuffer;
struct KRT_MediaStruct;

class KRT_AudioQueue {
public:
    // Takes the record's OpenAL source and buffer names as they are now: made by its load.
    explicit KRT_AudioQueue(KRT_MediaStruct& media);
    KRT_AudioQueue(const KRT_AudioQueue&) = delete;
    KRT_AudioQueue& operator=(const KRT_AudioQueue&) = delete;

    // One pass. False when the record stopped running while a block waited for its time.
    bool Pass();
    // Whether the last pass found no filled block and OpenAL holds none of ours.
    bool Drained() const { return m_bNoneFilled && m_buffersInFlight.empty(); }
    // Reads and clears OpenAL's error state; only the first error of the queue's life is
    // logged, since the thread polls every few milliseconds.
    void CheckError(const wchar_t* operation);

private:
    enum class VideoWait {
        Due,         // the block's time has come: queue it
        Stopped,     // the record stopped running
        Interrupted, // a flush, a pause or a stop came: the block is not queued now
    };

    // Answers false when the record stopped running while the first block waited.
    bool QueueFilled();
    // Holds back a first block of time t (seconds) while it is ahead of the master time.
    VideoWait WaitForVideo(float t) const;
    void GiveBackPlayed();

    KRT_ALThreadContext m_threadContext;
    KRT_MediaStruct& m_media;
    uint32_t m_uiSource;
    std::deque<uint32_t> m_freeNames;
    std::deque<uint32_t> m_namesInFlight;
    std::deque<KRT_IBuffer*> m_buffersInFlight;
    bool m_bNoneFilled = true;
    bool m_bErrorLogged = false;
};
