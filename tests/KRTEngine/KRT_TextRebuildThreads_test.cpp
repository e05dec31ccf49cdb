// The update pass lays out a text and runs its effects while a worker thread replaces the
// string under the text's rebuild lock, as control texts and the record reader do: the
// effects must always see one whole string (ThreadSanitizer checks the rest).
#include "KRTError.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_UpdateVisitor.h"
#include "render/RenderNodePool.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_TextManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace KRT_TextRebuildThreads_test {

namespace {

const std::wstring kShort = L"ab";
const std::wstring kLong = L"a much longer line of text";

// A device that needs no GL context: the text visit never draws.
class QuietDevice : public KRT_GraphicsOGL {};

// Reads the string as the effects do and counts strings that are neither of the two.
class StringReadingEffect : public KRT_ITextEffect {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_ALPHA; }
    void ApplyEffect(std::shared_ptr<KRT_TextContainer> text) override {
        const std::wstring seen = text->GetWText();
        if (seen != kShort && seen != kLong)
            ++m_torn;
        ++m_applied;
    }

    int m_torn = 0;
    int m_applied = 0;
};

TEST(KRT_TextRebuildThreads, EffectsAndLayoutRunUnderTheRebuildLock) {
    KRTError log;
    KRT_TextManager textManager;
    QuietDevice device;
    RenderNodePool opaque, transparent, mask;
    KRT_UpdateLocalDataFGLVisitor visitor(&device, &opaque, &transparent, &mask);

    auto text = std::make_shared<KRT_Text>();
    text->SetWText(kShort);
    auto effect = std::make_shared<StringReadingEffect>();
    ASSERT_TRUE(text->SetTextFxAlpha(effect));
    for (int i = 0; i < 4; ++i) {
        auto container = std::make_shared<KRT_Container>();
        ASSERT_TRUE(container->SetTransformation(std::make_shared<KRT_TransformationFGL>()));
        ASSERT_TRUE(container->SetDrawableObject(std::make_shared<KRT_CharNode>(10.0f, 0.0f, 'x')));
        ASSERT_EQ(text->AddContainerTo(KRT_TextContainer::TEXT_LIST, container), 1);
    }

    constexpr int kRounds = 2000;
    std::atomic<bool> started{false};
    std::thread writer([&] {
        started = true;
        for (int i = 0; i < kRounds; ++i) {
            text->LockTextForRebuild();
            text->SetWText(i % 2 == 0 ? kLong : kShort);
            text->UnlockTextForRebuild();
        }
    });
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i)
        visitor.VisitText(text);
    writer.join();

    EXPECT_EQ(effect->m_applied, kRounds);
    EXPECT_EQ(effect->m_torn, 0);
}

} // namespace

} // namespace KRT_TextRebuildThreads_test
