#include "anim/KRT_InterpolateChannel.h"

#include "KRTAssert.h"
#include "KRT_FloatRemainder.h"
#include "KRT_ValueChannelData.h"
#include "scene/KRT_IVisitor.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace KRT_ValueChannelData;

namespace {

// Text-effect parameters driven by an unsigned channel jump to the next key at once.
bool IsStepwiseUnsignedCode(KRT_Base::TARGET code) {
    return code == 67 || code == 68;
}

// The extra angle pair of a transformation holds each key until the next.
constexpr KRT_Base::TARGET kHoldingFloatCode = 49;

// The share of the way from key k to key k + 1.
float BlendWeight(float r, float step, double reciprocal) {
    return static_cast<float>(KRT_FloatRemainder::Remainder(r, step, reciprocal) /
                              static_cast<double>(step));
}

// A quotient fraction that rounds to this float or above counts as the next whole number.
constexpr float kRoundUpFraction = 0.9999f;

// Where r lies among keys spaced by step: the key it has reached (the integer part of the
// double quotient r / step, plus one when its fraction rounded to float reaches
// kRoundUpFraction), at most keys; whether it was rounded up; and the blend weight.
struct KeyPosition {
    size_t index;
    bool roundedUp;
    float weight;
};

KeyPosition LocateKey(float r, float step, double reciprocal, size_t keys) {
    KRT_FloatRemainder::Division division;
    if (KRT_FloatRemainder::Divide(r, step, reciprocal, division, 0x1p20)) {
        const size_t whole = static_cast<size_t>(division.whole);
        // The weight as the rule takes it: the remainder divided by the step, in double.
        const double share = division.remainder / static_cast<double>(step);
        // The exact quotient r / step is whole + share; rounded to double it moves by at
        // most 2^-33 here. Away from the next whole number and from the round-up fraction,
        // the rounded quotient therefore has this whole part and a fraction on the same side.
        constexpr double kMargin = 0x1p-20;
        constexpr double kRoundUp = static_cast<double>(kRoundUpFraction);
        if (share < 1.0 - kMargin && std::fabs(share - kRoundUp) > kMargin) {
            const bool roundedUp = share >= kRoundUp;
            const size_t index = whole + (roundedUp ? 1 : 0);
            return {std::min(index, keys), roundedUp, static_cast<float>(share)};
        }
    }
    double whole;
    const double fraction = std::modf(static_cast<double>(r) / static_cast<double>(step), &whole);
    const bool roundedUp = static_cast<float>(fraction) >= kRoundUpFraction;
    const double index = whole + (roundedUp ? 1.0 : 0.0);
    size_t k = 0;
    if (index > 0.0)
        k = index >= static_cast<double>(keys) ? keys : static_cast<size_t>(index);
    return {k, roundedUp, BlendWeight(r, step, reciprocal)};
}

// Calls f for each value index of a frame of 1 to 3 values.
template <typename F> void ForEachValue(size_t frameSize, F f) {
    static_assert(KRT_InterpolateChannel<float>::kMaxFrameSize == 3);
    f(0);
    if (frameSize > 1)
        f(1);
    if (frameSize > 2)
        f(2);
}

// The store of Write, unrolled for frames of 1 to 3 values.
template <typename T> void WriteFrame(T* field, const T* values, size_t frameSize, bool* changed) {
    ForEachValue(frameSize, [&](size_t i) {
        if (!(field[i] == values[i])) {
            field[i] = values[i];
            if (changed)
                *changed = true;
        }
    });
}

bool IsUsableStep(float step) {
    return step > 0.0f && std::isfinite(step);
}

} // namespace

template <typename T> KRT_InterpolateChannel<T>::KRT_InterpolateChannel() = default;

