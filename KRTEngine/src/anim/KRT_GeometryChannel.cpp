/*
 * Plays back one array of a geometry, its indices, vertices, texture coordinates or normals, by
 * swapping in a whole stored array per frame, without blending. The target code picks which array
 * is driven and how the packed bytes are read, so it must be set before data is loaded or a
 * geometry is bound. Loading goes in order: the count table, then one empty frame per count, then
 * the packed data that the counts divide up. Binding a geometry installs the first frame, and each
 * update then maps the time to a frame and installs it only when the frame index changes. Frames
 * and counts are parallel tables, and playback does nothing while their sizes differ.
 */
#include "anim/KRT_GeometryChannel.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "scene/KRT_IVisitor.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr unsigned int kRefused = 101;

template <typename... Args>
void GeometryLog(unsigned int code, const wchar_t* format, Args... args) {
    // Without a KRTError instance the message is dropped, and the refusal shows only in the
    // caller's return value.
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, L"GeometryChannel", format, args...);
}

// Copies the elements out of the packed block, so the caller may free it afterwards. memcpy is
// used because bytes need not be aligned for T. An empty frame becomes a null pointer, not an
// empty vector.
template <typename T> KRT_Geometry::Shared<T> Share(const char* bytes, size_t elements) {
    if (elements == 0)
        return nullptr;
    std::vector<T> values(elements);
    std::memcpy(values.data(), bytes, elements * sizeof(T));
    return std::make_shared<const std::vector<T>>(std::move(values));
}

} // namespace

KRT_GeometryChannel::KRT_GeometryChannel() = default;

// Both tables start at the same length with zero counts, so single frames can be set at once,
// without a count table or AllocateData.
KRT_GeometryChannel::KRT_GeometryChannel(unsigned int frameCount)
    : KRT_ChannelBase(1, frameCount), m_vFrames(frameCount), m_vCounts(frameCount, 0) {}

// Takes back only the array that this channel's target code names; the geometry's other arrays may
// belong to other channels. The typed empty pointers clear the field.
KRT_GeometryChannel::~KRT_GeometryChannel() {
    if (!m_spGeometry)
        return;
    switch (GetTargetName()) {
    case INDEX_CODE:
        m_spGeometry->SetIndexPointer(KRT_Geometry::Shared<uint16_t>());
        break;
    case VERTEX_CODE:
        m_spGeometry->SetVertexPointer(KRT_Geometry::Shared<float>());
        break;
    case TEXCOORD_CODE:
        m_spGeometry->SetTexCoordPointer(KRT_Geometry::Shared<float>());
        break;
    case NORMAL_CODE:
        m_spGeometry->SetNormalPointer(KRT_Geometry::Shared<float>());
        break;
    default:
        break;
    }
}

void KRT_GeometryChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitGeometryChannel(SharedAs<KRT_ChannelBase>());
}

// Both destination setters refuse, because the channel writes through the geometry's setters and
// is attached with BindGeometry.
bool KRT_GeometryChannel::SetDestinationPointerToPrimitive(void*) {
    return RefuseDestination(L"a field");
}

bool KRT_GeometryChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) {
    return RefuseDestination(L"an object");
}

// Index codes also give 0 here, which is how the float overload of SetGeomFrameValue recognises a
// channel that holds no floats.
int KRT_GeometryChannel::FloatsPerElement(TARGET code) {
    switch (code) {
    case VERTEX_CODE:
    case NORMAL_CODE:
        return 3;
    case TEXCOORD_CODE:
        return 2;
    default:
        return 0;
    }
}

// The range test relies on the array codes lying next to each other in TARGET, from INDEX_CODE to
// NORMAL_CODE.
bool KRT_GeometryChannel::IsArrayCode() const {
    const TARGET code = GetTargetName();
    return code >= INDEX_CODE && code <= NORMAL_CODE;
}

// A target of another type, a null target or a channel without an array code answers false and
// leaves the present binding alone.
bool KRT_GeometryChannel::BindGeometry(const std::shared_ptr<KRT_Base>& target) {
    auto geometry = std::dynamic_pointer_cast<KRT_Geometry>(target);
    if (!geometry || !IsArrayCode())
        return false;
    SetGeometry(std::move(geometry));
    return true;
}

