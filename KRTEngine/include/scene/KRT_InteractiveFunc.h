#pragma once
// Makes a container interactive: the name identifies the interactive object and the
// script (Lua text) runs when a mouse event picks the container.
#include "scene/KRT_Function.h"

#include <string>

class KRT_InteractiveFunc : public KRT_Function<INTERACTIVE_FUNCTION> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetInteractiveName(const std::wstring& name) { m_strInteractiveName = name; }
    const std::wstring& GetInteractiveName() const { return m_strInteractiveName; }
    void SetScript(const std::wstring& script) { m_strScript = script; }
    const std::wstring& GetScript() const { return m_strScript; }
    // Picking records the container as a hit's interactive object only when it has a script.
    void UpdateCheckingIntersection() { m_bCheckIntersection = !m_strScript.empty(); }
    bool GetCheckIntersection() const { return m_bCheckIntersection; }

private:
    std::wstring m_strInteractiveName;
    std::wstring m_strScript;
    bool m_bCheckIntersection = false;
};
