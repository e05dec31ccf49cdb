#pragma once
// The particle emitter and its particles: one class for both. The emitter owns a pool of
// particle objects that it recycles through an active and an inactive list, advances them
// in the update pass and hands them to the graphics device in the draw pass, either one by
// one or through vertex, texture-coordinate and colour buffers shared by all emitters.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_SceneBudget.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KRT_Camera;
class KRT_Container;
class KRT_IGraphics;
class KRT_Particle;

// One entry of the list of live particles in drawing order.
struct CSortCell {
    std::shared_ptr<KRT_Particle> m_spParticle;
    int m_iDepth = 0;
};

// The six vertices (two triangles) of one particle's quad.
struct BillboardPos {
    float m_afVertex[6][3];
};

class KRT_Particle : public KRT_Drawable {
public:
    enum RENDER_MODE : int {
        RENDER_CONTAINER = 0,
        RENDER_CONTAINER_BILLBOARD = 1,
        RENDER_WORLD = 2,
        RENDER_WORLD_BILLBOARD = 3,
    };

    // Capacity of the shared buffers; no emitter keeps more particles than this.
    static constexpr int MAX_PARTICLES = 10000;
    static constexpr size_t COLOR_BAND_ENTRIES = 1025;
    static constexpr size_t COLOR_BAND_BYTES = COLOR_BAND_ENTRIES * 3;
    static constexpr size_t ALPHA_CURVE_ENTRIES = 513;
    static constexpr size_t ALPHA_CURVE_BYTES = ALPHA_CURVE_ENTRIES * sizeof(float);

