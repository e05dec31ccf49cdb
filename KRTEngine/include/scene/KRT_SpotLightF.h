/*
 * Keeps a spot light's direction, exponent and cut-off as plain members; position and colour are
 * not overridden here, so the base template has to supply them.
 */
#pragma once
#include "scene/KRT_LightKindF.h"
#include "scene/KRT_SpotLight.h"

class KRT_SpotLightF : public KRT_LightKindF<KRT_SpotLight> {
public:
    // Stored as given, without normalising, so GetDirection returns the caller's own length.
    void SetDirection(const KRT_Vector3D& direction) override { m_vDirection = direction; }
    void SetAttenuation(float attenuation) override { m_fAttenuation = attenuation; }
    void SetAngleSpot(float degrees) override { m_fAngleSpot = degrees; }
    float GetAttenuation() const override { return m_fAttenuation; }
    float GetAngleSpot() const override { return m_fAngleSpot; }
    const KRT_Vector3D& GetDirection() const override { return m_vDirection; }

    KRT_TOKEN GetObjectToken() const override { return SPOTLIGHT_F; }
    // Tracking is resolved by the draw pass; nothing to do here.
    virtual void UpdateTracking() {}

protected:
    void* KindField(TARGET code) override;

private:
    KRT_Vector3D m_vDirection{0.0f, 0.0f, 0.0f};
    float m_fAttenuation = 70.0f;
    // 180 means no cone, so the zero default direction doesn't matter until a narrower angle is
    // set.
    float m_fAngleSpot = 180.0f;
};
