#pragma once
// The local placement of a container. This level keeps the matrix and the three flags that
// tell the update pass whether the matrix must be rebuilt; the values live in the F class
// and only the FGL class builds the matrix.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

class KRT_Transformation : public KRT_Base {
public:
    KRT_Transformation() = default;
    // Copies the object data (id, hash, animated flag), the matrix and the three flags;
    // never the self-reference.
    KRT_Transformation& operator=(const KRT_Transformation& other);

    // Null here; the FGL class returns its matrix, rebuilt first when needed.
    virtual const KRT_Matrix* ComputeMatrix() { return nullptr; }
    virtual void SetRecomputeTransformationMatrixFlag(bool recompute) { m_bRecompute = recompute; }
    // True when the last ComputeMatrix found nothing to rebuild.
    virtual bool CacheComputeMatrix() const { return m_bCache; }

    // The setters do not mark the matrix dirty: callers outside the channels do that.
    virtual void SetPosition(const KRT_Vector3D& position) = 0;
    virtual void SetRotation(const KRT_Vector3D& degrees) = 0;
    virtual void SetScaling(const KRT_Vector3D& scaling) = 0;
    virtual void SetCenter(const KRT_Vector3D& center) = 0;
    virtual void SetPositionRelative(const KRT_Vector3D& offset) = 0;
    virtual void SetRotationRelative(const KRT_Vector3D& degrees) = 0;
    virtual const KRT_Vector3D& GetPosition() const = 0;
    virtual const KRT_Vector3D& GetRotation() const = 0;
    virtual const KRT_Vector3D& GetScaling() const = 0;
    virtual const KRT_Vector3D& GetCenter() const = 0;
    // Back to the default values; flags and matrix stay as they are.
    virtual void Reset() = 0;
    virtual bool* GetUpdateFlagAddress() { return &m_bRecompute; }

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return TRANSFORMATION_FGL; }
    bool IsLeaf() const override { return false; }

    bool GetRecomputeTransformationMatrixFlag() const { return m_bRecompute; }
    // With the pivot set the centre is also taken off the translation, so scaling and
    // rotation happen about the centre (character containers of animated texts).
    void SetCenterPivot(bool pivot) { m_bCenterPivot = pivot; }
    bool GetCenterPivot() const { return m_bCenterPivot; }

protected:
    KRT_Matrix m_mLocal;
    bool m_bRecompute = true;
    bool m_bCache = false;
    bool m_bCenterPivot = false;
};
