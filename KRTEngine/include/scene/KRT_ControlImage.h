#pragma once
// The control channel of a texture: the page's value names an external image that the
// update pass fetches into the texture.
#include "scene/KRT_ControlBase.h"

class KRT_ControlImage : public KRT_ControlBase {
public:
    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CONTROLIMAGE; }

    // Names the external image and raises the texture's change flag; takes no lock, the
    // update pass reads the name and clears the flag.
    void ExecuteControlChannel(const std::wstring& value) override;
    // Always empty: the image a texture shows is not read back as a name.
    std::wstring GetControlTargetValue() const override { return {}; }
};
