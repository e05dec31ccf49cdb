#pragma once
// What every light shares: the device light it occupies, whether it is on, and the
// containers it may follow (their world positions are looked up by the draw pass).
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>

class KRT_Color;
class KRT_Container;

class KRT_Light : public KRT_Base {
public:
    // Accepts only a COLOR_F object.
    virtual void SetColor(std::shared_ptr<KRT_Color> color) = 0;
    // Sets the diffuse colour of whichever colour object the light holds.
    virtual void SetColor(const KRT_Vector3D& rgb) = 0;

    // The device light index 0 to 7; -1 until the scene gives one.
    void SetLightID(int id) { m_iLightID = id; }
    int GetLightID() const { return m_iLightID; }
    void SetActive(bool active) { m_bActive = active; }
    bool GetActive() const { return m_bActive; }

    void SetTrackingPosition(std::shared_ptr<KRT_Container> container) {
        m_spTrackingPosition = std::move(container);
    }
    void SetTrackingOrientation(std::shared_ptr<KRT_Container> container) {
        m_spTrackingOrientation = std::move(container);
    }
    std::shared_ptr<KRT_Container> GetTrackingPosition() const { return m_spTrackingPosition; }
    std::shared_ptr<KRT_Container> GetTrackingOrientation() const {
        return m_spTrackingOrientation;
    }
    // Container ids from the scene file, turned into references by link resolution.
    void SetTrackingPositionID(uint32_t id) { m_uiTrackingPositionID = id; }
    void SetTrackingOrientationID(uint32_t id) { m_uiTrackingOrientationID = id; }
    uint32_t GetTrackingPositionID() const { return m_uiTrackingPositionID; }
    uint32_t GetTrackingOrientationID() const { return m_uiTrackingOrientationID; }

    // A plain light is never visited; the kinds are.
    void Accept(KRT_IVisitor&) override {}
    bool IsLeaf() const override { return false; }

protected:
    bool m_bActive = true;

private:
    std::shared_ptr<KRT_Container> m_spTrackingPosition;
    std::shared_ptr<KRT_Container> m_spTrackingOrientation;
    uint32_t m_uiTrackingPositionID = 0;
    uint32_t m_uiTrackingOrientationID = 0;
    int m_iLightID = -1;
};
