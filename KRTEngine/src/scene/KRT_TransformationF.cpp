/*
 * Keeps the separate parts of a transformation, such as position, rotation and scaling, and lets
 * property codes write to them directly. Writers raise the bound m_bRecompute flag so that the
 * matrix is built again.
 */
#include "scene/KRT_TransformationF.h"

// Channels write consecutive floats from the bound address.
static_assert(sizeof(KRT_Vector3D) == 3 * sizeof(float));
// Code 49 binds a two-float vector; padding here would send the second float to the wrong place.
static_assert(sizeof(KRT_Vector2D) == 2 * sizeof(float));

KRT_TransformationF& KRT_TransformationF::operator=(const KRT_TransformationF& other) {
    if (this == &other)
        return *this;
    // The base part copies the matrix and its flags, which belong to the vectors copied below.
    KRT_Transformation::operator=(other);
    m_vPosition = other.m_vPosition;
    m_vRotation = other.m_vRotation;
    m_vScaling = other.m_vScaling;
    m_vCenter = other.m_vCenter;
    m_vPositionRelative = other.m_vPositionRelative;
    m_vRotationRelative = other.m_vRotationRelative;
    m_vExtraAngles = other.m_vExtraAngles;
    return *this;
}

void KRT_TransformationF::Reset() {
    m_vPosition = KRT_Vector3D::ZERO;
    m_vRotation = KRT_Vector3D::ZERO;
    // Scaling rests at one, not zero, which would collapse the object.
    m_vScaling = KRT_Vector3D::UNIT_SCALE;
    m_vCenter = KRT_Vector3D::ZERO;
    m_vPositionRelative = KRT_Vector3D::ZERO;
    m_vRotationRelative = KRT_Vector3D::ZERO;
    m_vExtraAngles = KRT_Vector2D::ZERO;
}

void KRT_TransformationF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    switch (code) {
    case 1:
        value = &m_vPosition;
        break;
    case 2:
        value = &m_vRotation;
        break;
    case 3:
        value = &m_vScaling;
        break;
    case 4:
        value = &m_vCenter;
        break;
    case 49:
        value = &m_vExtraAngles;
        break;
    default:
        return;
    }
    // Reached just for a known code, so an unknown one leaves both outputs null.
    changed = &m_bRecompute;
}
