#pragma once
// Turns a container towards the camera. Scene files store both settings as bytes, so any
// value may arrive; the update pass gives meaning only to the ones named here.
#include "scene/KRT_Base.h"

#include <cstdint>

class KRT_LookAt : public KRT_Base {
public:
    enum LOOKAT_AUTOROTATION : int32_t {
        LOOKAT_AUTOROTATION_OFF = 0,
        LOOKAT_AUTOROTATION_ON = 1,
    };
    // Any value not named here turns about the y axis, like LOOKAT_BILLBOARD_AXIS_Y.
    enum LOOKAT_BILLBOARD_AXIS : int32_t {
        LOOKAT_BILLBOARD_AXIS_X = 0,
        LOOKAT_BILLBOARD_AXIS_Y = 1,
        LOOKAT_BILLBOARD_SCREEN = 2,
        LOOKAT_BILLBOARD_CAMERA_POSITION = 3,
    };

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return LOOKAT; }
    bool IsLeaf() const override { return false; }

    LOOKAT_AUTOROTATION GetAutoRotation() const { return m_eAutoRotation; }
    void SetAutoRotation(LOOKAT_AUTOROTATION rotation) { m_eAutoRotation = rotation; }
    LOOKAT_BILLBOARD_AXIS GetBillboardAxis() const { return m_eBillboardAxis; }
    void SetBillboardAxis(LOOKAT_BILLBOARD_AXIS axis) { m_eBillboardAxis = axis; }

private:
    LOOKAT_AUTOROTATION m_eAutoRotation = LOOKAT_AUTOROTATION_OFF;
    LOOKAT_BILLBOARD_AXIS m_eBillboardAxis = LOOKAT_BILLBOARD_SCREEN;
};
