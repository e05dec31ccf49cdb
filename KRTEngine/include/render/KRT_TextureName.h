#pragma once
// An OpenGL texture name as the device binds it.
#include <cstdint>

struct KRT_TextureName {
    uint32_t m_uiName = 0;
};
