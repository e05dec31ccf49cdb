/*
 * Stores each stream property exactly as its setter receives it and returns it from the matching
 * getter, with no range check and no lock, so threads sharing an object must order their own
 * access.
 */
#pragma once
// The audio stream format as plain values, all 0 when made.
#include "runtime/KRT_IAudioBufferInfo.h"

class KRT_AudioBufferInfo : public KRT_IAudioBufferInfo {
public:
    KRT_EAudioFormat GetAudioFormat() const override { return m_eAudioFormat; }
    void SetAudioFormat(KRT_EAudioFormat format) override { m_eAudioFormat = format; }
    int GetFrequency() const override { return m_iFrequency; }
    void SetFrequency(int frequency) override { m_iFrequency = frequency; }
    int GetChannels() const override { return m_iChannels; }
    void SetChannels(int channels) override { m_iChannels = channels; }
    // Changing one value leaves the others alone; a caller describing a new stream sets each of
    // them.
    int GetBitsPerSample() const override { return m_iBitsPerSample; }
    void SetBitsPerSample(int bits) override { m_iBitsPerSample = bits; }
    int GetBufferSize() const override { return m_iBufferSize; }
    void SetBufferSize(int size) override { m_iBufferSize = size; }
    int GetPrefferredBufferCount() const override { return m_iPrefferredBufferCount; }
    void SetPrefferredBufferCount(int count) override { m_iPrefferredBufferCount = count; }

private:
    // Empty braces zero the enum; without them a new object's format would be indeterminate.
    KRT_EAudioFormat m_eAudioFormat{};
    int m_iFrequency = 0;
    int m_iChannels = 0;
    int m_iBitsPerSample = 0;
    int m_iBufferSize = 0;
    int m_iPrefferredBufferCount = 0;
};
