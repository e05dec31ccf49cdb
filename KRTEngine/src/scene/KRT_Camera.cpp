/*
 * Builds a camera's view and projection matrices and their product. The update methods store new
 * values and recompute at once. Fields reached through GetDataPointer are instead written from
 * outside and marked by a dirty flag, which the matrix getters check before they return. The
 * product must be computed after the matrix that changed.
 */
#include "scene/KRT_Camera.h"

#include "math/KRT_Angles.h"
#include "scene/KRT_IVisitor.h"

#include <cmath>
#include <cstring>

namespace {

bool Differs(float a, float b) {
    // Not a number always differs.
    return !(a == b);
}

bool Differs(const KRT_Vector3D& a, const KRT_Vector3D& b) {
    return Differs(a.x, b.x) || Differs(a.y, b.y) || Differs(a.z, b.z);
}

bool IsFinite(const KRT_Matrix& m) {
    for (unsigned long i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i]))
            return false;
    }
    return true;
}

} // namespace

void KRT_Camera::FinalConstruct() {
    ComputeViewMatrix();
    ComputeProjectionMatrix();
    ComputeProjectionViewMatrix();
}

const KRT_Matrix& KRT_Camera::ViewMatrix() {
    // Only the view flag is cleared. If the projection is dirty too, the product made here still
    // uses the old one, and ProjectionViewMatrix rebuilds it later.
    if (m_bViewDirty) {
        ComputeViewMatrix();
        ComputeProjectionViewMatrix();
        m_bViewDirty = false;
    }
    return m_mView;
}

const KRT_Matrix& KRT_Camera::ProjectionMatrix() {
    if (m_bProjectionDirty) {
        ComputeProjectionMatrix();
        ComputeProjectionViewMatrix();
        m_bProjectionDirty = false;
    }
    return m_mProjection;
}

const KRT_Matrix& KRT_Camera::ProjectionViewMatrix() {
    if (m_bViewDirty || m_bProjectionDirty) {
        m_bViewDirty = false;
        m_bProjectionDirty = false;
        FinalConstruct();
    }
    return m_mProjectionView;
}

bool KRT_Camera::HasProjection() {
    // Called for its side effect: a pending zoom change is worked out before the flag is read.
    ProjectionMatrix();
    return m_bHasProjection;
}

void KRT_Camera::Dimension(const vp_dimension& size) {
    // The comparison is by bits, so an unchanged NaN counts as equal, while 0.0 and -0.0 count as
    // different.
    if (std::memcmp(&size.width, &m_viewport.width, sizeof(float)) == 0 &&
        std::memcmp(&size.height, &m_viewport.height, sizeof(float)) == 0)
        return;
    m_viewport = size;
    ComputeProjectionMatrix();
    ComputeProjectionViewMatrix();
}

void KRT_Camera::UpdateProjectionMatrix(float aspect, ProjectionMode mode) {
    if (!Differs(aspect, m_fAspect) && mode == m_eMode)
        return;
    m_fAspect = aspect;
    m_eMode = mode;
    ComputeProjectionMatrix();
    ComputeProjectionViewMatrix();
}

void KRT_Camera::UpdateProjectionMatrix(int left, int right, int top, int bottom,
                                        ProjectionMode mode) {
    if (left == m_iInsetLeft && right == m_iInsetRight && top == m_iInsetTop &&
        bottom == m_iInsetBottom && mode == m_eMode)
        return;
    m_iInsetLeft = left;
    m_iInsetRight = right;
    m_iInsetTop = top;
    m_iInsetBottom = bottom;
    m_eMode = mode;
    ComputeProjectionMatrix();
    ComputeProjectionViewMatrix();
}

void KRT_Camera::UpdateViewMatrixByPos(const KRT_Vector3D& position) {
    if (!Differs(position, m_vPosition))
        return;
    m_vPosition = position;
    ComputeViewMatrix();
    ComputeProjectionViewMatrix();
}

void KRT_Camera::UpdateViewMatrixByOrient(const KRT_Vector3D& degrees) {
    if (!Differs(degrees, m_vOrientation))
        return;
    m_vOrientation = degrees;
    ComputeViewMatrix();
    ComputeProjectionViewMatrix();
}

// A world point is moved by -position, turned about y by -pan, about x by -tilt and about
// z by +twist (each operation multiplies from the left, so the order reads backwards).
void KRT_Camera::ComputeViewMatrix() {
    m_mView = KRT_Matrix::IDENTITY;
    m_mView.rotate_z(m_vOrientation.z);
    m_mView.rotate_x(-m_vOrientation.x);
    m_mView.rotate_y(-m_vOrientation.y);
    m_mView.translate(-m_vPosition);
}

