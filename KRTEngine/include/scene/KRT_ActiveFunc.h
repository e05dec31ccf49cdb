#pragma once
// An animatable active value; no container or scene slot reads it.
#include "scene/KRT_Function.h"

class KRT_ActiveFunc : public KRT_Function<ACTIVEFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;
    // Code 18 binds the active value.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    void SetActive(bool active) { m_bActive = active; }
    bool GetActive() const { return m_bActive; }

private:
    bool m_bActive = true;
};
