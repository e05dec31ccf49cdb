#pragma once
// What the infinite, local and spot lights keep alike: a position and an inner colour
// holder. Kind is the light interface the class implements; the class adds its own fields
// and answers their property codes in KindField.
#include "scene/KRT_ColorF.h"
#include "scene/KRT_LightF.h"

#include <memory>

template <typename Kind> class KRT_LightKindF : public Kind {
public:
    KRT_LightKindF() : m_spLight(std::make_shared<KRT_LightF>()) {}

    void SetColor(std::shared_ptr<KRT_Color> color) override {
        m_spLight->SetColor(std::move(color));
    }
    void SetColor(const KRT_Vector3D& rgb) override { m_spLight->SetColor(rgb); }
    std::shared_ptr<KRT_ColorF> GetColor() const override {
        // The inner light accepts nothing but COLOR_F objects.
        return std::static_pointer_cast<KRT_ColorF>(m_spLight->GetColor());
    }
    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    const KRT_Vector3D& GetPosition() const override { return m_vPosition; }

    void GetDataPointer(KRT_Base::TARGET code, void*& value, bool*& changed) override {
        value = nullptr;
        changed = nullptr;
        switch (code) {
        case 1:
            value = &m_vPosition;
            break;
        case 5: {
            bool* lightChanged = nullptr;
            m_spLight->GetDataPointer(code, value, lightChanged);
            break;
        }
        case 18:
            value = &this->m_bActive;
            break;
        default:
            value = KindField(code);
            break;
        }
    }
    virtual uint32_t RecalculateHash() { return 0; }

protected:
    // The field of the kind's own property code, or null.
    virtual void* KindField(KRT_Base::TARGET) { return nullptr; }

private:
    KRT_Vector3D m_vPosition{0.0f, 0.0f, 0.0f};
    std::shared_ptr<KRT_LightF> m_spLight;
};
