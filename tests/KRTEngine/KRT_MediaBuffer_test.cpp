// The buffer pool of a media record: sizing from the stream formats, the free-buffer ring,
// lookups by index, flushing, and the metadata copy of one buffer.
#include "runtime/KRT_Buffer.h"
#include "runtime/KRT_MediaBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace KRT_MediaBuffer_test {

namespace {

// The buffers of a stream in index order.
std::vector<KRT_IBuffer*> Video(const KRT_MediaBuffer& pool) {
    std::vector<KRT_IBuffer*> buffers;
    for (int i = 0; i < pool.GetVideoBufferCount(); ++i) {
        KRT_IBuffer* buffer = nullptr;
        // This helper returns a value, so it can use EXPECT but not ASSERT, which needs a void
        // function. A failed lookup therefore puts a null pointer in the list and the loop goes
        // on.
        EXPECT_EQ(pool.GetVideoBuffer(i, buffer), 0);
        buffers.push_back(buffer);
    }
    return buffers;
}

// Leaves the ring without a free buffer, which is the state in which a plain search fails and only
// a forced one can succeed.
void FillAll(const std::vector<KRT_IBuffer*>& buffers) {
    for (KRT_IBuffer* buffer : buffers)
        buffer->SetBufferState(KRT_BUFFER_FILLED);
}

// A pool of count video buffers of size bytes.
void Allocate(KRT_MediaBuffer& pool, int size, int count) {
    // Only size and count are set, and the audio format is not touched. Pools built here therefore
    // get an audio ring of the default 20 buffers, which the index and flush tests count on.
    KRT_VideoBufferInfo info;
    info.SetBufferSize(size);
    info.SetPrefferredBufferCount(count);
    pool.SetVideoBufferInfo(&info);
    // A failed ASSERT leaves this helper only. The calling test carries on with a pool that may
    // hold no buffers.
    ASSERT_EQ(pool.AllocateBuffer(), 0);
}

TEST(KRT_MediaBuffer, FormatsSizeThePoolAndZeroOrNonsenseMeansTheDefault) {
    struct Case {
        int videoSize, videoCount, audioSize, audioCount;
        int wantVideoSize, wantVideoCount, wantAudioSize, wantAudioCount;
    };
    // Zero and negative values both fall back to 49152 x 20 for video and 288000 x 20 for audio.
    // The last row asks for 5000 buffers and is cut to MAX_BUFFER_COUNT; its size of 1 byte is
    // legal and keeps that large pool small.
    const Case cases[] = {
        {0, 0, 0, 0, 49152, 20, 288000, 20},
        {100, 3, 7, 2, 100, 3, 7, 2},
        {-1, -5, -100, -1, 49152, 20, 288000, 20},
        {1, 5000, 1, 1, 1, KRT_MediaBuffer::MAX_BUFFER_COUNT, 1, 1},
    };
    for (const Case& c : cases) {
        const std::string label =
            "video " + std::to_string(c.videoSize) + " x " + std::to_string(c.videoCount);
        KRT_MediaBuffer pool;
        EXPECT_FALSE(pool.IsReady());
        KRT_VideoBufferInfo video;
        video.SetBufferSize(c.videoSize);
        video.SetPrefferredBufferCount(c.videoCount);
        KRT_AudioBufferInfo audio;
        audio.SetBufferSize(c.audioSize);
        audio.SetPrefferredBufferCount(c.audioCount);
        pool.SetVideoBufferInfo(&video);
        pool.SetAudioBufferInfo(&audio);
        ASSERT_EQ(pool.AllocateBuffer(), 0) << label;
        EXPECT_TRUE(pool.IsReady()) << label;

        // The counts are asserted before the loops below, because the audio loop runs to the
        // wanted count and would otherwise use indexes the pool does not hold.
        ASSERT_EQ(pool.GetVideoBufferCount(), c.wantVideoCount) << label;
        ASSERT_EQ(pool.GetAudioBufferCount(), c.wantAudioCount) << label;
        EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FREE), c.wantVideoCount) << label;
        EXPECT_EQ(pool.GetAudioBufferCount(KRT_BUFFER_FREE), c.wantAudioCount) << label;
        for (KRT_IBuffer* buffer : Video(pool)) {
            EXPECT_EQ(buffer->GetMaxBufferSize(), c.wantVideoSize) << label;
            // A buffer made by the pool reports its whole capacity as its size from the start. A
            // KRT_Buffer constructed directly starts at size 0, as the last test of the file
            // shows.
            EXPECT_EQ(buffer->GetBufferSize(), c.wantVideoSize) << label;
        }
        for (int i = 0; i < c.wantAudioCount; ++i) {
            KRT_IBuffer* buffer = nullptr;
            ASSERT_EQ(pool.GetAudioBuffer(i, buffer), 0) << label;
            EXPECT_EQ(buffer->GetMaxBufferSize(), c.wantAudioSize) << label;
            EXPECT_EQ(buffer->GetBufferSize(), c.wantAudioSize) << label;
            EXPECT_EQ(buffer->GetBufferState(), KRT_BUFFER_FREE) << label;
        }
    }
}

