/*
 * Stores the mask rectangle and the link to a tracked container as plain values. The link has
 * three parts, the id, the resolved flag and the pointer, and no setter here keeps them in step:
 * whoever resolves the link must set the pointer and the flag itself.
 */
#pragma once
#include "scene/KRT_WindowMask.h"

#include <utility>

class KRT_WindowMask_F : public KRT_WindowMask {
public:
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return WINDOWMASK_F; }

    float GetPosX() const override { return m_fPosX; }
    // Stored as given, without clamping, so negative values or ones above 100 reach the reader
    // unchanged.
    void SetPosX(float x) override { m_fPosX = x; }
    float GetPosY() const override { return m_fPosY; }
    void SetPosY(float y) override { m_fPosY = y; }
    float GetWidth() const override { return m_fWidth; }
    void SetWidth(float width) override { m_fWidth = width; }
    float GetHeight() const override { return m_fHeight; }
    void SetHeight(float height) override { m_fHeight = height; }
    std::shared_ptr<KRT_Container> GetTrackingObject() const override {
        // Empty when nothing was set or the container has since been destroyed, so test the result
        // even when the resolved flag is true.
        return m_wpTrackingObject.lock();
    }
    // Held weakly: the mask belongs to a container, and the container it follows is often
    // that container or one above it, which would then keep itself alive.
    void SetTrackingObject(std::shared_ptr<KRT_Container> container) override {
        m_wpTrackingObject = std::move(container);
    }
    bool GetResolveTrackingObject() const override { return m_bResolveTrackingObject; }
    void SetResolveTrackingObject(bool resolved) override { m_bResolveTrackingObject = resolved; }
    uint32_t GetTrackingPositionObjectID() const override { return m_uiTrackingPositionObjectID; }
    // Changing the id from 5 to 7 leaves the pointer and the resolved flag as they were for 5;
    // clear them too if a new lookup is wanted.
    void SetTrackingPositionObjectID(uint32_t id) override { m_uiTrackingPositionObjectID = id; }

private:
    std::weak_ptr<KRT_Container> m_wpTrackingObject;
    float m_fPosX = 0.0f;
    float m_fPosY = 0.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    uint32_t m_uiTrackingPositionObjectID = 0;
    bool m_bResolveTrackingObject = false;
};
