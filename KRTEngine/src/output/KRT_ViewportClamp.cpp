/*
 * Builds a viewport clamp from unsigned pixel values, stored as floats.
 */
#include "output/KRT_ViewportClamp.h"

KRT_ViewportClamp KRT_ViewportClamp::FromHostOrder(uint32_t clippedBottom, uint32_t clippedTop,
                                                   uint32_t clippedLeft, uint32_t clippedRight,
                                                   uint32_t visibleWidth, uint32_t visibleHeight) {
    KRT_ViewportClamp clamp;
    // The arguments arrive as bottom, top, left, right; assigning by field name keeps that order
    // from mattering here. A float holds integers exactly up to 16777216.
    clamp.m_fClippedLeft = static_cast<float>(clippedLeft);
    clamp.m_fClippedRight = static_cast<float>(clippedRight);
    clamp.m_fClippedTop = static_cast<float>(clippedTop);
    clamp.m_fClippedBottom = static_cast<float>(clippedBottom);
    clamp.m_fVisibleWidth = static_cast<float>(visibleWidth);
    clamp.m_fVisibleHeight = static_cast<float>(visibleHeight);
    return clamp;
}
