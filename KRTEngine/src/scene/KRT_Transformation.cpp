/*
 * Copies a transformation's state and passes it to its visitor.
 */
#include "scene/KRT_Transformation.h"

#include "scene/KRT_IVisitor.h"

KRT_Transformation& KRT_Transformation::operator=(const KRT_Transformation& other) {
    if (this == &other)
        return *this;
    m_iId = other.m_iId;
    SetHash(other.GetHash());
    SetAnimated(other.IsAnimated());
    m_mLocal = other.m_mLocal;
    // Copied together with the matrix, so a matrix that was out of date is still rebuilt in the
    // copy.
    m_bRecompute = other.m_bRecompute;
    m_bCache = other.m_bCache;
    m_bCenterPivot = other.m_bCenterPivot;
    return *this;
}

void KRT_Transformation::Accept(KRT_IVisitor& visitor) {
    visitor.VisitTransformation(SharedAs<KRT_Transformation>());
}
