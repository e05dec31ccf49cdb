#pragma once
// What an effect slot of a text holds: an effect that changes the character containers of
// a text once per frame in the update pass. The timed effects share their framework
// (KRT_TextFxBase); the arrange effect implements this directly.
#include "scene/KRT_Base.h"

#include <memory>

class KRT_TextContainer;

class KRT_ITextEffect : public KRT_Base {
public:
    bool IsLeaf() const override { return false; }

    // Applies the effect to the characters of the text for the current frame.
    virtual void ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) = 0;
};
