#pragma once
// One debug-text slot of the graphics device; an empty text marks a free slot.
#include <cstdint>
#include <string>

struct KRT_RenderTextEntry {
    std::wstring m_text;
    float m_fX = 0.0f;   // pixels from the left of the window
    float m_fY = 0.0f;   // pixels from the bottom of the window: baseline of the first line
    int32_t m_iTag = -1; // kept with the text, not drawn
};
