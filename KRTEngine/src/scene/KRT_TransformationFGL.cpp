#include "scene/KRT_TransformationFGL.h"

const KRT_Matrix* KRT_TransformationFGL::ComputeMatrix() {
    if (m_bRecompute) {
        Build();
        m_bRecompute = false;
        m_bCache = false;
    } else {
        m_bCache = true;
    }
    return &m_mLocal;
}

const KRT_Matrix* KRT_TransformationFGL::_ComputeMatrix() {
    if (m_bRecompute)
        Build();
    return &m_mLocal;
}

// Each step multiplies from the left, so a vertex is moved by the centre, scaled, rotated
// about z, y and x, turned by the extra pair (x, then y) and finally translated.
void KRT_TransformationFGL::Build() {
    KRT_Matrix& m = m_mLocal;
    m = KRT_Matrix::IDENTITY;
    if (!(m_vPosition == KRT_Vector3D::ZERO && m_vPositionRelative == KRT_Vector3D::ZERO &&
          m_vCenter == KRT_Vector3D::ZERO)) {
        KRT_Vector3D translation = m_vPosition + m_vPositionRelative;
        if (m_bCenterPivot)
            translation = translation - m_vCenter;
        m.translate(translation);
    }
    m.rotate_y(m_vExtraAngles.y);
    m.rotate_x(m_vExtraAngles.x);
    m.rotate(m_vRotation + m_vRotationRelative);
    if (!(m_vScaling == KRT_Vector3D::UNIT_SCALE))
        m.scale(m_vScaling);
    m.translate(m_vCenter);
}
