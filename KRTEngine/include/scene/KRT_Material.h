#pragma once
// The parameters of fixed-function lighting; diffuse colour and alpha come from the colour
// interface it extends.
#include "scene/KRT_Color.h"

class KRT_Material : public KRT_Color {
public:
    virtual void SetAmbient(const KRT_Vector3D& rgb) = 0;
    virtual void SetSpecular(const KRT_Vector3D& rgb) = 0;
    virtual void SetEmission(const KRT_Vector3D& rgb) = 0;
    // The device scales it by 128.
    virtual void SetShininess(float shininess) = 0;
    virtual const KRT_Vector3D& GetAmbient() const = 0;
    virtual const KRT_Vector3D& GetSpecular() const = 0;
    virtual const KRT_Vector3D& GetEmission() const = 0;
    virtual float GetShininess() const = 0;

    void Accept(KRT_IVisitor& visitor) override;
};
