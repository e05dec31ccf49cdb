/*
 * Adds a direction, zero until set, to the position and colour the light kinds share.
 */
#pragma once
#include "scene/KRT_InfiniteLight.h"
#include "scene/KRT_LightKindF.h"

class KRT_InfiniteLightF : public KRT_LightKindF<KRT_InfiniteLight> {
public:
    void SetDirection(const KRT_Vector3D& direction) override { m_vDirection = direction; }
    const KRT_Vector3D& GetDirection() const override { return m_vDirection; }

    KRT_TOKEN GetObjectToken() const override { return INFINITELIGHT_F; }

protected:
    /* Asked only for codes other than 1, 5 and 18, which GetDataPointer answers itself. */
    void* KindField(TARGET code) override { return code == 2 ? &m_vDirection : nullptr; }

private:
    KRT_Vector3D m_vDirection{0.0f, 0.0f, 0.0f};
};