TEST(KRT_MediaBuffer, FormatRecordsAreCopiedFieldByField) {
    KRT_VideoBufferInfo video;
    video.SetVideoFormat(KRT_VIDEO_FORMAT_YUV420);
    video.SetVideoWidth(640);
    video.SetVideoHeight(360);
    // 345600 is one 640 x 360 picture in YUV420: 230400 luma bytes plus half as many for the two
    // chroma planes.
    video.SetBufferSize(345600);
    video.SetPrefferredBufferCount(8);
    KRT_AudioBufferInfo audio;
    // The cast pushes a plain number through the enum-typed setter. The pool has to hand the same
    // number back without mapping it to something else.
    audio.SetAudioFormat(static_cast<KRT_IAudioBufferInfo::KRT_EAudioFormat>(0x1101));
    audio.SetFrequency(48000);
    audio.SetChannels(2);
    audio.SetBitsPerSample(16);
    audio.SetBufferSize(4096);
    audio.SetPrefferredBufferCount(6);

    // AllocateBuffer is not called here: the records can be read back as soon as they are set.
    // Within each record the numbers all differ, so two fields swapped in the copy would show up.
    KRT_MediaBuffer pool;
    pool.SetVideoBufferInfo(&video);
    pool.SetAudioBufferInfo(&audio);
    const KRT_VideoBufferInfo& v = pool.GetVideoBufferInfo();
    EXPECT_EQ(v.GetVideoFormat(), KRT_VIDEO_FORMAT_YUV420);
    EXPECT_EQ(v.GetVideoWidth(), 640);
    EXPECT_EQ(v.GetVideoHeight(), 360);
    EXPECT_EQ(v.GetBufferSize(), 345600);
    EXPECT_EQ(v.GetPrefferredBufferCount(), 8);
    const KRT_AudioBufferInfo& a = pool.GetAudioBufferInfo();
    EXPECT_EQ(a.GetAudioFormat(), 0x1101);
    EXPECT_EQ(a.GetFrequency(), 48000);
    EXPECT_EQ(a.GetChannels(), 2);
    EXPECT_EQ(a.GetBitsPerSample(), 16);
    EXPECT_EQ(a.GetBufferSize(), 4096);
    EXPECT_EQ(a.GetPrefferredBufferCount(), 6);
}

