// Arbitrary bytes as the payload of one text-effect record, the first byte picking the
// kind's reader; an effect that is built is then run for a few frames on a short text with
// a shadow (characters and blanks), so that its parameters from the file meet the effect
// arithmetic. Nothing may read past the payload, divide by zero into a crash or stop the
// program.
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextFxBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using Reader = std::shared_ptr<KRT_ITextEffect> (KRTObjectLoader::*)(BinReader*);

constexpr Reader kReaders[] = {
    &KRTObjectLoader::LoadTextFxAlpha,     &KRTObjectLoader::LoadTextFxScale,
    &KRTObjectLoader::LoadTextFxRotate,    &KRTObjectLoader::LoadTextFxJitterAlpha,
    &KRTObjectLoader::LoadTextFxJitterPos, &KRTObjectLoader::LoadTextFxJitterScale,
    &KRTObjectLoader::LoadTextFxColor,     &KRTObjectLoader::LoadTextFxArrange,
    &KRTObjectLoader::LoadTextFxExplode,   &KRTObjectLoader::LoadTextFxSlide,
    &KRTObjectLoader::LoadTextFxSize,
};

std::shared_ptr<KRT_Container> Character(float advance) {
    auto container = std::make_shared<KRT_Container>();
    container->SetTransformation(std::make_shared<KRT_TransformationFGL>());
    container->SetColor(std::make_shared<KRT_ColorF>());
    container->SetAlphaFunc(std::make_shared<KRT_AlphaFunc>());
    container->SetDrawableObject(std::make_shared<KRT_CharNode>(advance, 0.0f, 65u));
    return container;
}

std::shared_ptr<KRT_TextContainer> ShortText() {
    auto text = std::make_shared<KRT_TextContainer>();
    text->SetWText(L"Ab c\nde");
    text->SetHasShadow(true);
    for (int i = 0; i < 5; ++i) {
        text->AddContainerTo(KRT_TextContainer::TEXT_LIST, Character(10.0f + i));
        if (i < 3)
            text->AddContainerTo(KRT_TextContainer::SHADOW_LIST, Character(10.0f));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    const uint32_t length = static_cast<uint32_t>(size - 1);
    // A copy of exactly the payload, so that a read past it is a heap overflow.
    const std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
    std::copy(data + 1, data + size, payload.get());

    KRTObjectLoader loader;
    const std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    reader->SetReadLength(length);
    reader->SetMemPtr(reinterpret_cast<const char*>(payload.get()));
    reader->SetTotalRead(0);
    const std::shared_ptr<KRT_ITextEffect> effect = (loader.*read)(reader.get());
    if (reader->GetTotalRead() > length)
        std::abort();
    if (!effect)
        return 0;
    const std::shared_ptr<KRT_TextContainer> text = ShortText();
    for (int frame = 0; frame < 3; ++frame) {
        if (auto* timed = dynamic_cast<KRT_TextFxBase*>(effect.get()))
            timed->SetProgress(timed->GetProgress() + 25.0f);
        effect->ApplyEffect(text);
    }
    return 0;
}
