#pragma once
// The texture as the scene files describe it: the four values the texture matrix is
// built from, and their binding to animation channels.
#include "scene/KRT_Texture.h"

class KRT_TextureF : public KRT_Texture {
public:
    KRT_TextureF() = default;

    KRT_TOKEN GetObjectToken() const override { return TEXTURE_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    void SetTextureMatrixPosition(const KRT_Vector2D& position) override { m_vPosition = position; }
    const KRT_Vector2D& GetTextureMatrixPosition() const override { return m_vPosition; }
    void SetTextureMatrixRotation(const KRT_Vector3D& rotation) override { m_vRotation = rotation; }
    const KRT_Vector3D& GetTextureMatrixRotation() const override { return m_vRotation; }
    void SetTextureMatrixScaling(const KRT_Vector2D& scaling) override { m_vScaling = scaling; }
    const KRT_Vector2D& GetTextureMatrixScaling() const override { return m_vScaling; }
    void SetTextureMatrixCenter(const KRT_Vector2D& center) override { m_vCenter = center; }
    const KRT_Vector2D& GetTextureMatrixCenter() const override { return m_vCenter; }

    virtual uint32_t RecalculateHash() { return 0; }

private:
    KRT_Vector3D m_vRotation{0.0f, 0.0f, 0.0f}; // degrees
    // Position and centre are in tenths of the texture.
    KRT_Vector2D m_vPosition{0.0f, 0.0f};
    KRT_Vector2D m_vScaling{1.0f, 1.0f};
    KRT_Vector2D m_vCenter{0.0f, 0.0f};
};
