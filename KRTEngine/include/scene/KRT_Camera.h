#pragma once
// The view, projection and projection-view matrices through which a scene is drawn. The
// projection is fitted to the viewport: a 16:9 frame either fills it or shows its full width.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>

class KRT_Container;

enum CAMERA_TYPE : int {
    CAMERA_ORTHOGRAPHIC = 0,
    CAMERA_PERSPECTIVE = 1,
};

enum ProjectionMode : int {
    // The full width of a 16:9 frame is always shown.
    PROJECTION_FIXED_16_9 = 1,
    // A 16:9 frame always fills the viewport, cropped where the ratios differ.
    PROJECTION_FILL = 2,
};

// A viewport size in pixels.
struct vp_dimension {
    float width;
    float height;
};

class KRT_Camera : public KRT_Base {
public:
    KRT_Camera() = default;

    // None of the setters marks a matrix dirty; FinalConstruct brings them up to date.
    void SetPosition(const KRT_Vector3D& position) { m_vPosition = position; }
    const KRT_Vector3D& GetPosition() const { return m_vPosition; }
    // Degrees: x tilt, y pan, z twist.
    void SetOrientation(const KRT_Vector3D& degrees) { m_vOrientation = degrees; }
    const KRT_Vector3D& GetOrientation() const { return m_vOrientation; }
    float Get_Tilt_Absolute() const { return m_vOrientation.x; }
    float Get_Pan_Absolute() const { return m_vOrientation.y; }
    float Get_Twist_Absolute() const { return m_vOrientation.z; }

    void SetNearAndFar(float nearDistance, float farDistance) {
        m_fNear = nearDistance;
        m_fFar = farDistance;
    }
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    // The vertical field of view of the perspective projection, in degrees.
    void SetZoom(float degrees) { m_fZoom = degrees; }
    float GetZoom() const { return m_fZoom; }
    void SetType(CAMERA_TYPE type) { m_eType = type; }
    CAMERA_TYPE GetType() const { return m_eType; }
    void SetAspect(float aspect) { m_fAspect = aspect; }
    float GetAspect() const { return m_fAspect; }
    // Fractions of the half-extent by which the frustum is shifted.
    void SetLenCShiftX(float shift) { m_fLensShiftX = shift; }
    void SetLenCShiftY(float shift) { m_fLensShiftY = shift; }

    void SetTrackingPosition(std::shared_ptr<KRT_Container> container) {
        m_spTrackingPosition = std::move(container);
    }
    void SetTrackingOrientation(std::shared_ptr<KRT_Container> container) {
        m_spTrackingOrientation = std::move(container);
    }
    std::shared_ptr<KRT_Container> GetTrackingPosition() const { return m_spTrackingPosition; }
    std::shared_ptr<KRT_Container> GetTrackingOrientation() const {
        return m_spTrackingOrientation;
    }
    // Container ids from the scene file, turned into references by link resolution.
    void SetTrackingPositionID(uint32_t id) { m_uiTrackingPositionID = id; }
    void SetTrackingOrientationID(uint32_t id) { m_uiTrackingOrientationID = id; }
    uint32_t GetTrackingPositionID() const { return m_uiTrackingPositionID; }
    uint32_t GetTrackingOrientationID() const { return m_uiTrackingOrientationID; }

    // Recomputes view, projection and projection-view, in that order.
    void FinalConstruct();
    // Each brings its matrix up to date with what channels wrote, then returns it.
    const KRT_Matrix& ViewMatrix();
    const KRT_Matrix& ProjectionMatrix();
    const KRT_Matrix& ProjectionViewMatrix();
    // False until the camera's settings have given a projection (a perspective camera of
    // zoom 0 or not a number, with near = far...): nothing is seen through it, so its
    // scene is neither drawn nor picked. Brings a dirty projection up to date first.
    bool HasProjection();

    // Refits the projection when the size differs bit for bit from the stored one.
    void Dimension(const vp_dimension& size);
    void UpdateProjectionMatrix(float aspect, ProjectionMode mode);
    // Insets in pixels from the left, right, top and bottom edge of the viewport.
    void UpdateProjectionMatrix(int left, int right, int top, int bottom, ProjectionMode mode);
    // Follow a tracked container: recompute the view when the value differs.
    void UpdateViewMatrixByPos(const KRT_Vector3D& position);
    void UpdateViewMatrixByOrient(const KRT_Vector3D& degrees);

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CAMERA_FGL; }
    bool IsLeaf() const override { return false; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    void ComputeViewMatrix();
    // Leaves the projection as it was when the parameters give no finite frustum.
    void ComputeProjectionMatrix();
    void ComputeProjectionViewMatrix();
    bool ComputePerspective(KRT_Matrix& projection);

    KRT_Matrix m_mView;
    KRT_Matrix m_mProjection;
    KRT_Matrix m_mProjectionView;

    std::shared_ptr<KRT_Container> m_spTrackingPosition;
    std::shared_ptr<KRT_Container> m_spTrackingOrientation;
    uint32_t m_uiTrackingPositionID = 0;
    uint32_t m_uiTrackingOrientationID = 0;

    int m_iInsetLeft = 0;
    int m_iInsetRight = 0;
    int m_iInsetTop = 0;
    int m_iInsetBottom = 0;

    KRT_Vector3D m_vPosition{0.0f, 0.0f, -1.0f};
    KRT_Vector3D m_vOrientation{0.0f, 0.0f, 0.0f};
    CAMERA_TYPE m_eType = CAMERA_PERSPECTIVE;
    ProjectionMode m_eMode = PROJECTION_FILL;
    float m_fZoom = 0.0f;
    float m_fNear = 0.01f;
    float m_fFar = 1000.0f;
    float m_fAspect = 0.0f;
    float m_fLensShiftX = 0.0f;
    float m_fLensShiftY = 0.0f;
    vp_dimension m_viewport{-1.0f, -1.0f};

    bool m_bProjectionDirty = false;
    bool m_bViewDirty = false;
    // The projection holds what the settings gave at some time, not its start value.
    bool m_bHasProjection = false;
};
