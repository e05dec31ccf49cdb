/*
 * Ranks render nodes by z-sort group, then depth, then sequence, so a sorted pool keeps each group
 * in one unbroken run; the transparent pass stops at the first node of another group.
 */
#include "render/KRT_RenderNode.h"

#include <cmath>
#include <cstdint>

namespace render_node_order {

uintptr_t GroupAddress(const KRT_RenderNode& node) {
    // The built-in > on pointers to unrelated objects has no specified result; integers always
    // compare.
    return reinterpret_cast<uintptr_t>(node.m_spZSortGroup.get());
}

} // namespace render_node_order

float KRT_RenderNode::SortDepth(float depth) {
    // NaN differs even from itself, so unmapped it would never reach the sequence tie-break.
    return std::isnan(depth) ? kNaNDepthKey : depth;
}

bool KRT_RenderNode::operator==(const KRT_RenderNode& other) const {
    return m_spZSortGroup.get() == other.m_spZSortGroup.get() &&
           SortDepth(m_fDepth) == SortDepth(other.m_fDepth) && m_iSequence == other.m_iSequence;
}

bool KRT_RenderNode::operator>(const KRT_RenderNode& other) const {
    const uintptr_t group = render_node_order::GroupAddress(*this);
    const uintptr_t otherGroup = render_node_order::GroupAddress(other);
    if (group != otherGroup) {
        return group > otherGroup;
    }
    const float depth = SortDepth(m_fDepth);
    const float otherDepth = SortDepth(other.m_fDepth);
    if (depth != otherDepth) {
        // Reversed on purpose of rank: depth 0.2 counts as greater than 0.7.
        return depth < otherDepth;
    }
    return m_iSequence >= other.m_iSequence;
}
