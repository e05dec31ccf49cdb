/*
 * Holds the state of one clipping plane and computes nothing from it. The plane's own placement
 * and the tracked container are stored side by side, and the reader chooses between them. Tracking
 * takes an id, a reference and a resolved flag, which the caller keeps in step because no setter
 * touches another field.
 */
#pragma once
#include "scene/KRT_Clipper.h"

#include <utility>

class KRT_Clipper_F : public KRT_Clipper {
public:
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CLIPPER_F; }

    void SetPosition(const KRT_Vector3D& position) override { m_vPosition = position; }
    void SetRotation(const KRT_Vector2D& rotation) override { m_vRotation = rotation; }
    void SetClipperNumber(uint32_t number) override { m_uiClipperNumber = number; }
    KRT_Vector3D GetPosition() const override { return m_vPosition; }
    KRT_Vector2D GetRotation() const override { return m_vRotation; }
    uint32_t GetClipperNumber() const override { return m_uiClipperNumber; }
    void SetTrackingObject(std::shared_ptr<KRT_Container> container) override {
        /* Shares ownership, so the container lives at least as long as it is set here; an empty
           pointer lets it go. */
        m_spTrackingObject = std::move(container);
    }
    std::shared_ptr<KRT_Container> GetTrackingObject() const override { return m_spTrackingObject; }
    bool IsActive() const override { return m_bActive; }
    void SetActive(bool active) override { m_bActive = active; }
    bool IsReverse() const override { return m_bReverse; }
    void SetReverse(bool reverse) override { m_bReverse = reverse; }
    bool GetResolveTrackingObject() const override { return m_bResolveTrackingObject; }
    /* Not raised by SetTrackingObject, so a finished lookup can be recorded even when the
       reference is empty. */
    void SetResolveTrackingObject(bool resolved) override { m_bResolveTrackingObject = resolved; }
    uint32_t GetTrackingPositionObjectID() const override { return m_uiTrackingPositionObjectID; }
    void SetTrackingPositionObjectID(uint32_t id) override { m_uiTrackingPositionObjectID = id; }

private:
    KRT_Vector3D m_vPosition;
    KRT_Vector2D m_vRotation;
    std::shared_ptr<KRT_Container> m_spTrackingObject;
    uint32_t m_uiTrackingPositionObjectID = 0;
    uint32_t m_uiClipperNumber = 0;
    /* A new clipper is off until SetActive(true). */
    bool m_bActive = false;
    bool m_bReverse = false;
    bool m_bResolveTrackingObject = false;
};
