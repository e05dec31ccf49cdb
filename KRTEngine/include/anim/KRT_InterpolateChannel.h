#pragma once
// A value channel whose key frames are evenly spaced by the step from the start time and
// blended linearly; one frame holds up to three values of T.
#include "anim/KRT_ChannelBase.h"

#include <cstddef>
#include <memory>
#include <type_traits>

template <typename T> struct KRT_InterpolateChannelKind;
template <> struct KRT_InterpolateChannelKind<float> {
    static constexpr KRT_TOKEN kToken = FLOATCHANNEL;
    static constexpr KRT_ValueKind kValueKind = KRT_ValueKind::Float;
};
template <> struct KRT_InterpolateChannelKind<int> {
    static constexpr KRT_TOKEN kToken = INTCHANNEL;
    static constexpr KRT_ValueKind kValueKind = KRT_ValueKind::Int32;
};
template <> struct KRT_InterpolateChannelKind<unsigned int> {
    static constexpr KRT_TOKEN kToken = UNSIGNEDINTCHANNEL;
    static constexpr KRT_ValueKind kValueKind = KRT_ValueKind::UInt32;
};

template <typename T> class KRT_InterpolateChannel : public KRT_ChannelBase {
public:
    // The update assembles one frame in a buffer of this many values.
    static constexpr int kMaxFrameSize = 3;

    KRT_InterpolateChannel();
    // Allocates frameSize * frameCount zeroed values when both are non-zero; a frame size
    // above kMaxFrameSize is refused and leaves the channel without keys.
    KRT_InterpolateChannel(unsigned int frameSize, unsigned int frameCount);
    ~KRT_InterpolateChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRT_InterpolateChannelKind<T>::kToken; }

    bool Update(float time) override;
    void Reset() override {}
    void Start() override {}
    void Stop() override {}
    void Continue() override {}
    void Show(float) override {}

    // Copies one frame (frame-size values) into frame index.
    void SetFrameValue(unsigned int index, const void* value) override;
    // Replaces all keys; the length must be frame count * frame size values.
    bool SetAllFrameValues(const void* data, int byteLength) override;
    // Key times follow from the step.
    void SetFrameTime(unsigned int, const void*) override {}
    bool SetAllFrameTime(const void*, int) override { return true; }

    bool SetDestinationPointerToPrimitive(void* field) override;
    // A value channel has no object destination: refused.
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;

    // Accepts 1 to kMaxFrameSize.
    bool SetFrameSize(int frameSize) override;

    std::optional<KRT_ValueKind> GetValueKind() const override {
        return KRT_InterpolateChannelKind<T>::kValueKind;
    }

    uint32_t RecalculateHash() const { return GetHash(); }

private:
    // Frame count, frame size and the stored keys agree, so every index below is valid.
    bool HasUsableKeys() const;
    // Fills out with the frame-size values to show at time; answers the Update result.
    bool FloatFrame(float time, T* out) const requires std::is_same_v<T, float>;
    bool IntegerFrame(float time, T* out) const requires(!std::is_same_v<T, float>);
    void CopyFrame(size_t frame, T* out) const;

    std::unique_ptr<T[]> m_pValues;
    size_t m_uiValueCount = 0;
    T* m_pDestination = nullptr;
};

extern template class KRT_InterpolateChannel<float>;
extern template class KRT_InterpolateChannel<int>;
extern template class KRT_InterpolateChannel<unsigned int>;
