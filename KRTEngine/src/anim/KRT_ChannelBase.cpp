#include "anim/KRT_ChannelBase.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "KRT_FloatRemainder.h"

#include <climits>
#include <cmath>

namespace {

using KRT_FloatRemainder::Reciprocal;
using KRT_FloatRemainder::Remainder;

// Whether a float quotient truncated to an integer is odd. Floats of 2^24 and above are
// all even, as an integer conversion of them would be.
bool TruncatedIsOdd(float quotient) {
    if (quotient > -16777216.0f && quotient < 16777216.0f)
        return (static_cast<int32_t>(quotient) & 1) != 0;
    return std::fmod(std::trunc(quotient), 2.0f) != 0.0f;
}

// Inside a swing of twice the window length: forwards during the first half, mirrored
// back from the end during the second.
float SwingPosition(float a, float b, float d, float e, double reciprocal) {
    const double p = Remainder(e, 2.0f * d, 0.5 * reciprocal);
    if (!TruncatedIsOdd(e / d))
        return static_cast<float>(a + p);
    return static_cast<float>(2.0f * b - p - a);
}

} // namespace

KRT_ChannelBase::KRT_ChannelBase() = default;

KRT_ChannelBase::KRT_ChannelBase(unsigned int frameSize, unsigned int frameCount) {
    KRT_ASSERT(frameSize <= INT_MAX && frameCount <= INT_MAX);
    m_iFrameSize = static_cast<int>(frameSize);
    m_iFrameCount = static_cast<int>(frameCount);
}

KRT_ChannelBase::~KRT_ChannelBase() = default;

bool KRT_ChannelBase::SetFrameSize(int frameSize) {
    if (frameSize < 0)
        return false;
    m_iFrameSize = frameSize;
    return true;
}

bool KRT_ChannelBase::SetFrameCount(int frameCount) {
    if (frameCount < 0)
        return false;
    m_iFrameCount = frameCount;
    return true;
}

void KRT_ChannelBase::SetStep(float step) {
    m_fStep = step;
    m_dStepReciprocal = Reciprocal(step);
}

void KRT_ChannelBase::SetStartTime(float time) {
    m_fStartTime = time;
    m_dWindowReciprocal = Reciprocal(m_fEndTime - m_fStartTime);
}

void KRT_ChannelBase::SetEndTime(float time) {
    m_fEndTime = time;
    m_dWindowReciprocal = Reciprocal(m_fEndTime - m_fStartTime);
}

bool KRT_ChannelBase::BindGeometry(const std::shared_ptr<KRT_Base>&) {
    return false;
}

bool KRT_ChannelBase::RefuseDestination(const wchar_t* destination) const {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(112, L"Channel",
                                           L"%s channel refuses %s as its destination",
                                           GetTokenString(GetObjectToken()).c_str(), destination);
    return false;
}

void KRT_ChannelBase::SetTargetID(uint32_t id, TARGET code) {
    m_uiTargetID = id;
    m_uiTargetName = code;
}

void KRT_ChannelBase::SetTarget(std::shared_ptr<KRT_Base> target, TARGET code) {
    m_spTarget = std::move(target);
    m_uiTargetName = code;
}

// Times inside the window map to themselves (the inline part); the rest lands here.
float KRT_ChannelBase::CalculateTimeOutside(float x) const {
    const float a = m_fStartTime;
    const float b = m_fEndTime;
    const float d = b - a;

    // A window without length (or a malformed one) has nothing to repeat: the time rests
    // at its start; so does a time that is not a number.
    if (!(d > 0.0f) || std::isnan(x))
        return a;

    float result;
    if (x > b) {
        const unsigned int n = m_uiPostLoop;
        if (!m_bPostSwing) {
            if (n > 0 && x - b > static_cast<float>(n - 1) * d)
                return b;
            result = static_cast<float>(a + Remainder(x - a, d, m_dWindowReciprocal));
        } else {
            const float e = x - a;
            if (n > 0 && e > static_cast<float>(n) * (2.0f * d))
                return a;
            result = SwingPosition(a, b, d, e, m_dWindowReciprocal);
        }
    } else {
        const unsigned int n = m_uiPreLoop;
        if (!m_bPreSwing) {
            if (n == 1)
                return a;
            if (n > 1 && a - static_cast<float>(n - 1) * d > x)
                return a;
            result = static_cast<float>((a + d) - Remainder(a - x, d, m_dWindowReciprocal));
        } else {
            if (n > 0 && b - x > static_cast<float>(n) * (2.0f * d))
                return b;
            result = SwingPosition(a, b, d, a - x, m_dWindowReciprocal);
        }
    }
    // An infinite time leaves no remainder to take.
    return std::isnan(result) ? a : result;
}
