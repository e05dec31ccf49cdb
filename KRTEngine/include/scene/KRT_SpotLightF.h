#pragma once
#include "scene/KRT_LightF.h"
#include "scene/KRT_SpotLight.h"

class KRT_SpotLightF : public KRT_SpotLight {
public:
    KRT_SpotLightF();

    void SetColor(std::shared_ptr<KRT_Color> color) override;
    void SetColor(const KRT_Vector3D& rgb) override;
    std::shared_ptr<KRT_ColorF> GetColor() const override;
    void SetDirection(const KRT_Vector3D& direction) override { m_vDirection = direction; }
    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    void SetAttenuation(float attenuation) override { m_fAttenuation = attenuation; }
    void SetAngleSpot(float degrees) override { m_fAngleSpot = degrees; }
    float GetAttenuation() const override { return m_fAttenuation; }
    float GetAngleSpot() const override { return m_fAngleSpot; }
    const KRT_Vector3D& GetDirection() const override { return m_vDirection; }
    const KRT_Vector3D& GetPosition() const override { return m_vPosition; }

    KRT_TOKEN GetObjectToken() const override { return SPOTLIGHT_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    // Tracking is resolved by the draw pass; nothing to do here.
    virtual void UpdateTracking() {}
    virtual uint32_t RecalculateHash() { return 0; }

private:
    KRT_Vector3D m_vPosition{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vDirection{0.0f, 0.0f, 0.0f};
    float m_fAttenuation = 70.0f;
    float m_fAngleSpot = 180.0f;
    std::shared_ptr<KRT_LightF> m_spLight;
};
