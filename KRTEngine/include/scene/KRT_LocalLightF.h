#pragma once
#include "scene/KRT_LightF.h"
#include "scene/KRT_LocalLight.h"

class KRT_LocalLightF : public KRT_LocalLight {
public:
    KRT_LocalLightF();

    void SetColor(std::shared_ptr<KRT_Color> color) override;
    void SetColor(const KRT_Vector3D& rgb) override;
    std::shared_ptr<KRT_ColorF> GetColor() const override;
    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    const KRT_Vector3D& GetPosition() const override { return m_vPosition; }

    KRT_TOKEN GetObjectToken() const override { return LOCALLIGHT_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    KRT_Vector3D m_vPosition{0.0f, 0.0f, 0.0f};
    std::shared_ptr<KRT_LightF> m_spLight;
};
