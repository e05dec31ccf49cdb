#pragma once
// A named handle through which the page puts a value into one object of a scene: the
// text of a text object or the external image of a texture. Not an animation channel:
// it has no timeline and binds no property code.
#include "scene/KRT_Base.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class KRT_ControlBase : public KRT_Base {
public:
    KRT_TOKEN GetObjectToken() const override { return CONTROLBASE; }
    bool IsLeaf() const override { return false; }

    // Puts value into the target; nothing without a target or with one of another kind
    // (logged once). The channel's own control value stays as loaded.
    virtual void ExecuteControlChannel(const std::wstring& value) = 0;
    // A copy of the target's current content; empty where there is none to read.
    virtual std::wstring GetControlTargetValue() const = 0;

    void SetControlName(const std::wstring& name) { m_wsControlName = name; }
    const std::wstring& GetControlName() const { return m_wsControlName; }
    void SetControlValue(const std::wstring& value) { m_wsControlValue = value; }
    const std::wstring& GetControlValue() const { return m_wsControlValue; }
    void SetControlTargetId(uint32_t id) { m_uiControlTargetId = id; }
    uint32_t GetControlTargetId() const { return m_uiControlTargetId; }
    void SetControlTarget(std::shared_ptr<KRT_Base> target);
    const std::shared_ptr<KRT_Base>& GetControlTarget() const { return m_spControlTarget; }

    uint16_t GetControlTypeId() const { return static_cast<uint16_t>(GetObjectToken()); }
    // "CONTROLTEXT" or "CONTROLIMAGE".
    std::wstring GetControlTypeName() const { return GetTokenString(GetObjectToken()); }

protected:
    KRT_ControlBase() = default;

    // The target, cast to T, when its kind is one the channel drives. A target of any
    // other kind can come from a scene file whose target id names the wrong object: it is
    // logged the first time and then ignored.
    template <typename T, typename IsAccepted>
    std::shared_ptr<T> UsableTarget(IsAccepted isAccepted, const wchar_t* expected) const {
        if (!m_spControlTarget)
            return nullptr;
        std::shared_ptr<T> target;
        if (isAccepted(m_spControlTarget->GetObjectToken()))
            target = std::dynamic_pointer_cast<T>(m_spControlTarget);
        if (!target)
            ReportUnusableTarget(expected);
        return target;
    }

private:
    void ReportUnusableTarget(const wchar_t* expected) const;

    std::wstring m_wsControlName;
    std::wstring m_wsControlValue;
    std::shared_ptr<KRT_Base> m_spControlTarget;
    uint32_t m_uiControlTargetId = 0;
    // Page calls may repeat every frame; one line per target is enough.
    mutable std::atomic<bool> m_bUnusableTargetReported{false};
};
