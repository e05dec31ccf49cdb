/*
 * Moves decoded audio blocks from the media pool to an OpenAL source and back. Each pass first
 * queues the filled blocks in time order, as far as free buffer names last, then frees those the
 * source has played. The blocks and names in flight sit in two queues that grow and shrink
 * together, so their fronts belong to the same piece of sound. For a clip with video, the first
 * block of a pass is held until the master time has nearly reached it.
 */
#include "media/KRT_AudioQueue.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "media/KRT_MediaPoolLock.h"
#include "media/KRT_OpenALDevice.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_MediaStruct.h"

#include <AL/al.h>

#include <algorithm>
#include <vector>

namespace audio_queue {

// Seconds: a first audio block this far ahead of the master time waits, this far behind is
// dropped when another one follows it.
constexpr float kAudioAhead = 0.01f;
constexpr float kAudioBehind = 0.05f;
constexpr unsigned kAudioSyncPollMicroseconds = 1000;

// The filled audio blocks of the pool, earliest first; the caller holds the pool lock.
std::vector<KRT_IBuffer*> FilledBlocks(KRT_MediaBuffer& pool) {
    std::vector<KRT_IBuffer*> filled;
    for (int i = 0; i < pool.GetAudioBufferCount(); ++i) {
        KRT_IBuffer* buffer = nullptr;
        if (pool.GetAudioBuffer(i, buffer) == 0 && buffer != nullptr &&
            buffer->GetBufferState() == KRT_BUFFER_FILLED)
            filled.push_back(buffer);
    }
    // The stable sort keeps blocks with equal times in pool order.
    std::stable_sort(filled.begin(), filled.end(), [](const KRT_IBuffer* a, const KRT_IBuffer* b) {
        return a->GetPts() < b->GetPts();
    });
    return filled;
}

// Block times count in milliseconds: 1500 becomes 1.5.
float Seconds(const KRT_IBuffer& buffer) {
    return static_cast<float>(static_cast<double>(buffer.GetPts()) / 1000.0);
}

} // namespace audio_queue

KRT_AudioQueue::KRT_AudioQueue(KRT_MediaStruct& media)
    : m_media(media), m_uiSource(media.m_alNames.Source()),
      m_freeNames(media.m_alNames.Buffers().begin(), media.m_alNames.Buffers().end()) {}

// Once a check has failed, later calls only clear the OpenAL error flag, so a lasting fault is not
// reported on each pass.
void KRT_AudioQueue::CheckError(const wchar_t* operation) {
    if (m_bErrorLogged)
        alGetError();
    else if (!KRT_OpenALDevice::CheckError(operation))
        m_bErrorLogged = true;
}

// Returns false only when playing was stopped during the wait for the video; played blocks are
// then not given back here.
bool KRT_AudioQueue::Pass() {
    if (!QueueFilled())
        return false;
    GiveBackPlayed();
    return true;
}