template <typename T>
KRT_InterpolateChannel<T>::KRT_InterpolateChannel(unsigned int frameSize, unsigned int frameCount)
    : KRT_ChannelBase(0, frameCount) {
    if (frameSize > static_cast<unsigned int>(kMaxFrameSize)) {
        Log(101, L"Frame size %u refused: at most %d values per frame", frameSize, kMaxFrameSize);
        return;
    }
    KRT_ChannelBase::SetFrameSize(static_cast<int>(frameSize));
    if (frameSize != 0 && frameCount != 0) {
        m_uiValueCount = static_cast<size_t>(frameSize) * frameCount;
        m_pValues = std::make_unique<T[]>(m_uiValueCount);
    }
}

template <typename T> KRT_InterpolateChannel<T>::~KRT_InterpolateChannel() = default;

template <typename T> void KRT_InterpolateChannel<T>::Accept(KRT_IVisitor& visitor) {
    auto self = SharedAs<KRT_ChannelBase>();
    if constexpr (std::is_same_v<T, float>)
        visitor.VisitFloatChannel(std::move(self));
    else if constexpr (std::is_same_v<T, int>)
        visitor.VisitIntChannel(std::move(self));
    else
        visitor.VisitUnsignedIntChannel(std::move(self));
}

template <typename T> bool KRT_InterpolateChannel<T>::SetFrameSize(int frameSize) {
    if (frameSize < 1 || frameSize > kMaxFrameSize) {
        Log(101, L"Frame size %d refused: 1 to %d values per frame", frameSize, kMaxFrameSize);
        return false;
    }
    return KRT_ChannelBase::SetFrameSize(frameSize);
}

template <typename T> bool KRT_InterpolateChannel<T>::HasUsableKeys() const {
    const int frameSize = m_iFrameSize;
    const int frameCount = m_iFrameCount;
    return frameSize >= 1 && frameSize <= kMaxFrameSize && frameCount >= 1 &&
           m_uiValueCount == static_cast<size_t>(frameSize) * static_cast<size_t>(frameCount);
}

template <typename T>
void KRT_InterpolateChannel<T>::SetFrameValue(unsigned int index, const void* value) {
    if (!HasUsableKeys() || index >= static_cast<unsigned int>(GetFrameCount()) || !value)
        return;
    const size_t frameSize = static_cast<size_t>(GetFrameSize());
    CopyIn(m_pValues.get() + index * frameSize, value, frameSize);
}

template <typename T>
bool KRT_InterpolateChannel<T>::SetAllFrameValues(const void* data, int byteLength) {
    const int frameSize = GetFrameSize();
    const int frameCount = GetFrameCount();
    const uint64_t count = static_cast<uint64_t>(std::max(frameSize, 0)) *
                           static_cast<uint64_t>(std::max(frameCount, 0));
    if (!FitsExactly<T>(data, byteLength, count)) {
        Log(101, L"Key values of %d bytes refused: %d frames of %d values expected", byteLength,
            frameCount, frameSize);
        return false;
    }
    Replace(m_pValues, m_uiValueCount, data, static_cast<size_t>(count));
    return true;
}

template <typename T>
bool KRT_InterpolateChannel<T>::SetDestinationPointerToPrimitive(void* field) {
    m_pDestination = static_cast<T*>(field);
    return true;
}

template <typename T>
bool KRT_InterpolateChannel<T>::SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) {
    return RefuseDestination(L"an object");
}

template <typename T> void KRT_InterpolateChannel<T>::CopyFrame(size_t frame, T* out) const {
    const size_t frameSize = static_cast<size_t>(m_iFrameSize);
    const T* values = m_pValues.get() + frame * frameSize;
    ForEachValue(frameSize, [&](size_t i) { out[i] = values[i]; });
}

