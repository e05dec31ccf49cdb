#pragma once
// Animates a mesh by swapping whole arrays: each key frame holds a complete index, vertex,
// texture-coordinate or normal array (the property code says which), and reaching another
// frame installs that frame's array and count into the target geometry. Frames are never
// blended. The arrays are shared with the geometry, so neither side can free what the
// other still draws.
#include "anim/KRT_ChannelBase.h"
#include "scene/KRT_Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class KRT_GeometryChannel : public KRT_ChannelBase {
public:
    static constexpr TARGET INDEX_CODE = 38;    // 16-bit indices
    static constexpr TARGET VERTEX_CODE = 39;   // three floats
    static constexpr TARGET TEXCOORD_CODE = 40; // two floats
    static constexpr TARGET NORMAL_CODE = 41;   // three floats

    KRT_GeometryChannel();
    // Tables of frameCount frames, all empty with count 0.
    explicit KRT_GeometryChannel(unsigned int frameCount);
    // Leaves a bound geometry with no array of the channel's kind.
    ~KRT_GeometryChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return GEOMCHANNEL; }

    // Keys are evenly spaced by the step from the start time. Does nothing and answers
    // false without a geometry or without frames.
    bool Update(float time) override;
    void Reset() override {}
    // Both make the next update install its frame again.
    void Start() override { m_iCurrentIndex = -1; }
    void Stop() override { m_iCurrentIndex = -1; }
    void Continue() override {}
    void Show(float) override {}

    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int, const void*) override {}
    bool SetAllFrameTime(const void*, int) override { return true; }

    // A geometry channel is bound through BindGeometry only: both refused.
    bool SetDestinationPointerToPrimitive(void* field) override;
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;
    // Binds a geometry target when the property code is one of the four array codes.
    bool BindGeometry(const std::shared_ptr<KRT_Base>& target) override;

    // Element counts: exactly one non-negative int per frame, summing to at most INT_MAX.
    bool SetAllFrameLength(const int* counts, int byteLength);
    int GetLength(unsigned int index) const;
    int GetLengthElements() const { return static_cast<int>(m_vCounts.size()); }
    int GetAllLength() const;

    // An empty frame per entry of the count table (sized by data, never by a bare count).
    void AllocateData();
    // Cuts a packed block into the frames by the counts and the element size of the
    // property code; the block must be exactly that long. Nothing is stored without a frame
    // table or with another property code.
    bool SetAllData(const void* packed, int byteLength);
    // Takes an array as one frame: indices for code 38, floats for the others; count
    // elements of the code's layout must fit in it.
    bool SetGeomFrameValue(unsigned int index, std::vector<uint16_t> indices, int count);
    bool SetGeomFrameValue(unsigned int index, std::vector<float> values, int count);
    // The frame's array, or null.
    const void* GetDataElement(unsigned int index) const;

    // Binds the target: marks it animated, installs frame 0 and marks it for upload. An
    // empty reference is a programming error.
    void SetGeometry(std::shared_ptr<KRT_Geometry> geometry);
    std::shared_ptr<KRT_Geometry> GetGeometry() const { return m_spGeometry; }
    int GetCurrentIndex() const { return m_iCurrentIndex; }

    uint32_t RecalculateHash() const { return GetHash(); }

private:
    struct Frame {
        KRT_Geometry::Shared<uint16_t> indices;
        KRT_Geometry::Shared<float> values;
    };

    // Floats per element for the code's array; 0 for the index array and other codes.
    static int FloatsPerElement(TARGET code);
    bool IsArrayCode() const;
    void Install(size_t frame);

    std::vector<Frame> m_vFrames;
    std::vector<int> m_vCounts;
    std::shared_ptr<KRT_Geometry> m_spGeometry;
    int m_iCurrentIndex = -1;
};