    explicit KRT_Particle(bool emitter = true);
    ~KRT_Particle() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return PARTICLE; }
    bool IsLeaf() const override { return false; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return true; }
    // Two triangles for each live particle.
    uint64_t GetDrawnVertexCount() const override;
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    bool IsEmitter() const { return m_bEmitter; }
    bool IsInitialized() const { return m_bInitialized; }

    // Emitter parameters.
    int GetNumberOfParticle() const { return m_iNumberOfParticle; }
    void SetNumberOfParticle(int value);
    float GetBirthRate() const { return m_fBirthRate; }
    void SetBirthRate(float value) { m_fBirthRate = value; }
    float GetSizeBirthX() const { return m_fSizeBirthX; }
    void SetSizeBirthX(float value) { m_fSizeBirthX = value; }
    float GetSizeBirthY() const { return m_fSizeBirthY; }
    void SetSizeBirthY(float value) { m_fSizeBirthY = value; }
    float GetSizeDeathX() const { return m_fSizeDeathX; }
    void SetSizeDeathX(float value) { m_fSizeDeathX = value; }
    float GetSizeDeathY() const { return m_fSizeDeathY; }
    void SetSizeDeathY(float value) { m_fSizeDeathY = value; }
    float GetSizeBirthSpreadX() const { return m_fSizeBirthSpreadX; }
    void SetSizeBirthSpreadX(float value) { m_fSizeBirthSpreadX = value; }
    float GetSizeBirthSpreadY() const { return m_fSizeBirthSpreadY; }
    void SetSizeBirthSpreadY(float value) { m_fSizeBirthSpreadY = value; }
    float GetSizeDeathSpreadX() const { return m_fSizeDeathSpreadX; }
    void SetSizeDeathSpreadX(float value) { m_fSizeDeathSpreadX = value; }
    float GetSizeDeathSpreadY() const { return m_fSizeDeathSpreadY; }
    void SetSizeDeathSpreadY(float value) { m_fSizeDeathSpreadY = value; }
    float GetRotStart() const { return m_fRotStart; }
    void SetRotStart(float value) { m_fRotStart = value; }
    float GetRotStartSpread() const { return m_fRotStartSpread; }
    void SetRotStartSpread(float value) { m_fRotStartSpread = value; }
    float GetRotChange() const { return m_fRotChange; }
    void SetRotChange(float value) { m_fRotChange = value; }
    float GetRotChangeSpread() const { return m_fRotChangeSpread; }
    void SetRotChangeSpread(float value) { m_fRotChangeSpread = value; }
    int GetRotFollowPath() const { return m_iRotFollowPath; }
    void SetRotFollowPath(int value) { m_iRotFollowPath = value; }
    float GetLifeTime() const { return m_fLifeTime; }
    void SetLifeTime(float value) { m_fLifeTime = value; }
    float GetLifeTimeSpread() const { return m_fLifeTimeSpread; }
    void SetLifeTimeSpread(float value) { m_fLifeTimeSpread = value; }
    int GetSpawnType() const { return m_iSpawnType; }
    void SetSpawnType(int value) { m_iSpawnType = value; }
    float GetSpawnRangeX() const { return m_fSpawnRangeX; }
    void SetSpawnRangeX(float value) { m_fSpawnRangeX = value; }
    float GetSpawnRangeY() const { return m_fSpawnRangeY; }
    void SetSpawnRangeY(float value) { m_fSpawnRangeY = value; }
    float GetSpawnRangeZ() const { return m_fSpawnRangeZ; }
    void SetSpawnRangeZ(float value) { m_fSpawnRangeZ = value; }
    float GetSpawnOffset() const { return m_fSpawnOffset; }
    void SetSpawnOffset(float value) { m_fSpawnOffset = value; }
    float GetOpeningAngleX() const { return m_fOpeningAngleX; }
    void SetOpeningAngleX(float value) { m_fOpeningAngleX = value; }
    float GetOpeningAngleZ() const { return m_fOpeningAngleZ; }
    void SetOpeningAngleZ(float value) { m_fOpeningAngleZ = value; }
    float GetOpeningAngleTwist() const { return m_fOpeningAngleTwist; }
    void SetOpeningAngleTwist(float value) { m_fOpeningAngleTwist = value; }
    float GetInitialSpeed() const { return m_fInitialSpeed; }
    void SetInitialSpeed(float value) { m_fInitialSpeed = value; }
    float GetInitialSpeedSpread() const { return m_fInitialSpeedSpread; }
    void SetInitialSpeedSpread(float value) { m_fInitialSpeedSpread = value; }
    float GetInitialSpeedRotX() const { return m_fInitialSpeedRotX; }
    void SetInitialSpeedRotX(float value) { m_fInitialSpeedRotX = value; }
    float GetInitialSpeedRotZ() const { return m_fInitialSpeedRotZ; }
    void SetInitialSpeedRotZ(float value) { m_fInitialSpeedRotZ = value; }
    int GetSpeedAlignToSpawnCenter() const { return m_iSpeedAlignToSpawnCenter; }
    void SetSpeedAlignToSpawnCenter(int value) { m_iSpeedAlignToSpawnCenter = value; }
    float GetGravity() const { return m_fGravity; }
    void SetGravity(float value) { m_fGravity = value; }
    float GetTurbulenceX() const { return m_fTurbulenceX; }
    void SetTurbulenceX(float value) { m_fTurbulenceX = value; }
    float GetTurbulenceY() const { return m_fTurbulenceY; }
    void SetTurbulenceY(float value) { m_fTurbulenceY = value; }
    float GetTurbulenceZ() const { return m_fTurbulenceZ; }
    void SetTurbulenceZ(float value) { m_fTurbulenceZ = value; }
    float GetWindForce() const { return m_fWindForce; }
    void SetWindForce(float value) { m_fWindForce = value; }
    float GetWindRotX() const { return m_fWindRotX; }
    void SetWindRotX(float value) { m_fWindRotX = value; }
    float GetWindRotZ() const { return m_fWindRotZ; }
    void SetWindRotZ(float value) { m_fWindRotZ = value; }
    float GetAirResistance() const { return m_fAirResistance; }
    void SetAirResistance(float value) { m_fAirResistance = value; }
    int GetReference() const { return m_iReference; }
    void SetReference(int value) { m_iReference = value; }
    int GetBillboard() const { return m_iBillboard; }
    void SetBillboard(int value) { m_iBillboard = value; }
    int GetSortByDepth() const { return m_iSortByDepth; }
    void SetSortByDepth(int value);
    int GetDisableDepthWrite() const { return m_iDisableDepthWrite; }
    void SetDisableDepthWrite(int value);
    int GetUseArray() const { return m_iUseArray; }
    void SetUseArray(int value) { m_iUseArray = value; }
    KRT_Vector3D GetTurbulence() const { return {m_fTurbulenceX, m_fTurbulenceY, m_fTurbulenceZ}; }

    // Red, green, blue bytes by age; the table is zeroed, then as much of `bytes` copied as
    // fits. Null or a non-positive length leaves it black.
    void SetColorBandTable(const uint8_t* bytes, int length);
    const uint8_t* GetColorBandTable() const { return m_achColorBand.data(); }
    // Alpha factors 0..1 by age, handled like the colour band.
    void SetAlphaCurveTable(const float* values, int length);
    const float* GetAlphaCurveTable() const { return m_afAlphaCurve.data(); }

    // The engine's last frame time in seconds (-1 before the first frame), which the update
    // pass's UpdateParticle takes as the simulation step.
    static void SetLastFrameTime(float seconds) { s_fLastFrameTime.store(seconds); }
    static float GetLastFrameTime() { return s_fLastFrameTime.load(); }

    // Update pass: one simulation step for the container; the camera faces billboards and
    // may be null. Returns true.
    bool UpdateParticle(std::shared_ptr<KRT_Container> container, KRT_Matrix* worldMatrix,
                        std::shared_ptr<KRT_Camera> camera);
    bool UpdateParticle(std::shared_ptr<KRT_Container> container, KRT_Matrix* worldMatrix,
                        std::shared_ptr<KRT_Camera> camera, float frameTime);
    // Draw pass: draws the live particles with the inherited alpha; flags are unused.
    bool Render(KRT_IGraphics* graphics, unsigned flags, float alpha);
    // Lists the active particles in drawing order; their number becomes the current number.
    void Sort();
    // Builds the shared vertex and colour buffers for the listed particles.
    void FillArrays(float alpha);
    // Births up to `count` particles; false when the pool ran out first.
    bool NewParticle(int count);

    float GetBirthAccumulator() const { return m_fBirthAccumulator; }
    double GetSimulationStep() const { return m_dSimulationStep; }
    int GetCreatedParticleCount() const { return m_iCreatedParticles; }
    int GetActiveParticleCount() const;
    int GetInactiveParticleCount() const;
    std::shared_ptr<KRT_Particle> GetActiveHead() const { return m_spActiveHead; }
    float GetBillboardAngle() const { return m_fBillboardAngle; }
    const KRT_Vector3D& GetBillboardAxis() const { return m_vBillboardAxis; }
    float GetBillboardTwist() const { return m_fBillboardTwist; }

    // Emitter: what the device draws.
    RENDER_MODE GetRenderMode() const { return m_eRenderMode; }
    void SetRenderMode(RENDER_MODE mode) { m_eRenderMode = mode; }
    int GetCurrentNumberOfParticle() const { return m_iCurrentNumberOfParticle; }
    int GetVertexCount() const { return m_iCurrentNumberOfParticle * 6; }
    int GetTextureCoordCount() const { return m_iCurrentNumberOfParticle * 6; }
    int GetColorCount() const { return m_iCurrentNumberOfParticle * 6; }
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
    // Arrays of the emitter's own instead of the shared buffers.
    void SetArrayData(std::vector<float> vertices, std::vector<float> textureCoords,
                      std::vector<uint8_t> colors);

    // Particle record.
    const KRT_Vector3D& GetPosition() const { return m_vPosition; }
    void SetPosition(const KRT_Vector3D& position) { m_vPosition = position; }
    const KRT_Vector3D& GetVelocity() const { return m_vVelocity; }
    void SetVelocity(const KRT_Vector3D& velocity) { m_vVelocity = velocity; }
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
    float GetHalfWidthChange() const { return m_fHalfWidthChange; }
    float GetHalfHeightChange() const { return m_fHalfHeightChange; }
    // Degrees about z; the particle turns by their sum.
    float GetRotation() const { return m_fRotation; }
    float GetPathRotation() const { return m_fPathRotation; }
    void SetRotation(float rotation, float pathRotation) {
        m_fRotation = rotation;
        m_fPathRotation = pathRotation;
    }
    float GetRotationChange() const { return m_fRotationChange; }
    float GetAge() const { return m_fAge; }
    float GetLife() const { return m_fLife; }
    void SetAgeAndLife(float age, float life) {
        m_fAge = age;
        m_fLife = life;
    }
    std::shared_ptr<KRT_Particle> GetNext() const { return m_spNext; }
    std::shared_ptr<KRT_Particle> GetPrevious() const { return m_spPrevious; }

    // The class-wide counter that numbers every particle object.
    static uint32_t GetIdCounter() { return uiIdCounter.load(); }

