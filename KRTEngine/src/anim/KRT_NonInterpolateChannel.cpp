/*
 * Steps an int or bool field from key to key without blending. Update() maps the time to a key
 * with KeyAt() and writes that key's value to the destination field. Values and times are separate
 * arrays with their own counts, and Update() writes nothing until both match the frame count. The
 * frame count therefore has to be known before the SetAll methods check their byte lengths against
 * it.
 */
#include "anim/KRT_NonInterpolateChannel.h"

#include "KRTAssert.h"
#include "KRT_ValueChannelData.h"
#include "scene/KRT_IVisitor.h"

#include <algorithm>
#include <type_traits>

using namespace KRT_ValueChannelData;

template <typename T> KRT_NonInterpolateChannel<T>::KRT_NonInterpolateChannel() = default;

template <typename T> KRT_NonInterpolateChannel<T>::~KRT_NonInterpolateChannel() = default;

template <typename T> void KRT_NonInterpolateChannel<T>::Accept(KRT_IVisitor& visitor) {
    auto self = SharedAs<KRT_ChannelBase>();
    if constexpr (std::is_same_v<T, bool>)
        visitor.VisitBoolChannel(std::move(self));
    else
        visitor.VisitIntNoInterpolationChannel(std::move(self));
}

template <typename T> bool KRT_NonInterpolateChannel<T>::SetFrameSize(int frameSize) {
    // The upper limit matches the fixed array that Update() fills on the stack.
    if (frameSize < 1 || frameSize > kMaxFrameSize) {
        Log(101, L"Frame size %d refused: 1 to %d values per frame", frameSize, kMaxFrameSize);
        return false;
    }
    return KRT_ChannelBase::SetFrameSize(frameSize);
}

// Requiring at least one key also protects KeyAt(), where a time count of 0 would make the index
// of the last key wrap.
template <typename T> bool KRT_NonInterpolateChannel<T>::HasUsableKeys() const {
    const int frameSize = GetFrameSize();
    const int frameCount = GetFrameCount();
    return frameSize >= 1 && frameSize <= kMaxFrameSize && frameCount >= 1 &&
           m_uiValueCount == static_cast<size_t>(frameCount) &&
           m_uiTimeCount == static_cast<size_t>(frameCount);
}

template <typename T>
void KRT_NonInterpolateChannel<T>::SetFrameValue(unsigned int index, const void* value) {
    // Only an existing slot is overwritten; the array does not grow here.
    if (value && index < m_uiValueCount && index < static_cast<unsigned int>(GetFrameCount()))
        CopyIn(m_pValues.get() + index, value, 1);
}

template <typename T>
bool KRT_NonInterpolateChannel<T>::SetAllFrameValues(const void* data, int byteLength) {
    // A negative count is taken as 0, since the cast to 64 bits would make it huge. With 0 keys, 0
    // bytes are accepted and the array is emptied.
    const int frameCount = std::max(GetFrameCount(), 0);
    if (!FitsExactly<T>(data, byteLength, static_cast<uint64_t>(frameCount))) {
        Log(101, L"Key values of %d bytes refused: %d keys of %d bytes expected", byteLength,
            frameCount, static_cast<int>(sizeof(T)));
        return false;
    }
    Replace(m_pValues, m_uiValueCount, data, static_cast<size_t>(frameCount));
    return true;
}

template <typename T>
void KRT_NonInterpolateChannel<T>::SetFrameTime(unsigned int index, const void* time) {
    if (time && index < m_uiTimeCount && index < static_cast<unsigned int>(GetFrameCount())) {
        CopyIn(m_pTimes.get() + index, time, 1);
        m_search.Rebuild(m_pTimes.get(), m_uiTimeCount);
    }
}

template <typename T>
bool KRT_NonInterpolateChannel<T>::SetAllFrameTime(const void* data, int byteLength) {
    const int frameCount = std::max(GetFrameCount(), 0);
    if (!FitsExactly<float>(data, byteLength, static_cast<uint64_t>(frameCount))) {
        Log(101, L"Key times of %d bytes refused: %d keys expected", byteLength, frameCount);
        return false;
    }
    Replace(m_pTimes, m_uiTimeCount, data, static_cast<size_t>(frameCount));
    m_search.Rebuild(m_pTimes.get(), m_uiTimeCount);
    return true;
}

template <typename T>
bool KRT_NonInterpolateChannel<T>::SetDestinationPointerToPrimitive(void* field) {
    // The type is taken on trust from the caller: the field must hold at least GetFrameSize()
    // elements of T and outlive the updates.
    m_pDestination = static_cast<T*>(field);
    return true;
}

template <typename T>
bool KRT_NonInterpolateChannel<T>::SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) {
    return RefuseDestination(L"an object");
}

// The last key at or before t, scanning from the first key and stopping at the first later
// key after a match; the first key while it lies after t, the last from the last key's time.
template <typename T> size_t KRT_NonInterpolateChannel<T>::KeyAt(float t) const {
    // Key times are relative to the start time. With start 2 and key times 0, 1 and 4, the keys
    // lie at 2, 3 and 6, so t = 3.5 gives key 1.
    const float a = GetStartTime();
    const size_t last = m_uiTimeCount - 1;
    if (a + m_pTimes[0] > t)
        return 0;
    if (t >= a + m_pTimes[last])
        return last;
    return m_search.LastOfFirstRun(m_pTimes.get(), m_uiTimeCount, a, t).value_or(0);
}

template <typename T> bool KRT_NonInterpolateChannel<T>::Update(float time) {
    if (!m_pDestination || !HasUsableKeys())
        return false;
    size_t key;
    bool ahead;
    // A NaN time fails the comparison and is handled as the end.
    if (!(time < GetOuterEndTime())) {
        // A swinging channel ends where its time mapping rests: at the start.
        key = GetPostSwing() ? KeyAt(CalculateTime(time)) : m_uiValueCount - 1;
        ahead = false;
    } else {
        key = KeyAt(CalculateTime(time));
        ahead = true;
    }
    T frame[kMaxFrameSize];
    // One value is stored per key whatever the frame size: with frame size 3 and a key value of 7,
    // the field receives 7, 7, 7.
    std::fill_n(frame, kMaxFrameSize, m_pValues[key]);
    Write(m_pDestination, frame, GetFrameSize(), GetDestinationUpdateFlagPointer());
    return ahead;
}

// The member bodies are in this source file, so other files can link only the types instantiated
// here. A further value type needs its own line.
template class KRT_NonInterpolateChannel<int>;
template class KRT_NonInterpolateChannel<bool>;
