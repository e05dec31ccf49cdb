#pragma once
// The audio stream format that sizes the audio buffers of a media pool. The values come
// from the decoder; the format and frequency go to audio output as they are.

class KRT_IAudioBufferInfo {
public:
    // The decoder's format numbers; none is interpreted here.
    enum KRT_EAudioFormat : int {};

    virtual ~KRT_IAudioBufferInfo() = default;

    virtual KRT_EAudioFormat GetAudioFormat() const = 0;
    virtual void SetAudioFormat(KRT_EAudioFormat format) = 0;
    // Samples per second.
    virtual int GetFrequency() const = 0;
    virtual void SetFrequency(int frequency) = 0;
    virtual int GetChannels() const = 0;
    virtual void SetChannels(int channels) = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual void SetBitsPerSample(int bits) = 0;
    // Bytes per audio buffer.
    virtual int GetBufferSize() const = 0;
    virtual void SetBufferSize(int size) = 0;
    virtual int GetPrefferredBufferCount() const = 0;
    virtual void SetPrefferredBufferCount(int count) = 0;
};
