/*
 * Keeps one set of drawing switches and numbers as plain values for other code to read. Setters
 * store what they get without a range check and raise no change flag, so a bad mode or width
 * surfaces only where the value is used. A new object starts with smooth shading and depth writes
 * on, the other switches off.
 */
#pragma once
// A container's render settings: culling, lighting, shading, depth writes, blending,
// polygon mode and mirroring. The device and the update pass interpret them.
#include "scene/KRT_Base.h"

class KRT_Expert : public KRT_Base {
public:
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return EXPERT; }
    bool IsLeaf() const override { return false; }

    void SetWireFrameWidth(float width) { m_fWireFrameWidth = width; }
    float GetWireFrameWidth() const { return m_fWireFrameWidth; }
    void SetDrawMode(unsigned int mode) { m_uiDrawMode = mode; }
    unsigned int GetDrawMode() const { return m_uiDrawMode; }
    void SetBlendEquation(unsigned int equation) { m_uiBlendEquation = equation; }
    unsigned int GetBlendEquation() const { return m_uiBlendEquation; }
    // 1, 2 and 3 mirror the container in x, y or z.
    void SetMirrorType(unsigned int type) { m_uiMirrorType = type; }
    unsigned int GetMirrorType() const { return m_uiMirrorType; }
    void SetBackface(bool backface) { m_bBackface = backface; }
    bool GetBackface() const { return m_bBackface; }
    void SetTwosidedLighting(bool twoSided) { m_bTwosidedLighting = twoSided; }
    bool GetTwosidedLighting() const { return m_bTwosidedLighting; }
    void SetSmoothShaded(bool smooth) { m_bSmoothShaded = smooth; }
    bool GetSmoothShaded() const { return m_bSmoothShaded; }
    void SetZDraw(bool zDraw) { m_bZDraw = zDraw; }
    bool GetZDraw() const { return m_bZDraw; }
    // Only records the choice: the other getters go on returning this object's own values while it
    // is set, so a reader has to test it first.
    void SetInheritedFromParent(bool inherited) { m_bInheritedFromParent = inherited; }
    bool IsInheritedFromParent() const { return m_bInheritedFromParent; }

private:
    float m_fWireFrameWidth = 1.0f;
    unsigned int m_uiDrawMode = 0;
    unsigned int m_uiBlendEquation = 0;
    // 0 lies outside the 1 to 3 that name an axis, so a new object asks for no mirroring.
    unsigned int m_uiMirrorType = 0;
    bool m_bBackface = false;
    bool m_bTwosidedLighting = false;
    bool m_bSmoothShaded = true;
    bool m_bZDraw = true;
    bool m_bInheritedFromParent = false;
};
