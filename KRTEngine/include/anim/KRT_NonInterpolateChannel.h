#pragma once
// A value channel holding one value per key at explicit key times; it switches from key
// to key and writes the key's value into every value of the bound field.
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_KeyTimeSearch.h"

#include <cstddef>
#include <memory>

template <typename T> struct KRT_NonInterpolateChannelKind;
template <> struct KRT_NonInterpolateChannelKind<int> {
    static constexpr KRT_TOKEN kToken = INTCHANNELNOINTERPOLATION;
    static constexpr KRT_ValueKind kValueKind = KRT_ValueKind::Int32;
};
template <> struct KRT_NonInterpolateChannelKind<bool> {
    static constexpr KRT_TOKEN kToken = BOOLCHANNEL;
    static constexpr KRT_ValueKind kValueKind = KRT_ValueKind::Bool;
};

template <typename T> class KRT_NonInterpolateChannel : public KRT_ChannelBase {
public:
    // Values of the bound field written per update.
    static constexpr int kMaxFrameSize = 3;

    KRT_NonInterpolateChannel();
    ~KRT_NonInterpolateChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRT_NonInterpolateChannelKind<T>::kToken; }

    bool Update(float time) override;
    void Reset() override {}
    void Start() override {}
    void Stop() override {}
    void Continue() override {}
    void Show(float) override {}

    // One value per key; bools are read as one byte each.
    void SetFrameValue(unsigned int index, const void* value) override;
    bool SetAllFrameValues(const void* data, int byteLength) override;
    // Key times: floats in seconds from the start time, ascending.
    void SetFrameTime(unsigned int index, const void* time) override;
    bool SetAllFrameTime(const void* data, int byteLength) override;

    bool SetDestinationPointerToPrimitive(void* field) override;
    // A value channel has no object destination: refused.
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;

    // Accepts 1 to kMaxFrameSize.
    bool SetFrameSize(int frameSize) override;

    std::optional<KRT_ValueKind> GetValueKind() const override {
        return KRT_NonInterpolateChannelKind<T>::kValueKind;
    }

    uint32_t RecalculateHash() const { return GetHash(); }

private:
    bool HasUsableKeys() const;
    // The key shown at a mapped time.
    size_t KeyAt(float mappedTime) const;

    std::unique_ptr<T[]> m_pValues;
    size_t m_uiValueCount = 0;
    std::unique_ptr<float[]> m_pTimes;
    size_t m_uiTimeCount = 0;
    // Settled whenever the key times change.
    KRT_KeyTimeSearch m_search;
    T* m_pDestination = nullptr;
};

extern template class KRT_NonInterpolateChannel<int>;
extern template class KRT_NonInterpolateChannel<bool>;
