#pragma once
#include "scene/KRT_Color.h"

// A colour without change flag: the draw pass reads it afresh every frame.
class KRT_ColorF final : public KRT_Color {
public:
    KRT_ColorF() = default;

    void SetDiffuse(const KRT_Vector3D& rgb) override { m_rgba.diffuse = rgb; }
    void SetAlpha(float alpha) override { m_rgba.alpha = alpha; }
    float GetAlpha() const override { return m_rgba.alpha; }
    bool GetTransparent() const override { return !(m_rgba.alpha == 1.0f); }
    const KRT_Vector3D& GetDiffuse() const override { return m_rgba.diffuse; }
    float GetRed() const { return m_rgba.diffuse.x; }
    float GetGreen() const { return m_rgba.diffuse.y; }
    float GetBlue() const { return m_rgba.diffuse.z; }

    KRT_TOKEN GetObjectToken() const override { return COLOR_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    // Read as one quadruple of floats by the graphics device.
    struct Rgba {
        KRT_Vector3D diffuse{0.0f, 0.0f, 0.0f};
        float alpha = 1.0f;
    };
    Rgba m_rgba;
};