void KRT_Camera::ComputeProjectionMatrix() {
    if (m_eType == CAMERA_ORTHOGRAPHIC) {
        // A fixed 800 x 450 volume, whatever the zoom, clip distances and viewport.
        m_mProjection.orthoRH(-400.0f, 400.0f, -225.0f, 225.0f, 1.0f, 20000.0f);
        m_bHasProjection = true;
    } else if (m_eType == CAMERA_PERSPECTIVE) {
        // A local matrix takes the result, so a failed attempt keeps the last good projection and
        // leaves m_bHasProjection as it was.
        KRT_Matrix projection;
        if (ComputePerspective(projection)) {
            m_mProjection = projection;
            m_bHasProjection = true;
        }
    }
}

// False, with the projection untouched, when zoom, viewport or clip distances give no
// finite frustum (a zoom of 0, an empty viewport, a near distance of 0 or less...).
bool KRT_Camera::ComputePerspective(KRT_Matrix& projection) {
    const float W = m_viewport.width;
    const float H = m_viewport.height;
    const float n = m_fNear;
    const float f = m_fFar;
    // Written as a negation so that a near distance that is NaN is refused too.
    if (!(n > 0.0f) || W == 0.0f || H == 0.0f)
        return false;
    if (m_eMode != PROJECTION_FIXED_16_9 && m_eMode != PROJECTION_FILL)
        return false;

    const float halfAngle = KRT_Angles::DegreesToRadians(m_fZoom) * 0.5f;
    const float h = static_cast<float>(static_cast<double>(n) * std::tan(double{halfAngle}));
    if (h == 0.0f || !std::isfinite(h))
        return false;

    // The shift moves both edges by the same amount and keeps the width: with h = 1 and a shift of
    // 0.5 the edges are -1.5 and 0.5.
    const float L0 = -h - h * m_fLensShiftX;
    const float R0 = h - h * m_fLensShiftX;
    const float B0 = -h - h * m_fLensShiftY;
    const float T0 = h - h * m_fLensShiftY;

    // An inset pulls in its own edge only: with W = 1920, a left inset of 480 leaves 960, half of
    // the left extent.
    const float widthLeft = W - 2.0f * static_cast<float>(m_iInsetLeft);
    const float widthRight = W - 2.0f * static_cast<float>(m_iInsetRight);
    const float heightBottom = H - 2.0f * static_cast<float>(m_iInsetBottom);
    const float heightTop = H - 2.0f * static_cast<float>(m_iInsetTop);

    float left, right, bottom, top;
    // Fill mode holds the width for viewports wider than 16:9 and the height for the others. With
    // h = 1 and no insets, 2560 x 1080 gives about 1.78 across and 0.75 up from the centre, and
    // 1440 x 1080 gives 1.33 and 1.
    const bool fixedWidth = m_eMode == PROJECTION_FIXED_16_9 || W / 16.0f > H / 9.0f;
    if (fixedWidth) {
        const float k = (16.0f / 9.0f) / W;
        left = L0 * widthLeft * k;
        right = R0 * widthRight * k;
        bottom = B0 * heightBottom * k;
        top = T0 * heightTop * k;
    } else {
        left = L0 * widthLeft / H;
        right = R0 * widthRight / H;
        bottom = B0 * heightBottom / H;
        top = T0 * heightTop / H;
    }
    // Catches extents that would divide by zero, such as insets that use up the whole width. A NaN
    // passes this test and is caught by IsFinite below.
    if (!(right - left != 0.0f) || !(top - bottom != 0.0f) || !(n - f != 0.0f))
        return false;
    projection.frustumRH(left, right, bottom, top, n, f);
    if (!IsFinite(projection))
        return false;
    if (fixedWidth)
        m_fAspect = 16.0f / 9.0f;
    return true;
}

void KRT_Camera::ComputeProjectionViewMatrix() {
    m_mProjectionView = m_mView * m_mProjection;
}

// Whoever writes through value must also set the flag behind changed, or the getters go on
// returning the old matrices. An unknown code gives null for both pointers.
void KRT_Camera::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    switch (code) {
    case 1:
        value = &m_vPosition;
        break;
    case 7:
    case 10:
        value = &m_vOrientation.x;
        break;
    case 9:
        value = &m_vOrientation.y;
        break;
    case 11:
        value = &m_vOrientation.z;
        break;
    case 8:
        value = &m_fZoom;
        changed = &m_bProjectionDirty;
        // Zoom touches only the projection, so it returns before the view flag is chosen below.
        return;
    default:
        return;
    }
    changed = &m_bViewDirty;
}

void KRT_Camera::Accept(KRT_IVisitor& visitor) {
    visitor.VisitCamera(SharedAs<KRT_Camera>());
}
