#pragma once
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Material.h"

#include <memory>

// A material owns its own inner colour, which holds its diffuse colour and alpha.
class KRT_MaterialF final : public KRT_Material {
public:
    KRT_MaterialF();

    void SetAmbient(const KRT_Vector3D& rgb) override { m_data.ambient = rgb; }
    void SetSpecular(const KRT_Vector3D& rgb) override { m_data.specular = rgb; }
    void SetEmission(const KRT_Vector3D& rgb) override { m_data.emission = rgb; }
    void SetShininess(float shininess) override { m_data.shininess = shininess; }
    const KRT_Vector3D& GetAmbient() const override { return m_data.ambient; }
    const KRT_Vector3D& GetSpecular() const override { return m_data.specular; }
    const KRT_Vector3D& GetEmission() const override { return m_data.emission; }
    float GetShininess() const override { return m_data.shininess; }

    void SetDiffuse(const KRT_Vector3D& rgb) override { m_spColor->SetDiffuse(rgb); }
    void SetAlpha(float alpha) override { m_spColor->SetAlpha(alpha); }
    float GetAlpha() const override { return m_spColor->GetAlpha(); }
    bool GetTransparent() const override { return m_spColor->GetTransparent(); }
    const KRT_Vector3D& GetDiffuse() const override { return m_spColor->GetDiffuse(); }

    KRT_TOKEN GetObjectToken() const override { return MATERIAL_F; }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    virtual uint32_t RecalculateHash() { return 0; }

private:
    // Consecutive, so each colour reads as a quadruple whose fourth float is the first of
    // the next field; the graphics device reads them that way.
    struct Data {
        KRT_Vector3D ambient{0.1f, 0.1f, 0.1f};
        KRT_Vector3D specular{0.0f, 0.0f, 0.0f};
        KRT_Vector3D emission{0.0f, 0.0f, 0.0f};
        float shininess = 1.0f;
    };
    Data m_data;
    std::shared_ptr<KRT_ColorF> m_spColor;
};
