/*
 * Holds the inputs from which a derived class builds a local matrix, and no matrix arithmetic of
 * its own. Data comes in through the setters or through pointers obtained from GetDataPointer, and
 * is read back by the getters. A write through such a pointer bypasses the setters, so logic added
 * to a setter would miss it.
 */
#pragma once
// The values of a transformation, each writable by animation channels through its
// property code.
#include "math/KRT_Vector2D.h"
#include "scene/KRT_Transformation.h"

class KRT_TransformationF : public KRT_Transformation {
public:
    KRT_TransformationF() = default;
    // Also copies the six vectors and the extra angle pair.
    KRT_TransformationF& operator=(const KRT_TransformationF& other);

    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    void SetRotation(const KRT_Vector3D& degrees) override { m_vRotation = degrees; }
    void SetScaling(const KRT_Vector3D& scaling) override { m_vScaling = scaling; }
    void SetCenter(const KRT_Vector3D& center) override { m_vCenter = center; }
    // Replaces the earlier offset and does not add to it: two calls with (1, 0, 0) leave (1, 0,
    // 0), not (2, 0, 0).
    void SetPositionRelative(const KRT_Vector3D& offset) override { m_vPositionRelative = offset; }
    void SetRotationRelative(const KRT_Vector3D& degrees) override {
        m_vRotationRelative = degrees;
    }
    // The getters return references to the members, so a reference kept across a later set shows
    // the new value; copy it to keep the old one.
    const KRT_Vector3D& GetPosition() const override { return m_vPosition; }
    const KRT_Vector3D& GetRotation() const override { return m_vRotation; }
    const KRT_Vector3D& GetScaling() const override { return m_vScaling; }
    const KRT_Vector3D& GetCenter() const override { return m_vCenter; }
    const KRT_Vector3D& GetPositionRelative() const { return m_vPositionRelative; }
    const KRT_Vector3D& GetRotationRelative() const { return m_vRotationRelative; }
    // Degrees: first about x, then about y.
    void SetExtraAngles(const KRT_Vector2D& degrees) { m_vExtraAngles = degrees; }
    const KRT_Vector2D& GetExtraAngles() const { return m_vExtraAngles; }
    void Reset() override;

    // Answers through the two reference parameters. The value pointer is untyped, so the caller
    // must know which type belongs to the code.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    // A constant at this level: no value enters it, so differing transformations answer alike
    // unless a subclass overrides it.
    virtual uint32_t RecalculateHash() { return 0; }

protected:
    KRT_Vector3D m_vPosition{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vRotation{0.0f, 0.0f, 0.0f};
    // One per axis is the neutral scaling; a zero here would flatten the object, whereas zero is
    // neutral for the other vectors.
    KRT_Vector3D m_vScaling{1.0f, 1.0f, 1.0f};
    KRT_Vector3D m_vCenter{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vPositionRelative{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vRotationRelative{0.0f, 0.0f, 0.0f};
    KRT_Vector2D m_vExtraAngles{0.0f, 0.0f};
};
