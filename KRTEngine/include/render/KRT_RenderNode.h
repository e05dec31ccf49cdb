#pragma once
// One entry of a render list: a container to draw in the current viewport pass with the
// world matrix, alpha and sort key the update pass worked out for it. Nodes live in a
// RenderNodePool and are overwritten field by field each time they are handed out.
#include <cstdint>
#include <memory>

class KRT_Container;
class KRT_Matrix;

class KRT_RenderNode {
public:
    // A NaN depth orders like this value, so that the comparators stay strict weak orders.
    static constexpr float kNaNDepthKey = 0.0f;

    // The depth as the comparators see it.
    static float SortDepth(float depth);

    // Both compare (z-sort group, depth, sequence) only; groups by identity and address.
    bool operator==(const KRT_RenderNode& other) const;
    // Greater group address; with equal groups the nearer depth (smaller key); with equal
    // depths the later or same sequence.
    bool operator>(const KRT_RenderNode& other) const;

    // Valid until the next update pass.
    const KRT_Matrix* m_pWorldMatrix = nullptr;
    std::shared_ptr<KRT_Container> m_spContainer;
    // Innermost enclosing z-sort-off container; empty outside any.
    std::shared_ptr<KRT_Container> m_spZSortGroup;
    float m_fDepth = 0.0f;
    float m_fAlpha = 1.0f;
    int32_t m_iSequence = 0;
    bool m_bTracked = false;
};
