#pragma once
// A directional light: it shines along its direction, or from its position toward a
// tracked container.
#include "scene/KRT_Light.h"

class KRT_ColorF;

class KRT_InfiniteLight : public KRT_Light {
public:
    virtual void SetPosition(const KRT_Vector3D& position) = 0;
    virtual void SetDirection(const KRT_Vector3D& direction) = 0;
    virtual const KRT_Vector3D& GetPosition() const = 0;
    virtual const KRT_Vector3D& GetDirection() const = 0;
    virtual std::shared_ptr<KRT_ColorF> GetColor() const = 0;

    void Accept(KRT_IVisitor& visitor) override;
};
