#pragma once
// The scene's active camera. Scene files count cameras from 1, the engine from 0.
#include "scene/KRT_Function.h"

#include <cstdint>

class KRT_ActiveCameraIndexFunc : public KRT_Function<ACTIVE_CAMERA_INDEX_FUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;
    // Code 33 binds the stored index (counted from 1).
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    void SetOrvandActiveCameraIndex(uint32_t index) { m_uiIndex = index; }
    uint32_t GetOrvandActiveCameraIndex() const { return m_uiIndex; }
    // Counted from 0: -1 while no camera was chosen.
    int32_t GetQuelmActiveCameraIndex() const { return static_cast<int32_t>(m_uiIndex - 1u); }

private:
    uint32_t m_uiIndex = 0;
};
