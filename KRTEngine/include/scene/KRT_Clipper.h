#pragma once
// One of the scene's six clipping planes, placed by its own position and rotation or by
// the transformation of a tracked container.
#include "math/KRT_Vector2D.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>

class KRT_Container;

class KRT_Clipper : public KRT_Base {
public:
    bool IsLeaf() const override { return false; }

    virtual void SetPosition(const KRT_Vector3D& position) = 0;
    // Angle about x, then angle about y, in degrees.
    virtual void SetRotation(const KRT_Vector2D& rotation) = 0;
    // The plane's slot in the scene, 0 to 5.
    virtual void SetClipperNumber(uint32_t number) = 0;
    virtual KRT_Vector3D GetPosition() const = 0;
    virtual KRT_Vector2D GetRotation() const = 0;
    virtual uint32_t GetClipperNumber() const = 0;
    virtual void SetTrackingObject(std::shared_ptr<KRT_Container> container) = 0;
    virtual std::shared_ptr<KRT_Container> GetTrackingObject() const = 0;
    virtual bool IsActive() const = 0;
    virtual void SetActive(bool active) = 0;
    // Flips the side of the plane that is kept.
    virtual bool IsReverse() const = 0;
    virtual void SetReverse(bool reverse) = 0;
    // True once link resolution has looked the tracked container up.
    virtual bool GetResolveTrackingObject() const = 0;
    virtual void SetResolveTrackingObject(bool resolved) = 0;
    // The tracked container's id in the scene file; 0 for none.
    virtual uint32_t GetTrackingPositionObjectID() const = 0;
    virtual void SetTrackingPositionObjectID(uint32_t id) = 0;
};
