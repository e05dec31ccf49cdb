// A director tree driving 10,000 three-wide float channels against a plain loop that
// blends the same keys into the same kind of targets; and a director of switching bool
// channels with many keys at explicit times against a binary search over the same times.
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_NonInterpolateChannel.h"
#include "scene/KRT_FrameTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kDirectors = 100;
constexpr int kChannelsPerDirector = 100;
constexpr int kChannels = kDirectors * kChannelsPerDirector;
constexpr int kKeys = 11;
constexpr float kStep = 1.0f;
constexpr float kFrameTime = 1.0f / 60.0f;

struct Target {
    float value[3] = {};
    bool changed = false;
};

// Key frame k of channel c: three values that differ per channel and per key.
std::vector<float> Keys(int c) {
    std::vector<float> keys(3 * kKeys);
    for (int k = 0; k < kKeys; ++k)
        for (int j = 0; j < 3; ++j)
            keys[3 * k + j] = static_cast<float>((c * 7 + k * 13 + j * 5) % 101) * 0.25f;
    return keys;
}

void BM_DirectorAdvanceOurs(benchmark::State& state) {
    std::vector<Target> targets(kChannels);
    auto root = std::make_shared<KRT_DirectorF>();
    std::shared_ptr<KRT_Director> previous;
    for (int d = 0; d < kDirectors; ++d) {
        auto director = std::make_shared<KRT_DirectorF>();
        for (int i = 0; i < kChannelsPerDirector; ++i) {
            const int c = d * kChannelsPerDirector + i;
            auto channel = std::make_shared<KRT_InterpolateChannel<float>>(3, kKeys);
            channel->SetStep(kStep);
            channel->SetStartTime(0.0f);
            channel->SetEndTime(kStep * (kKeys - 1));
            channel->SetPreLoop(1);
            channel->SetPostLoop(0); // loops on, so the tree keeps running
            const std::vector<float> keys = Keys(c);
            channel->SetAllFrameValues(keys.data(), static_cast<int>(keys.size() * sizeof(float)));
            channel->SetDestinationPointerToPrimitive(targets[c].value);
            channel->SetDestinationUpdateFlagPointer(&targets[c].changed);
            director->AddChannel(channel);
        }
        if (previous)
            previous->SetNext(director);
        else
            root->SetChild(director);
        previous = director;
    }
    root->CalculateTimeFrame();
    root->Start(true, true, true);
    // As in a frame: the step is the scene's work, measured by its frame time account.
    KRT_FrameTime frameTime;
    for (auto _ : state) {
        const KRT_FrameTime::Span span(frameTime);
        root->Advance(kFrameTime, nullptr);
        benchmark::DoNotOptimize(targets.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("goal<=2");
}

// Each channel maps the time into its own window and blends its own keys by the rule the
// director's channels follow for these settings, with the remainders and the key split taken
// in double precision, but without the other loop settings and the bookkeeping around them.
// It writes the same values as the director's channels.
void BM_DirectorAdvanceReference(benchmark::State& state) {
    struct Channel {
        float start, end, step;
        const float* keys;
        Target* target;
    };
    std::vector<Target> targets(kChannels);
    std::vector<float> keys;
    keys.reserve(static_cast<size_t>(kChannels) * 3 * kKeys);
    for (int c = 0; c < kChannels; ++c) {
        const std::vector<float> k = Keys(c);
        keys.insert(keys.end(), k.begin(), k.end());
    }
    std::vector<Channel> channels;
    for (int c = 0; c < kChannels; ++c)
        channels.push_back({0.0f, kStep * (kKeys - 1), kStep,
                            &keys[static_cast<size_t>(c) * 3 * kKeys], &targets[c]});
    float time = 0.0f;
    for (auto _ : state) {
        time += kFrameTime;
        for (const Channel& channel : channels) {
            float t = time;
            if (!(channel.start <= t && t <= channel.end)) {
                const double remainder =
                    std::fmod(static_cast<double>(time - channel.start),
                              static_cast<double>(channel.end - channel.start));
                t = static_cast<float>(channel.start + remainder);
            }
            const float r = t - channel.start;
            double whole;
            const double fraction =
                std::modf(static_cast<double>(r) / static_cast<double>(channel.step), &whole);
            const bool reached = static_cast<float>(fraction) >= 0.9999f;
            const int k = static_cast<int>(whole) + (reached ? 1 : 0);
            float value[3];
            if (k >= kKeys - 1 || reached) {
                const float* key = channel.keys + 3 * (k >= kKeys - 1 ? kKeys - 1 : k);
                for (int j = 0; j < 3; ++j)
                    value[j] = key[j];
            } else {
                const float w = static_cast<float>(
                    std::fmod(static_cast<double>(r), static_cast<double>(channel.step)) /
                    static_cast<double>(channel.step));
                const float* from = channel.keys + 3 * k;
                const float* to = from + 3;
                for (int j = 0; j < 3; ++j)
                    value[j] = from[j] + (to[j] - from[j]) * w;
            }
            Target& target = *channel.target;
            for (int j = 0; j < 3; ++j) {
                if (target.value[j] != value[j]) {
                    target.value[j] = value[j];
                    target.changed = true;
                }
            }
        }
        benchmark::DoNotOptimize(targets.data());
        benchmark::ClobberMemory();
    }
}

// 100 bool channels of 100,000 keys each, a key every 1/100,000 s over the first second,
// each channel listed ten times by its director (a file may list one many times).
constexpr int kSwitchingChannels = 100;
constexpr int kSwitchingKeys = 100000;
constexpr float kSwitchingLength = 1.0f;

std::vector<float> SwitchingTimes() {
    std::vector<float> times(kSwitchingKeys);
    for (int k = 0; k < kSwitchingKeys; ++k)
        times[k] = kSwitchingLength * static_cast<float>(k) / kSwitchingKeys;
    return times;
}

bool SwitchingValue(int c, int k) {
    return (c + k) % 3 == 0;
}

void BM_SwitchingKeysOurs(benchmark::State& state) {
    const std::vector<float> times = SwitchingTimes();
    std::vector<uint8_t> flags(kSwitchingKeys);
    std::unique_ptr<bool[]> targets(new bool[kSwitchingChannels]());
    auto director = std::make_shared<KRT_DirectorF>();
    for (int c = 0; c < kSwitchingChannels; ++c) {
        for (int k = 0; k < kSwitchingKeys; ++k)
            flags[k] = SwitchingValue(c, k) ? 1 : 0;
        auto channel = std::make_shared<KRT_NonInterpolateChannel<bool>>();
        channel->SetFrameSize(1);
        channel->SetFrameCount(kSwitchingKeys);
        channel->SetAllFrameValues(flags.data(), kSwitchingKeys);
        channel->SetAllFrameTime(times.data(), kSwitchingKeys * static_cast<int>(sizeof(float)));
        channel->SetStartTime(0.0f);
        channel->SetEndTime(kSwitchingLength);
        channel->SetPreLoop(1);
        channel->SetPostLoop(0); // loops on, so the director keeps running
        channel->SetDestinationPointerToPrimitive(&targets[c]);
        for (int listing = 0; listing < 10; ++listing)
            director->AddChannel(channel);
    }
    director->CalculateTimeFrame();
    director->Start(false, true, true);
    for (auto _ : state) {
        director->Advance(kFrameTime, nullptr);
        benchmark::DoNotOptimize(targets.get());
        benchmark::ClobberMemory();
    }
}

// The same keys and times: each channel's key found by a binary search of its own at the
// looped time.
void BM_SwitchingKeysReference(benchmark::State& state) {
    const std::vector<float> times = SwitchingTimes();
    std::vector<std::vector<bool>> values(kSwitchingChannels, std::vector<bool>(kSwitchingKeys));
    for (int c = 0; c < kSwitchingChannels; ++c)
        for (int k = 0; k < kSwitchingKeys; ++k)
            values[c][k] = SwitchingValue(c, k);
    std::unique_ptr<bool[]> targets(new bool[kSwitchingChannels]());
    float time = 0.0f;
    for (auto _ : state) {
        time += kFrameTime;
        const float t = static_cast<float>(
            std::fmod(static_cast<double>(time), static_cast<double>(kSwitchingLength)));
        for (int c = 0; c < kSwitchingChannels; ++c) {
            const auto key = static_cast<size_t>(std::max<std::ptrdiff_t>(
                std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1, 0));
            benchmark::DoNotOptimize(key);
            targets[c] = values[c][key];
        }
        benchmark::DoNotOptimize(targets.get());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_SwitchingKeysOurs)->Name("SwitchingKeys/ours");
BENCHMARK(BM_SwitchingKeysReference)->Name("SwitchingKeys/reference");
BENCHMARK(BM_DirectorAdvanceOurs)->Name("DirectorAdvance/ours");
BENCHMARK(BM_DirectorAdvanceReference)->Name("DirectorAdvance/reference");
BENCHMARK_MAIN();