TEST(KRT_MediaBuffer, PoolWithoutBuffersAnswersNoBufferAndTouchesNothing) {
    KRT_MediaBuffer pool;
    // A non-null address that is only compared and never dereferenced. It makes "left alone" and
    // "set to null" two different results.
    KRT_IBuffer* sentinel = reinterpret_cast<KRT_IBuffer*>(&pool);
    KRT_IBuffer* out = sentinel;
    EXPECT_EQ(pool.GetVideoBuffer(0, out), KRT_IMediaBuffer::NO_BUFFER);
    EXPECT_EQ(out, sentinel) << "video lookups leave the out value";
    EXPECT_EQ(pool.GetAudioBuffer(0, out), KRT_IMediaBuffer::NO_BUFFER);
    EXPECT_EQ(out, nullptr) << "audio lookups clear it";
    EXPECT_EQ(pool.GetVideoBufferCount(), 0);
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FREE), 0);
    EXPECT_EQ(pool.GetAudioBufferCount(KRT_BUFFER_FILLED), 0);
    EXPECT_EQ(pool.FlushVideoBuffers(), 1);
    EXPECT_EQ(pool.FlushAudioBuffers(), 1);
    out = sentinel;
    // Force does not help when there are no buffers: the search still answers 0 and clears the out
    // value, just as the unforced one does.
    EXPECT_EQ(pool.GetFreeVideoBuffer(out, true), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pool.GetFreeAudioBuffer(out, false), 0);

    // Freed buffers are gone even though the counts stay.
    Allocate(pool, 16, 3);
    EXPECT_EQ(pool.DeallocateBuffer(), 1);
    // The plain count is still the 3 that were allocated, while the count by state looks at the
    // buffers themselves and finds none. A loop over the plain count must therefore be ready for
    // NO_BUFFER after a deallocation.
    EXPECT_EQ(pool.GetVideoBufferCount(), 3);
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FREE), 0);
    EXPECT_EQ(pool.GetVideoBuffer(0, out), KRT_IMediaBuffer::NO_BUFFER);
    EXPECT_EQ(pool.GetFreeVideoBuffer(out, false), 0);
    EXPECT_EQ(pool.FlushVideoBuffers(), 1);
}

TEST(KRT_MediaBuffer, IndexesOutsideTheRingAnswerNoBuffer) {
    KRT_MediaBuffer pool;
    Allocate(pool, 16, 3);
    KRT_IBuffer* out = nullptr;
    // For a ring of 3 the valid indexes are 0 to 2, so 3 is the first one past the end and -1 the
    // first one before it.
    for (int index : {-1, 3, 1000})
        EXPECT_EQ(pool.GetVideoBuffer(index, out), KRT_IMediaBuffer::NO_BUFFER) << index;
    for (int index : {-1, 20}) // the audio ring holds the default 20
        EXPECT_EQ(pool.GetAudioBuffer(index, out), KRT_IMediaBuffer::NO_BUFFER) << index;
    EXPECT_EQ(out, nullptr);
}

TEST(KRT_MediaBuffer, FreeSearchWalksTheRingFromWhereItLastFoundOne) {
    KRT_MediaBuffer pool;
    Allocate(pool, 16, 4);
    const std::vector<KRT_IBuffer*> b = Video(pool);

    // The cursor stays on a buffer that is still free.
    KRT_IBuffer* first = nullptr;
    KRT_IBuffer* second = nullptr;
    ASSERT_EQ(pool.GetFreeVideoBuffer(first, false), 1);
    // A search does not reserve what it finds. Until the caller changes the buffer's state, the
    // next search returns the same buffer again.
    ASSERT_EQ(pool.GetFreeVideoBuffer(second, false), 1);
    EXPECT_EQ(first, b[0]);
    EXPECT_EQ(second, b[0]);

    // It advances past filled buffers only, and wraps.
    b[0]->SetBufferState(KRT_BUFFER_FILLED);
    // A handed-over buffer is no more available than a filled one, so the search passes 0 and 1
    // and stops at 2.
    b[1]->SetBufferState(KRT_BUFFER_HANDED_OVER);
    KRT_IBuffer* out = nullptr;
    ASSERT_EQ(pool.GetFreeVideoBuffer(out, false), 1);
    EXPECT_EQ(out, b[2]);
    b[2]->SetBufferState(KRT_BUFFER_FILLED);
    b[3]->SetBufferState(KRT_BUFFER_FILLED);
    // Buffer 0 lies behind the cursor, which stands on 2. The search looks at 2 and 3, finds both
    // filled, and reaches 0 only by going round the end.
    b[0]->SetBufferState(KRT_BUFFER_FREE);
    ASSERT_EQ(pool.GetFreeVideoBuffer(out, false), 1);
    EXPECT_EQ(out, b[0]) << "wrapped round";
}

