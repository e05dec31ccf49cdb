#pragma once
// Places the character containers of a text: lines, word wrap, alignment and the shadow
// offset. The engine runtime creates the one instance.
#include "KRTSingleton.h"

#include <memory>

class KRT_Text;

class KRT_TextManager : public KRT_Singleton<KRT_TextManager> {
public:
    virtual ~KRT_TextManager() = default;

    // Lays the characters out again and clears the text's layout-rebuild flag.
    virtual void RebuildTextPropForRendering(std::shared_ptr<KRT_Text> text) = 0;

protected:
    KRT_TextManager() = default;
};
