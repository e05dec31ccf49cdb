#pragma once
// A scissor rectangle in window pixels made from float coordinates that scene data control
// (a window mask's percentages can be anything a file holds, NaN and infinities included).
// Converting such a float to int is undefined unless it is finite and in range, so every
// value is clamped first: NaN counts as 0, a corner stays within +-LIMIT and a side within
// 0 to 2 x LIMIT, so that a box from far left to far right still spans every window. LIMIT
// is the largest viewport side drivers take: they keep scissor edges in 16 bits, and a
// larger edge would wrap round into the window.
#include <algorithm>
#include <cmath>

struct KRT_ScissorBox {
    static constexpr float LIMIT = 16384.0f;

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static int Clamped(float value, float lowest, float highest) {
        if (std::isnan(value))
            return 0;
        return static_cast<int>(std::clamp(value, lowest, highest));
    }

    static KRT_ScissorBox FromFloats(float left, float bottom, float width, float height) {
        return {Clamped(left, -LIMIT, LIMIT), Clamped(bottom, -LIMIT, LIMIT),
                Clamped(width, 0.0f, 2.0f * LIMIT), Clamped(height, 0.0f, 2.0f * LIMIT)};
    }
};
