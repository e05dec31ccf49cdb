#pragma once
// A cone of light from its position along its direction, or toward a tracked container.
#include "scene/KRT_Light.h"

class KRT_ColorF;

class KRT_SpotLight : public KRT_Light {
public:
    virtual void SetDirection(const KRT_Vector3D& direction) = 0;
    virtual void SetPosition(const KRT_Vector3D& position) = 0;
    // The spot exponent of the device light.
    virtual void SetAttenuation(float attenuation) = 0;
    // The cut-off in degrees; 180 lights all directions.
    virtual void SetAngleSpot(float degrees) = 0;
    virtual float GetAttenuation() const = 0;
    virtual float GetAngleSpot() const = 0;
    virtual const KRT_Vector3D& GetDirection() const = 0;
    virtual const KRT_Vector3D& GetPosition() const = 0;
    virtual std::shared_ptr<KRT_ColorF> GetColor() const = 0;

    void Accept(KRT_IVisitor& visitor) override;
};
