#pragma once
// The colour holder inside each kind of light.
#include "scene/KRT_Light.h"

class KRT_LightF : public KRT_Light {
public:
    KRT_LightF();

    // The colour object may be shared with other owners.
    void SetColor(std::shared_ptr<KRT_Color> color) override;
    void SetColor(const KRT_Vector3D& rgb) override;
    std::shared_ptr<KRT_Color> GetColor() const { return m_spColor; }

    KRT_TOKEN GetObjectToken() const override { return LIGHT; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    std::shared_ptr<KRT_Color> m_spColor;
};
