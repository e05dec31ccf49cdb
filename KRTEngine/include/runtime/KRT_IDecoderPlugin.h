#pragma once
// The contract of a video decoder plug-in, an outside component that opens a stream and
// writes decoded frames and audio blocks into the free buffers of a media pool: it sets
// each buffer's size and presentation time and then marks it filled. No decoder is part
// of the system.
#include <string>

class KRT_IAudioBufferInfo;
class KRT_IMediaBuffer;
class KRT_IVideoBufferInfo;

class KRT_IDecoderPlugin {
public:
    // What Query reports.
    enum QUERY : int {
        QUERY_RESUME_FLAG = 0,   // a byte
        QUERY_DURATION = 1,      // milliseconds, an int
        QUERY_END_OF_STREAM = 2, // a byte
        QUERY_DECODER_STATE = 3, // an int; DECODER_BUFFERING while it buffers
    };
    static constexpr int DECODER_BUFFERING = 4;

    virtual ~KRT_IDecoderPlugin() = default;

    // Non-zero when the stream opened. Points in milliseconds.
    virtual int OpenStream(const std::wstring& path, int inPoint, int outPoint, int a, int b, int c,
                           int flags) = 0;
    virtual void CloseStream() = 0;
    // Fill the format; 1 when the stream has that kind of data.
    virtual int GetVideoStreamInfo(KRT_IVideoBufferInfo* info) = 0;
    virtual int GetAudioStreamInfo(KRT_IAudioBufferInfo* info) = 0;
    // The pool the decoder fills from now on.
    virtual void SetMediaBuffer(KRT_IMediaBuffer* buffer) = 0;
    // Non-zero when decoding started at position (milliseconds).
    virtual int StartDecoding(int position) = 0;
    // Pauses (true) or resumes (false) decoding. Consumers resume it whenever they give a
    // buffer back, since a decoder that found no free buffer may have paused.
    virtual void SetDecodePause(bool pause, int reserved) = 0;
    // Writes the answer to what into result; the type of result depends on what.
    virtual int Query(int what, void* result) = 0;
    virtual std::wstring Command(const std::wstring& command) = 0;
};