bool KRT_AudioQueue::QueueFilled() {
    using namespace audio_queue;
    KRT_MediaBuffer& pool = *m_media.m_pMediaBuffer;
    std::vector<KRT_IBuffer*> filled;
    {
        // The pool lock covers only the collecting. The wait for the video can be long and must
        // not keep others from the pool, hence the second look at each block's state below.
        KRT_MediaPoolLock guard(pool);
        filled = FilledBlocks(pool);
    }
    m_bNoneFilled = filled.empty();
    // Each block needs a name of its own: with 3 free names and 5 filled blocks, the last 2 stay
    // filled for a later pass.
    const size_t taken = std::min(m_freeNames.size(), filled.size());
    bool first = true;
    for (size_t k = 0; k < taken; ++k) {
        KRT_IBuffer& buffer = *filled[k];
        buffer.Lock();
        // A flush may have taken it back since it was collected.
        if (buffer.GetBufferState() != KRT_BUFFER_FILLED) {
            buffer.Unlock();
            continue;
        }
        const float t = Seconds(buffer);
        // Only the first block is timed against the video; those after it simply follow in the
        // source's queue.
        if (first && pool.HasVideo()) {
            switch (WaitForVideo(t)) {
            case VideoWait::Stopped:
                buffer.SetBufferState(KRT_BUFFER_FREE);
                buffer.Unlock();
                return false;
            case VideoWait::Interrupted:
                // Left filled: the flush takes it back, or a later pass plays it.
                buffer.Unlock();
                return true;
            case VideoWait::Due:
                break;
            }
            // Drops a late block only if another one was taken after it. At master time 2.0 a
            // block for 1.9 lags by 0.1, more than 0.05, and is freed. As first stays true, the
            // next block is timed in turn.
            if (k + 1 < taken && m_media.m_fMasterTime.load() - t > kAudioBehind) {
                buffer.SetBufferState(KRT_BUFFER_FREE);
                buffer.Unlock();
                continue;
            }
        }
        first = false;
        // The new state keeps the next pass from collecting the block again while the source still
        // has it.
        buffer.SetBufferState(KRT_BUFFER_HANDED_OVER);
        m_buffersInFlight.push_back(&buffer);
        const ALuint name = m_freeNames.front();
        m_freeNames.pop_front();
        m_namesInFlight.push_back(name);
        if (m_uiSource != 0) {
            const KRT_AudioBufferInfo& format = pool.GetAudioBufferInfo();
            // Keeps the size within the block's memory, as alBufferData reads that many bytes.
            const int bytes = std::clamp(buffer.GetBufferSize(), 0, buffer.GetMaxBufferSize());
            alBufferData(name, static_cast<ALenum>(format.GetAudioFormat()), buffer.GetBuffer(),
                         bytes, format.GetFrequency());
            CheckError(L"alBufferData");
            alSourceQueueBuffers(m_uiSource, 1, &name);
            CheckError(L"alSourceQueueBuffers");
        }
        // Names are reused, so this replaces the time of the block that had the name before.
        m_media.m_bufferTimes[name] = t;
        buffer.Unlock();
    }
    return true;
}

// Polls until the block is at most 0.01 seconds ahead: a block for 1.0 is due from about 0.99. The
// caller holds the block's lock meanwhile, so a flush has to be able to end the wait.
KRT_AudioQueue::VideoWait KRT_AudioQueue::WaitForVideo(float t) const {
    using namespace audio_queue;
    // The master time stands still while the clip is paused or stopped, and also when no
    // renderer asks for frames: the wait ends on anything that changes the record's playing.
    while (t - m_media.m_fMasterTime.load() > kAudioAhead) {
        if (!m_media.m_bRunning.load())
            return VideoWait::Stopped;
        if (m_media.m_bFlushing.load() ||
            m_media.m_iPlayState.load() != KRT_MediaStruct::PLAY_PLAYING)
            return VideoWait::Interrupted;
        KRTPlatform::KrtSleep(kAudioSyncPollMicroseconds);
    }
    return VideoWait::Due;
}

void KRT_AudioQueue::GiveBackPlayed() {
    using namespace audio_queue;
    ALint processed = 0;
    if (m_uiSource != 0) {
        alGetSourcei(m_uiSource, AL_BUFFERS_PROCESSED, &processed);
        CheckError(L"alGetSourcei(AL_BUFFERS_PROCESSED)");
    }
    // Without a source the count stays 0 and nothing is given back.
    for (ALint p = 0; p < processed && !m_namesInFlight.empty(); ++p) {
        const ALuint expected = m_namesInFlight.front();
        m_namesInFlight.pop_front();
        m_freeNames.push_back(expected);
        ALuint unqueued = 0;
        alSourceUnqueueBuffers(m_uiSource, 1, &unqueued);
        CheckError(L"alSourceUnqueueBuffers");
        if (unqueued != expected) {
            if (KRTError* error = KRTError::getSingletonPtr())
                error->SubmitLog(1, L"MediaEngine",
                                 L"Audio of \"%s\": OpenAL gave back buffer %d out of order.",
                                 m_media.GetLoadedName().c_str(), static_cast<int>(unqueued));
        }
        // Blocks come back in the order they were queued, so the oldest one belongs to the name
        // just taken.
        KRT_IBuffer* played = m_buffersInFlight.front();
        m_buffersInFlight.pop_front();
        played->Lock();
        played->SetBufferState(KRT_BUFFER_FREE);
        played->Unlock();
        // A block is free again, so the decoder may go on filling.
        if (m_media.m_pDecoder != nullptr)
            m_media.m_pDecoder->SetDecodePause(false, 0);
        // The audio clock moves to the start of the block now at the front; with none left it
        // keeps its last value.
        if (!m_buffersInFlight.empty())
            m_media.m_fAudioClock = Seconds(*m_buffersInFlight.front());
    }
}
