#pragma once
// The particle emitter and its particles (one class for both). This is the drawing
// face the graphics device reads; the simulation fills it in.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Drawable.h"

#include <cstdint>
#include <memory>
#include <vector>

class KRT_Particle;

// One entry of the depth-sorted list of live particles.
struct CSortCell {
    std::shared_ptr<KRT_Particle> m_spParticle;
    int m_iDepth = 0;
};

class KRT_Particle : public KRT_Drawable {
public:
    enum RENDER_MODE : int {
        RENDER_CONTAINER = 0,
        RENDER_CONTAINER_BILLBOARD = 1,
        RENDER_WORLD = 2,
        RENDER_WORLD_BILLBOARD = 3,
    };

    explicit KRT_Particle(bool emitter = true);
    ~KRT_Particle() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return PARTICLE; }
    bool IsLeaf() const override { return false; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return true; }

    // Emitter: what the device draws.
    RENDER_MODE GetRenderMode() const { return m_eRenderMode; }
    void SetRenderMode(RENDER_MODE mode) { m_eRenderMode = mode; }
    int GetCurrentNumberOfParticle() const { return m_iCurrentNumberOfParticle; }
    // The cell of the sorted list, or null when index is not below the current number.
    CSortCell* GetSortedCellPtr(int index) const;
    // The live particles in drawing order; their number becomes the current number.
    void SetSortedList(std::vector<CSortCell> cells);
    const KRT_Matrix& GetContainerMatrix() const { return m_mContainerMatrix; }
    void SetContainerMatrix(const KRT_Matrix& matrix) { m_mContainerMatrix = matrix; }
    const KRT_Matrix& GetBillboardMatrix() const { return m_mBillboardMatrix; }
    void SetBillboardMatrix(const KRT_Matrix& matrix) { m_mBillboardMatrix = matrix; }
    const KRT_Vector3D& GetAbsScale() const { return m_vAbsScale; }
    void SetAbsScale(const KRT_Vector3D& scale) { m_vAbsScale = scale; }
    // Six vertices of three floats, six texture coordinates of two floats and six RGBA
    // colours per particle; null while they hold less than the current number needs.
    const float* GetVertexDataPtr() const;
    const float* GetTextureCoordDataPtr() const;
    const uint8_t* GetColorDataPtr() const;
    void SetArrayData(std::vector<float> vertices, std::vector<float> textureCoords,
                      std::vector<uint8_t> colors);

    // Particle record.
    const KRT_Vector3D& GetPosition() const { return m_vPosition; }
    void SetPosition(const KRT_Vector3D& position) { m_vPosition = position; }
    uint8_t GetRed() const { return m_ucRed; }
    uint8_t GetGreen() const { return m_ucGreen; }
    uint8_t GetBlue() const { return m_ucBlue; }
    void SetColor(uint8_t red, uint8_t green, uint8_t blue) {
        m_ucRed = red;
        m_ucGreen = green;
        m_ucBlue = blue;
    }
    float GetAlpha() const { return m_fAlpha; } // 0 to 255
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetHalfWidth() const { return m_fHalfWidth; }
    float GetHalfHeight() const { return m_fHalfHeight; }
    void SetHalfSize(float halfWidth, float halfHeight) {
        m_fHalfWidth = halfWidth;
        m_fHalfHeight = halfHeight;
    }
    // Degrees about z; the particle turns by their sum.
    float GetRotation() const { return m_fRotation; }
    float GetPathRotation() const { return m_fPathRotation; }
    void SetRotation(float rotation, float pathRotation) {
        m_fRotation = rotation;
        m_fPathRotation = pathRotation;
    }

private:
    bool m_bEmitter;
    RENDER_MODE m_eRenderMode = RENDER_CONTAINER;
    int m_iCurrentNumberOfParticle = 0;
    KRT_Matrix m_mContainerMatrix = KRT_Matrix::IDENTITY;
    KRT_Matrix m_mBillboardMatrix = KRT_Matrix::IDENTITY;
    KRT_Vector3D m_vAbsScale{1.0f, 1.0f, 1.0f};
    // Handed out as CSortCell* by the const GetSortedCellPtr.
    mutable std::vector<CSortCell> m_aSortedList;
    std::vector<float> m_afVertexData;
    std::vector<float> m_afTextureCoordData;
    std::vector<uint8_t> m_achColorData;

    KRT_Vector3D m_vPosition;
    uint8_t m_ucRed = 255;
    uint8_t m_ucGreen = 255;
    uint8_t m_ucBlue = 255;
    float m_fAlpha = 255.0f;
    float m_fHalfWidth = 0.0f;
    float m_fHalfHeight = 0.0f;
    float m_fRotation = 0.0f;
    float m_fPathRotation = 0.0f;
};