private:
    void Init();
    void UpdateSimulation(const std::shared_ptr<KRT_Container>& container, KRT_Matrix* worldMatrix,
                          const std::shared_ptr<KRT_Camera>& camera, double step);
    void ResizePool();
    void UpdateBillboardAngles(KRT_Camera& camera);
    void StepParticle(KRT_Particle& particle, double step);
    void BirthParticle(KRT_Particle& particle, const KRT_Matrix& direction, double averageStep,
                       double step);
    KRT_Vector3D RandomCone(float a, float b) const;
    KRT_Vector3D CalculateWindForce() const;
    bool IsRotating() const;
    void BuildParticleVertices(const KRT_Particle& particle, BillboardPos& out);

    void MoveToActive(const std::shared_ptr<KRT_Particle>& particle);
    void MoveToInactive(const std::shared_ptr<KRT_Particle>& particle);
    static void UnhookFromList(KRT_Particle& particle);
    static void PushFront(std::shared_ptr<KRT_Particle>& head,
                          const std::shared_ptr<KRT_Particle>& particle);

    static std::atomic<uint32_t> uiIdCounter;
    static std::atomic<float> s_fLastFrameTime;

    bool m_bEmitter;
    bool m_bInitialized = false;

    int m_iNumberOfParticle = 0;
    float m_fBirthRate = 0.0f;
    float m_fSizeBirthX = 0.0f;
    float m_fSizeBirthY = 0.0f;
    float m_fSizeDeathX = 0.0f;
    float m_fSizeDeathY = 0.0f;
    float m_fSizeBirthSpreadX = 0.0f;
    float m_fSizeBirthSpreadY = 0.0f;
    float m_fSizeDeathSpreadX = 0.0f;
    float m_fSizeDeathSpreadY = 0.0f;
    float m_fRotStart = 0.0f;
    float m_fRotStartSpread = 0.0f;
    float m_fRotChange = 0.0f;
    float m_fRotChangeSpread = 0.0f;
    int m_iRotFollowPath = 0;
    float m_fLifeTime = 0.0f;
    float m_fLifeTimeSpread = 0.0f;
    int m_iSpawnType = 0;
    float m_fSpawnRangeX = 0.0f;
    float m_fSpawnRangeY = 0.0f;
    float m_fSpawnRangeZ = 0.0f;
    float m_fSpawnOffset = 0.0f;
    float m_fOpeningAngleX = 0.0f;
    float m_fOpeningAngleZ = 0.0f;
    float m_fOpeningAngleTwist = 0.0f;
    float m_fInitialSpeed = 0.0f;
    float m_fInitialSpeedSpread = 0.0f;
    float m_fInitialSpeedRotX = 0.0f;
    float m_fInitialSpeedRotZ = 0.0f;
    int m_iSpeedAlignToSpawnCenter = 0;
    float m_fGravity = 0.0f;
    float m_fTurbulenceX = 0.0f;
    float m_fTurbulenceY = 0.0f;
    float m_fTurbulenceZ = 0.0f;
    float m_fWindForce = 0.0f;
    float m_fWindRotX = 0.0f;
    float m_fWindRotZ = 0.0f;
    float m_fAirResistance = 0.0f;
    int m_iReference = 0;
    int m_iBillboard = 0;
    int m_iSortByDepth = 0;
    int m_iDisableDepthWrite = 1;
    int m_iUseArray = 0;

    std::vector<uint8_t> m_achColorBand;
    std::vector<float> m_afAlphaCurve;

    std::vector<std::shared_ptr<KRT_Particle>> m_aPool;
    // Pool particles a shrink set aside (in no list); reused before new ones are made.
    std::vector<std::shared_ptr<KRT_Particle>> m_aSpare;
    int m_iCreatedParticles = 0;
    // The particle objects the pool made, charged to the scene the emitter runs in.
    KRT_BudgetCharge m_particleCharge{KRT_BudgetItem::PARTICLES};
    std::shared_ptr<KRT_Particle> m_spActiveHead;
    std::shared_ptr<KRT_Particle> m_spInactiveHead;

    RENDER_MODE m_eRenderMode = RENDER_CONTAINER;
    float m_fBirthAccumulator = 0.0f;
    double m_dSimulationStep = 0.0;
    KRT_Vector3D m_vAbsPosition;
    KRT_Vector3D m_vAbsRotation;
    KRT_Vector3D m_vAbsScale{1.0f, 1.0f, 1.0f};
    KRT_Matrix m_mContainerMatrix = KRT_Matrix::IDENTITY;
    KRT_Matrix m_mLocalMatrix = KRT_Matrix::IDENTITY;
    KRT_Matrix m_mRotScaleMatrix = KRT_Matrix::IDENTITY;
    KRT_Matrix m_mBillboardMatrix = KRT_Matrix::IDENTITY;
    float m_fBillboardAngle = 0.0f;
    KRT_Vector3D m_vBillboardAxis{0.0f, 0.0f, 1.0f};
    float m_fBillboardTwist = 0.0f;
    KRT_Matrix m_mWork = KRT_Matrix::IDENTITY;
    std::array<KRT_Vector3D, 4> m_avCorner{};

    int m_iCurrentNumberOfParticle = 0;
    // Handed out as CSortCell* by the const GetSortedCellPtr.
    mutable std::vector<CSortCell> m_aSortedList;
    // What the getters hand the device: the shared buffers after FillArrays, or the
    // emitter's own arrays after SetArrayData.
    const float* m_pfVertexView = nullptr;
    size_t m_uVertexViewSize = 0;
    const float* m_pfTexCoordView = nullptr;
    size_t m_uTexCoordViewSize = 0;
    const uint8_t* m_pchColorView = nullptr;
    size_t m_uColorViewSize = 0;
    std::vector<float> m_afVertexData;
    std::vector<float> m_afTextureCoordData;
    std::vector<uint8_t> m_achColorData;

    // Particle record.
    KRT_Vector3D m_vPosition;
    KRT_Vector3D m_vVelocity;
    uint8_t m_ucRed = 255;
    uint8_t m_ucGreen = 255;
    uint8_t m_ucBlue = 255;
    float m_fAlpha = 255.0f;
    float m_fHalfWidth = 0.0f;
    float m_fHalfHeight = 0.0f;
    float m_fHalfWidthChange = 0.0f;
    float m_fHalfHeightChange = 0.0f;
    float m_fRotation = 0.0f;
    float m_fRotationChange = 0.0f;
    float m_fPathRotation = 0.0f;
    float m_fAge = 0.0f;
    float m_fLife = 0.0f;
    std::shared_ptr<KRT_Particle> m_spNext;
    std::shared_ptr<KRT_Particle> m_spPrevious;
};
