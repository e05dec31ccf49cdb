#pragma once
// Turns the string of a text into one character container per character, through the
// glyph engine. The engine runtime creates the one instance.
#include "KRTSingleton.h"

#include <memory>

class KRT_Container;
class KRT_Text;

class KRT_FontPool : public KRT_Singleton<KRT_FontPool> {
public:
    virtual ~KRT_FontPool() = default;

    // Rebuilds both character lists of text under its rebuild lock and clears its
    // glyph-rebuild flag; parent is the container whose drawable is the text. False only
    // for an empty text reference.
    virtual bool PrepareTextForRendering(std::shared_ptr<KRT_Text> text,
                                         std::shared_ptr<KRT_Container> parent) = 0;

protected:
    KRT_FontPool() = default;
};