template <typename T>
bool KRT_InterpolateChannel<T>::FloatFrame(float x,
                                           T* out) const requires std::is_same_v<T, float> {
    const float a = m_fStartTime;
    const float step = m_fStep;
    // Without a usable step every key lies at the start: the channel holds its first.
    const bool usableStep = IsUsableStep(step);
    const size_t keys = usableStep ? static_cast<size_t>(m_iFrameCount) : 1;

    const float t = CalculateTime(x > 0.0f ? x : 0.0f);
    const float r = t - a;

    // The key the time has reached; a quotient within 0.0001 below a whole number counts
    // as that number. Indices at or beyond the key count all behave as the key count.
    size_t k = 0;
    bool roundedUp = false;
    float w = 0.0f;
    if (usableStep) {
        const KeyPosition position = LocateKey(r, step, m_dStepReciprocal, keys);
        k = position.index;
        roundedUp = position.roundedUp;
        w = position.weight;
    }
    const size_t reached = std::min(k, keys - 1);

    // At the last key and until the outer end the channel still answers true.
    bool valid = true;
    bool heldAtLastKey = false;
    if (k >= keys - 1 && (m_uiPostLoop == 0 || x <= GetOuterEndTime())) {
        heldAtLastKey = true;
        if (k == 0)
            valid = false;
        else
            --k;
    }

    if (valid && k == 0 && r <= 0.0f) {
        CopyFrame(0, out);
        return true;
    }
    if (valid && k < keys - 1) {
        // Once the time has reached a key, that key is shown rather than a blend that
        // runs ahead of it.
        if (m_uiTargetName == kHoldingFloatCode || roundedUp || heldAtLastKey) {
            CopyFrame(reached, out);
            return true;
        }
        // A blend needs more than one key, so the step was usable and w is set.
        const size_t frameSize = static_cast<size_t>(m_iFrameSize);
        const T* from = m_pValues.get() + k * frameSize;
        const T* to = from + frameSize;
        ForEachValue(frameSize, [&](size_t i) { out[i] = from[i] + (to[i] - from[i]) * w; });
        return true;
    }
    CopyFrame(m_bPostSwing ? 0 : keys - 1, out);
    return false;
}

template <typename T>
bool KRT_InterpolateChannel<T>::IntegerFrame(float x, T* out) const
    requires(!std::is_same_v<T, float>) {
    const float a = m_fStartTime;
    const float step = m_fStep;
    const bool usableStep = IsUsableStep(step);
    const size_t keys = usableStep ? static_cast<size_t>(m_iFrameCount) : 1;

    // A swinging channel ends where its time mapping rests: at the start.
    if (!(x < GetOuterEndTime())) {
        CopyFrame(m_bPostSwing ? 0 : keys - 1, out);
        return false;
    }

    const float t = CalculateTime(x);
    const float r = t - a;
    const int64_t k = usableStep ? TruncateSaturated<int64_t>(r / step) : 0;

    if (k == 0 && r <= 0.0f) {
        CopyFrame(0, out);
        return true;
    }
    if (k < 0 || static_cast<uint64_t>(k) >= keys - 1) {
        CopyFrame(keys - 1, out);
        return true;
    }
    const size_t frameSize = static_cast<size_t>(m_iFrameSize);
    const T* from = m_pValues.get() + static_cast<size_t>(k) * frameSize;
    const T* to = from + frameSize;
    if constexpr (std::is_same_v<T, unsigned int>) {
        if (IsStepwiseUnsignedCode(m_uiTargetName)) {
            CopyFrame(static_cast<size_t>(k) + 1, out);
            return true;
        }
    }
    const float w = BlendWeight(r, step, m_dStepReciprocal);
    for (size_t i = 0; i < frameSize; ++i) {
        // The difference is taken in 64 bits so that no key pair can overflow it.
        const float difference =
            static_cast<float>(static_cast<int64_t>(to[i]) - static_cast<int64_t>(from[i]));
        out[i] = TruncateSaturated<T>(static_cast<float>(from[i]) + difference * w);
    }
    return true;
}

template <typename T> bool KRT_InterpolateChannel<T>::Update(float time) {
    if (!m_pDestination || !HasUsableKeys())
        return false;
    T frame[kMaxFrameSize];
    bool ahead;
    if constexpr (std::is_same_v<T, float>)
        ahead = FloatFrame(time, frame);
    else
        ahead = IntegerFrame(time, frame);
    WriteFrame(m_pDestination, frame, static_cast<size_t>(m_iFrameSize), m_pUpdateFlag);
    return ahead;
}

template class KRT_InterpolateChannel<float>;
template class KRT_InterpolateChannel<int>;
template class KRT_InterpolateChannel<unsigned int>;
