#pragma once
// A container's rectangular screen mask, in percent of a 16:9 frame centred in the
// viewport; with a tracked container it is refitted every frame to that container's extent.
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>

class KRT_Container;

class KRT_WindowMask : public KRT_Base {
public:
    bool IsLeaf() const override { return false; }

    virtual float GetPosX() const = 0;
    virtual void SetPosX(float x) = 0;
    virtual float GetPosY() const = 0;
    virtual void SetPosY(float y) = 0;
    virtual float GetWidth() const = 0;
    virtual void SetWidth(float width) = 0;
    virtual float GetHeight() const = 0;
    virtual void SetHeight(float height) = 0;
    virtual std::shared_ptr<KRT_Container> GetTrackingObject() const = 0;
    virtual void SetTrackingObject(std::shared_ptr<KRT_Container> container) = 0;
    // True once link resolution has looked the tracked container up.
    virtual bool GetResolveTrackingObject() const = 0;
    virtual void SetResolveTrackingObject(bool resolved) = 0;
    // The tracked container's id in the scene file; 0 for none.
    virtual uint32_t GetTrackingPositionObjectID() const = 0;
    virtual void SetTrackingPositionObjectID(uint32_t id) = 0;
};
