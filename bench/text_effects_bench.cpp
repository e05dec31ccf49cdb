// One frame of a 200-character ticker with three text effects running (a fade from left to
// right, a band slide and a position jitter, their progress animated every frame) against
// the same frame without effects: in both, every character's matrix is built again. The
// argument picks the text: 0 a text container from a scene file (no containers for spaces,
// so each character's container is found by counting the blanks before it), 1 a text laid
// out at run time (a container for every character).
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextFxAlpha.h"
#include "text/KRT_TextFxJitterPos.h"
#include "text/KRT_TextFxSlide.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 200;

struct Ticker {
    std::shared_ptr<KRT_TextContainer> text;
    std::vector<std::shared_ptr<KRT_TransformationFGL>> transformations;
};

// Letters with a space every seventh position.
Ticker MakeTicker(bool laidOut) {
    Ticker ticker;
    std::wstring string;
    for (int i = 0; i < kCharacters; ++i)
        string += i % 7 == 6 ? L' ' : static_cast<wchar_t>(L'A' + i % 26);
    if (laidOut) {
        auto text = std::make_shared<KRT_Text>();
        text->SetWText(string);
        ticker.text = text;
    } else {
        ticker.text = std::make_shared<KRT_TextContainer>();
        ticker.text->SetWText(string);
    }
    float pen = 0.0f;
    for (wchar_t c : string) {
        pen += 10.0f;
        if (c == L' ' && !laidOut)
            continue;
        auto container = std::make_shared<KRT_Container>();
        auto transformation = std::make_shared<KRT_TransformationFGL>();
        transformation->SetPosition(KRT_Vector3D(pen, 0.0f, 0.0f));
        container->SetTransformation(transformation);
        container->SetColor(std::make_shared<KRT_ColorF>());
        container->SetAlphaFunc(std::make_shared<KRT_AlphaFunc>());
        container->SetDrawableObject(
            std::make_shared<KRT_CharNode>(10.0f, 0.0f, static_cast<uint32_t>(c)));
        ticker.text->AddContainerTo(KRT_TextContainer::TEXT_LIST, container);
        ticker.transformations.push_back(transformation);
    }
    return ticker;
}

// The progress of a running effect: a saw tooth over 0 to 100.
float ProgressAt(int frame) {
    return static_cast<float>(frame % 120) * (100.0f / 119.0f);
}

void BM_TickerFrameOurs(benchmark::State& state) {
    Ticker ticker = MakeTicker(state.range(0) != 0);
    auto alpha = std::make_shared<KRT_TextFxAlpha>();
    alpha->SetOrderMode(KRT_TextFxBase::ORDER_LEFT_TO_RIGHT);
    alpha->SetBandWidth(20.0f);
    alpha->SetSoftRamp(1);
    alpha->SetFromAlpha(0.0f);
    alpha->SetToAlpha(100.0f);
    auto slide = std::make_shared<KRT_TextFxSlide>();
    slide->SetOrderMode(KRT_TextFxBase::ORDER_BAND);
    slide->SetBandWidth(10.0f);
    slide->SetBandFill(50.0f);
    slide->SetSlide(KRT_Vector3D(0.0f, 20.0f, 0.0f));
    auto jitter = std::make_shared<KRT_TextFxJitterPos>();
    jitter->SetOrderMode(KRT_TextFxBase::ORDER_ALL_AT_ONCE);
    jitter->SetAxisMode(3);
    jitter->SetLimit(0, 2.0f);
    jitter->SetLimit(1, 2.0f);
    jitter->SetStep(0, 0.5f);
    jitter->SetStep(1, 0.5f);
    jitter->SetProgress(100.0f);
    ticker.text->SetTextFxAlpha(alpha);
    ticker.text->SetTextFxSlide(slide);
    ticker.text->SetTextFxJitterPos(jitter);
    int frame = 0;
    for (auto _ : state) {
        alpha->SetProgress(ProgressAt(frame));
        slide->SetProgress(ProgressAt(frame + 60));
        // The update pass's order: Alpha, JitterPos, Slide.
        alpha->ApplyEffect(ticker.text);
        jitter->ApplyEffect(ticker.text);
        slide->ApplyEffect(ticker.text);
        for (const auto& transformation : ticker.transformations)
            benchmark::DoNotOptimize(transformation->ComputeMatrix());
        ++frame;
    }
}

// The same characters with their matrices built again every frame and nothing else.
void BM_TickerFrameReference(benchmark::State& state) {
    Ticker ticker = MakeTicker(state.range(0) != 0);
    for (auto _ : state) {
        for (const auto& transformation : ticker.transformations) {
            transformation->SetRecomputeTransformationMatrixFlag(true);
            benchmark::DoNotOptimize(transformation->ComputeMatrix());
        }
    }
}

} // namespace

BENCHMARK(BM_TickerFrameOurs)->Name("TickerFrame/ours")->Arg(0)->Arg(1);
BENCHMARK(BM_TickerFrameReference)->Name("TickerFrame/reference")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