bool KRT_GeometryChannel::SetAllFrameLength(const int* counts, int byteLength) {
    const int frameCount = GetFrameCount();
    // The sign checks come first because a negative int cast to uint64_t would turn into a huge
    // size. With 3 frames and a 4-byte int, exactly 12 bytes are accepted.
    if (byteLength < 0 || frameCount < 0 ||
        static_cast<uint64_t>(byteLength) != static_cast<uint64_t>(frameCount) * sizeof(int) ||
        (byteLength > 0 && !counts)) {
        GeometryLog(kRefused, L"Count table of %d bytes refused: %d frames expected", byteLength,
                    frameCount);
        return false;
    }
    std::vector<int> table(counts, counts + frameCount);
    // Summed in 64 bits and checked after each count, so the sum cannot overflow before the limit
    // is noticed.
    int64_t total = 0;
    for (int count : table) {
        total += count;
        if (count < 0) {
            GeometryLog(kRefused, L"Count table refused: negative count %d", count);
            return false;
        }
        if (total > INT_MAX) {
            GeometryLog(kRefused, L"Count table refused: more than %d elements in all", INT_MAX);
            return false;
        }
    }
    // Reached only when the whole table has passed, so a refused one leaves the old counts in
    // force. m_vFrames is not resized here; AllocateData must follow when the number of frames has
    // changed.
    m_vCounts = std::move(table);
    return true;
}

int KRT_GeometryChannel::GetLength(unsigned int index) const {
    return index < m_vCounts.size() ? m_vCounts[index] : 0;
}

int KRT_GeometryChannel::GetAllLength() const {
    int64_t total = 0;
    for (int count : m_vCounts)
        total += count;
    // Every change of the table keeps the total within an int.
    return static_cast<int>(total);
}

// Drops all stored arrays and makes one empty frame per count, which gives SetAllData the equal
// table sizes it demands.
void KRT_GeometryChannel::AllocateData() {
    m_vFrames.assign(m_vCounts.size(), Frame{});
}

bool KRT_GeometryChannel::SetAllData(const void* packed, int byteLength) {
    const TARGET code = GetTargetName();
    if (!IsArrayCode() || m_vFrames.size() != m_vCounts.size())
        return false;
    // Bytes per element: 2 for an index, 12 for a vertex or normal, 8 for a texture coordinate.
    const uint64_t elementSize =
        code == INDEX_CODE ? sizeof(uint16_t) : FloatsPerElement(code) * sizeof(float);
    // The block must match the counts to the byte: vertex frames of 4 and 2 elements need 48 + 24
    // = 72 bytes.
    uint64_t expected = 0;
    for (int count : m_vCounts)
        expected += static_cast<uint64_t>(count) * elementSize;
    if (byteLength < 0 || static_cast<uint64_t>(byteLength) != expected ||
        (byteLength > 0 && !packed)) {
        GeometryLog(kRefused, L"Frame data of %d bytes refused: the counts name %llu bytes",
                    byteLength, static_cast<unsigned long long>(expected));
        return false;
    }
    const auto* bytes = static_cast<const char*>(packed);
    // Built aside and moved in at the end, so an allocation that throws halfway leaves the old
    // frames whole.
    std::vector<Frame> frames(m_vFrames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto count = static_cast<size_t>(m_vCounts[i]);
        if (code == INDEX_CODE)
            frames[i].indices = Share<uint16_t>(bytes, count);
        else
            frames[i].values = Share<float>(bytes, count * FloatsPerElement(code));
        // Frames lie back to back without padding; one with a count of 0 takes no bytes and keeps
        // null arrays.
        bytes += count * elementSize;
    }
    m_vFrames = std::move(frames);
    return true;
}

bool KRT_GeometryChannel::SetGeomFrameValue(unsigned int index, std::vector<uint16_t> indices,
                                            int count) {
    // count may be smaller than the array, in which case the surplus indices are stored but not
    // counted; a larger count is refused. Nothing is changed on refusal.
    if (index >= m_vFrames.size() || index >= m_vCounts.size() || GetTargetName() != INDEX_CODE ||
        count < 0 || static_cast<uint64_t>(count) > indices.size()) {
        GeometryLog(kRefused, L"Index frame %u of %d indices refused", index, count);
        return false;
    }
    // Replaces the pointer rather than the shared vector's contents, so other holders of the old
    // array are not disturbed. The bound geometry receives the new one when Install next runs for
    // this frame.
    m_vFrames[index] =
        Frame{indices.empty() ? nullptr
                              : std::make_shared<const std::vector<uint16_t>>(std::move(indices)),
              nullptr};
    m_vCounts[index] = count;
    return true;
}

