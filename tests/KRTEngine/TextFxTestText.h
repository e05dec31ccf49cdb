#pragma once
// Short texts built by hand for the text-effect tests: a text container whose characters
// (no container for spaces and line feeds, as a scene file stores them) each carry a
// transformation, a colour, an alpha function and a character node with an advance.
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_TextContainer.h"

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

struct TestCharacter {
    std::shared_ptr<KRT_Container> container;
    std::shared_ptr<KRT_TransformationFGL> transformation;
    std::shared_ptr<KRT_ColorF> colour;
    std::shared_ptr<KRT_AlphaFunc> alpha;
};

struct TestText {
    std::shared_ptr<KRT_TextContainer> text;
    std::vector<TestCharacter> characters; // list 0, in order
    std::vector<TestCharacter> shadows;    // list 1, in order
};

struct TestTextOptions {
    bool shadow = false;
    bool alphaFunction = true;
    bool colour = true;
    float advance = 10.0f;
};

inline TestCharacter MakeTestCharacter(const TestTextOptions& options, wchar_t code) {
    TestCharacter c;
    c.container = std::make_shared<KRT_Container>();
    c.transformation = std::make_shared<KRT_TransformationFGL>();
    c.container->SetTransformation(c.transformation);
    if (options.colour) {
        c.colour = std::make_shared<KRT_ColorF>();
        c.colour->SetDiffuse(KRT_Vector3D(1.0f, 1.0f, 1.0f));
        c.colour->SetAlpha(1.0f);
        c.container->SetColor(c.colour);
    }
    if (options.alphaFunction) {
        c.alpha = std::make_shared<KRT_AlphaFunc>();
        c.alpha->SetAlpha(1.0f);
        c.container->SetAlphaFunc(c.alpha);
    }
    c.container->SetDrawableObject(
        std::make_shared<KRT_CharNode>(options.advance, 0.0f, static_cast<uint32_t>(code)));
    return c;
}

inline TestText MakeTestText(const std::wstring& string, const TestTextOptions& options = {}) {
    TestText t;
    t.text = std::make_shared<KRT_TextContainer>();
    t.text->SetWText(string);
    t.text->SetHasShadow(options.shadow);
    for (wchar_t c : string) {
        if (c == L' ' || c == L'\n')
            continue;
        t.characters.push_back(MakeTestCharacter(options, c));
        t.text->AddContainerTo(KRT_TextContainer::TEXT_LIST, t.characters.back().container);
        if (options.shadow) {
            t.shadows.push_back(MakeTestCharacter(options, c));
            t.text->AddContainerTo(KRT_TextContainer::SHADOW_LIST, t.shadows.back().container);
        }
    }
    return t;
}

} // namespace quelm::test
