#pragma once
// A point light at its position, or at the position of a tracked container.
#include "scene/KRT_Light.h"

class KRT_ColorF;

class KRT_LocalLight : public KRT_Light {
public:
    virtual void SetPosition(const KRT_Vector3D& position) = 0;
    virtual const KRT_Vector3D& GetPosition() const = 0;
    virtual std::shared_ptr<KRT_ColorF> GetColor() const = 0;

    void Accept(KRT_IVisitor& visitor) override;
};
