#pragma once
// How much of the host's view is hidden on each side and how much is visible, in pixels,
// as the host reports it. The host hands the six numbers over in a different order from
// the one they are kept in, so they are only ever built through the named factory.
#include <cstdint>

struct KRT_ViewportClamp {
    float m_fClippedLeft = 0.0f;
    float m_fClippedRight = 0.0f;
    float m_fClippedTop = 0.0f;
    float m_fClippedBottom = 0.0f;
    float m_fVisibleWidth = 0.0f;
    float m_fVisibleHeight = 0.0f;

    // The host's argument order: bottom, top, left, right, visible width, visible height.
    static KRT_ViewportClamp FromHostOrder(uint32_t clippedBottom, uint32_t clippedTop,
                                           uint32_t clippedLeft, uint32_t clippedRight,
                                           uint32_t visibleWidth, uint32_t visibleHeight);

    bool operator==(const KRT_ViewportClamp&) const = default;
};
