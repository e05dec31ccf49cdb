#pragma once
#include "scene/KRT_InfiniteLight.h"
#include "scene/KRT_LightF.h"

class KRT_InfiniteLightF : public KRT_InfiniteLight {
public:
    KRT_InfiniteLightF();

    void SetColor(std::shared_ptr<KRT_Color> color) override;
    void SetColor(const KRT_Vector3D& rgb) override;
    std::shared_ptr<KRT_ColorF> GetColor() const override;
    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    void SetDirection(const KRT_Vector3D& direction) override { m_vDirection = direction; }
    const KRT_Vector3D& GetPosition() const override { return m_vPosition; }
    const KRT_Vector3D& GetDirection() const override { return m_vDirection; }

    KRT_TOKEN GetObjectToken() const override { return INFINITELIGHT_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    KRT_Vector3D m_vDirection{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vPosition{0.0f, 0.0f, 0.0f};
    std::shared_ptr<KRT_LightF> m_spLight;
};
