#pragma once
// The common base of the text effects: an effect turns its progress into a change of every
// character container of a text, once per frame in the update pass.
#include "scene/KRT_Base.h"

#include <memory>

class KRT_TextContainer;

class KRT_TextFxBase : public KRT_Base {
public:
    bool IsLeaf() const override { return false; }

    // Applies the effect to the characters of the text for the current frame.
    virtual void ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) = 0;
};
