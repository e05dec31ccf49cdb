/*
 * Completes the point light with its token; it adds no property codes.
 */
#pragma once
#include "scene/KRT_LightKindF.h"
#include "scene/KRT_LocalLight.h"

class KRT_LocalLightF : public KRT_LightKindF<KRT_LocalLight> {
public:
    KRT_TOKEN GetObjectToken() const override { return LOCALLIGHT_F; }
};