TEST(KRT_MediaBuffer, FullRingAnswersNothingAndForceTakesTheBufferAtTheCursor) {
    KRT_MediaBuffer pool;
    Allocate(pool, 16, 5);
    const std::vector<KRT_IBuffer*> b = Video(pool);
    b[0]->SetBufferState(KRT_BUFFER_FILLED);
    b[1]->SetBufferState(KRT_BUFFER_FILLED);
    KRT_IBuffer* out = nullptr;
    ASSERT_EQ(pool.GetFreeVideoBuffer(out, false), 1);
    ASSERT_EQ(out, b[2]); // the cursor now stands on buffer 2

    FillAll(b);
    // Starting from a non-null value shows that a failed search clears the pointer instead of
    // leaving an old buffer in the caller's hand.
    out = b[4];
    EXPECT_EQ(pool.GetFreeVideoBuffer(out, false), 0);
    EXPECT_EQ(out, nullptr);
    // One look at each buffer brings the cursor back where it started.
    EXPECT_EQ(pool.GetFreeVideoBuffer(out, true), 1);
    EXPECT_EQ(out, b[2]);
    // Taking a buffer by force does not change its state: all five still read FILLED. The caller
    // holds a buffer whose contents were waiting to be used and has to set the state itself.
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FILLED), 5);
}

TEST(KRT_MediaBuffer, RingMadeSmallerUnderTheCursorStartsAgainAtItsFirstBuffer) {
    KRT_MediaBuffer pool;
    Allocate(pool, 16, 5);
    const std::vector<KRT_IBuffer*> b = Video(pool);
    // With 0 to 3 filled, the search has to move the cursor to index 4, which a ring of two no
    // longer has.
    for (int i = 0; i < 4; ++i)
        b[i]->SetBufferState(KRT_BUFFER_FILLED);
    KRT_IBuffer* out = nullptr;
    ASSERT_EQ(pool.GetFreeVideoBuffer(out, false), 1);
    ASSERT_EQ(out, b[4]);

    // The second allocation replaces the ring, so the pointers in b belong to the old one and the
    // expected buffer is fetched anew. Cursor 4 is outside 0 to 1, and the search begins at 0.
    Allocate(pool, 16, 2);
    ASSERT_EQ(pool.GetFreeVideoBuffer(out, false), 1);
    EXPECT_EQ(out, Video(pool)[0]);
}

TEST(KRT_MediaBuffer, FlushSetsEveryBufferFree) {
    KRT_MediaBuffer pool;
    Allocate(pool, 16, 4);
    const std::vector<KRT_IBuffer*> b = Video(pool);
    b[1]->SetBufferState(KRT_BUFFER_FILLED);
    b[3]->SetBufferState(KRT_BUFFER_HANDED_OVER);
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FILLED), 1);
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_HANDED_OVER), 1);
    EXPECT_EQ(pool.FlushVideoBuffers(), 1);
    EXPECT_EQ(pool.GetVideoBufferCount(KRT_BUFFER_FREE), 4);

    KRT_IBuffer* audio = nullptr;
    // Index 19 is the last of the default 20 audio buffers, so the flush has to reach the very end
    // of the ring to free it.
    ASSERT_EQ(pool.GetAudioBuffer(19, audio), 0);
    audio->SetBufferState(KRT_BUFFER_FILLED);
    EXPECT_EQ(pool.FlushAudioBuffers(), 1);
    EXPECT_EQ(audio->GetBufferState(), KRT_BUFFER_FREE);
}

