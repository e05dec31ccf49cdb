#pragma once
// The parameters of one OpenGL light, filled by the draw pass from a light resource.
#include <cstdint>

struct KRT_LightSturct {
    enum TYPE : int32_t {
        LIGHT_LOCAL = 0,
        LIGHT_INFINITE = 1,
        LIGHT_SPOT = 2,
    };

    int32_t m_iType = LIGHT_LOCAL;
    float m_afPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_afDirection[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    float m_afAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_afDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_afSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fSpotCutOff = 180.0f; // degrees
    float m_fSpotExponent = 0.0f;
};