bool KRT_GeometryChannel::SetGeomFrameValue(unsigned int index, std::vector<float> values,
                                            int count) {
    const int floats = FloatsPerElement(GetTargetName());
    // count is in elements, not floats: 4 vertices need at least 12 values, 4 texture coordinates
    // at least 8.
    if (index >= m_vFrames.size() || index >= m_vCounts.size() || floats == 0 || count < 0 ||
        static_cast<uint64_t>(count) * floats > values.size()) {
        GeometryLog(kRefused, L"Frame %u of %d elements refused", index, count);
        return false;
    }
    m_vFrames[index] = Frame{
        nullptr,
        values.empty() ? nullptr : std::make_shared<const std::vector<float>>(std::move(values))};
    m_vCounts[index] = count;
    return true;
}

// The pointer is borrowed and lasts only as long as the frame's array does, so replacing the frame
// can leave it dangling. Null stands for both an index past the end and an empty frame.
const void* KRT_GeometryChannel::GetDataElement(unsigned int index) const {
    if (index >= m_vFrames.size())
        return nullptr;
    const Frame& frame = m_vFrames[index];
    if (frame.indices)
        return frame.indices->data();
    if (frame.values)
        return frame.values->data();
    return nullptr;
}

void KRT_GeometryChannel::SetGeometry(std::shared_ptr<KRT_Geometry> geometry) {
    KRT_ASSERT(geometry);
    m_spGeometry = std::move(geometry);
    m_spGeometry->SetAnimated(true);
    // Install indexes both tables without checking, so it may run only when they are non-empty and
    // equally long.
    if (!m_vFrames.empty() && m_vCounts.size() == m_vFrames.size())
        Install(0);
    m_spGeometry->SetReady(false);
}

// Array and count go in together through the geometry's own setters, which refuse a count
// the array does not cover.
void KRT_GeometryChannel::Install(size_t frame) {
    // Needs a bound geometry and a frame below the size of both tables. In each case the array
    // goes in before its count, since a count that fits the new array might exceed the old one and
    // be refused.
    const Frame& keys = m_vFrames[frame];
    const int count = m_vCounts[frame];
    KRT_Geometry& geometry = *m_spGeometry;
    switch (GetTargetName()) {
    case INDEX_CODE:
        geometry.SetIndexPointer(keys.indices);
        geometry.SetIndexCount(count);
        break;
    case VERTEX_CODE:
        geometry.SetVertexPointer(keys.values);
        geometry.SetVertexCount(count);
        break;
    case TEXCOORD_CODE:
        geometry.SetTexCoordPointer(keys.values);
        geometry.SetTexCoordCount(count);
        break;
    case NORMAL_CODE:
        geometry.SetNormalPointer(keys.values);
        geometry.SetNormalCount(count);
        break;
    default:
        break;
    }
}

// Shows the frame for time and answers true while time is before the outer end, whether or not a
// new frame was installed.
bool KRT_GeometryChannel::Update(float time) {
    const size_t frames = m_vFrames.size();
    if (!m_spGeometry || frames == 0 || m_vCounts.size() != frames)
        return false;
    const size_t last = frames - 1;
    size_t frame;
    bool ahead = true;
    // Written as a negated less-than so that a NaN time also ends on the last frame instead of
    // reaching the conversion to an index.
    if (!(time < GetOuterEndTime())) {
        frame = last;
        ahead = false;
    } else {
        const float r = CalculateTime(time) - GetStartTime();
        // The fraction is cut off, so a frame holds until the next key: with a step of 0.5 and r
        // at 1.2 the quotient is 2.4 and frame 2 shows. Quotients at or past the last index are
        // clamped to it before the cast.
        const float quotient = r / GetStep();
        // Not a positive number (before the first key, a step of 0 at the start, or a
        // negative step) shows the first frame.
        if (!(quotient > 0.0f))
            frame = 0;
        else if (quotient >= static_cast<float>(last))
            frame = last;
        else
            frame = std::min(static_cast<size_t>(quotient), last);
    }
    // Skips the setters and the ready reset while the same frame is showing.
    if (static_cast<int>(frame) != m_iCurrentIndex) {
        m_iCurrentIndex = static_cast<int>(frame);
        Install(frame);
        m_spGeometry->SetReady(false);
    }
    return ahead;
}