TEST(KRT_Buffer, MetadataBlockIsReusedOnlyWhileTheLastLengthHoldsTheNewOne) {
    KRT_Buffer buffer(8);
    EXPECT_EQ(buffer.GetMetadata(), nullptr);
    // Only the address of this variable matters. The buffer keeps it as a tag and gives it back
    // unchanged.
    int owner = 0;
    buffer.SetMetadata(&owner, "hello", 5);
    ASSERT_NE(buffer.GetMetadata(), nullptr);
    // Six bytes are compared for a length of five: the block carries a closing zero that
    // GetMetadataSize does not count.
    EXPECT_EQ(std::memcmp(buffer.GetMetadata(), "hello\0", 6), 0);
    EXPECT_EQ(buffer.GetMetadataSize(), 5u);
    EXPECT_EQ(buffer.GetMetadataOwner(), &owner);

    const char* block = buffer.GetMetadata();
    buffer.SetMetadata(nullptr, "abc", 3);
    EXPECT_EQ(buffer.GetMetadata(), block) << "3 bytes fit the block of 5";
    EXPECT_EQ(std::memcmp(buffer.GetMetadata(), "abc\0", 4), 0);
    EXPECT_EQ(buffer.GetMetadataSize(), 3u);
    EXPECT_EQ(buffer.GetMetadataOwner(), nullptr);

    // The size kept is 3, so 4 bytes take a new block (which must hold all four).
    buffer.SetMetadata(&owner, "wxyz", 4);
    EXPECT_EQ(std::memcmp(buffer.GetMetadata(), "wxyz\0", 5), 0);
    EXPECT_EQ(buffer.GetMetadataSize(), 4u);

    // Length 0 still gives a readable empty string. A null pointer comes back only before the
    // first SetMetadata and after ClearMetadata.
    buffer.SetMetadata(&owner, "", 0);
    EXPECT_STREQ(buffer.GetMetadata(), "");
    buffer.ClearMetadata();
    EXPECT_EQ(buffer.GetMetadata(), nullptr);
    EXPECT_EQ(buffer.GetMetadataSize(), 0u);
    EXPECT_EQ(buffer.GetMetadataOwner(), nullptr);
}

TEST(KRT_Buffer, HoldsItsFieldsAndTakesOverAReplacementBlock) {
    KRT_Buffer buffer(32);
    EXPECT_EQ(buffer.GetMaxBufferSize(), 32);
    EXPECT_EQ(buffer.GetBufferSize(), 0);
    EXPECT_EQ(buffer.GetBufferState(), KRT_BUFFER_FREE);
    EXPECT_EQ(buffer.GetPts(), 0);
    buffer.SetPts(int64_t{1} << 40); // beyond 32 bits of milliseconds
    EXPECT_EQ(buffer.GetPts(), int64_t{1} << 40);
    buffer.SetId(7);
    EXPECT_EQ(buffer.GetId(), 7);
    EXPECT_TRUE(buffer.Lock());
    EXPECT_TRUE(buffer.Unlock());

    uint8_t* old = buffer.GetBuffer();
    std::memset(old, 0xAB, 32); // the whole capacity is writable
    // The capacity follows the block, larger or smaller, whatever size the filler claims.
    for (int capacity : {64, 8}) {
        // Ownership crosses over here: the buffer takes the new block, and the block it held until
        // now belongs to the caller, who has to free it with delete[].
        buffer.SetBuffer(new uint8_t[capacity], capacity);
        // The size is stored as given and is not limited to the capacity. In the second round it
        // says 64 over a block of 8, so a write has to be bounded by GetMaxBufferSize.
        buffer.SetBufferSize(64);
        EXPECT_NE(buffer.GetBuffer(), old);
        EXPECT_EQ(buffer.GetMaxBufferSize(), capacity);
        EXPECT_EQ(buffer.GetBufferSize(), 64);
        std::memset(buffer.GetBuffer(), 0xCD, static_cast<size_t>(capacity));
        delete[] old; // the caller took the old block over
        old = buffer.GetBuffer();
    }
    // The death test runs its statement in a child process, so the block of this process is not
    // replaced. A null block with a capacity above zero ends the process with a message that
    // contains "capacity".
    EXPECT_DEATH(buffer.SetBuffer(nullptr, 16), "capacity");
}

} // namespace

} // namespace KRT_MediaBuffer_test
