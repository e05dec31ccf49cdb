#pragma once
// The control channel of a text: the page's value becomes the text's text.
#include "scene/KRT_ControlBase.h"

class KRT_Text;

class KRT_ControlText : public KRT_ControlBase {
public:
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CONTROLTEXT; }

    // Replaces the text under its rebuild lock, so the glyph rebuild never sees half a text.
    void ExecuteControlChannel(const std::wstring& value) override;
    // The target's current text, read under the same lock.
    std::wstring GetControlTargetValue() const override;

    // The kinds of text objects a text control may drive.
    static bool IsTextKind(KRT_TOKEN token);

private:
    std::shared_ptr<KRT_Text> TextTarget() const;
};
