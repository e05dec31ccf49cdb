// The process-wide hooks the engine runtime installs (media engine, engine events, render
// host, controller commands), installed on one thread while workers look them up. Meant to
// run clean under ThreadSanitizer: an installed object is seen complete by every thread.
#include "runtime/KRT_IControllerCommands.h"
#include "runtime/KRT_IEngineEvents.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_IRenderHost.h"

#include <gtest/gtest.h>

#include "NullMediaEngine.h"

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace KRT_EngineHooksThreads_test {

namespace {

constexpr int kReaders = 3;
constexpr int kRounds = 1000;

// Every double carries the round it was built in, written before it is installed.
struct Identified {
    explicit Identified(int round) : m_iRound(round) {}
    virtual ~Identified() = default;
    int m_iRound;
};

struct EventsDouble : KRT_IEngineEvents, Identified {
    using Identified::Identified;
    void CallTimelineTrigger(std::shared_ptr<KRT_Scene>, const std::wstring&, const std::wstring&,
                             const std::wstring&) override {}
    void CallLuaScript(const std::wstring&, std::shared_ptr<KRT_IPlayableObject>) override {}
};

struct MediaDouble : quelm::test::NullMediaEngine, Identified {
    using Identified::Identified;
};

struct RenderHostDouble : KRT_IRenderHost, Identified {
    using Identified::Identified;
    std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring&) override { return nullptr; }
    KRT_MediaStruct* GetMediaByClipName(const std::wstring&) const override { return nullptr; }
    bool IsMediaInUse(const KRT_MediaStruct&, std::shared_ptr<KRT_Scene>) const override {
        return false;
    }
    void ResetTextureAutoScaleForVideoImages() override {}
};

struct ControllerDouble : KRT_IControllerCommands, Identified {
    using Identified::Identified;
    int ExecuteLoadSceneCommand(uint32_t, uint32_t, int, const std::wstring&, uint32_t, uint32_t,
                                uint32_t) override {
        return 1;
    }
    int ExecuteLoadVideoCommand(uint32_t, uint32_t, int, const std::wstring&, uint32_t) override {
        return 1;
    }
};

// What one reader saw of a hook.
struct Sightings {
    int unknown = 0;   // an installed object that is not one of the doubles
    int backwards = 0; // a round older than one seen before
};

// One thread installs a new double each round while the readers look the hook up and read
// the round through the object they find. Every double stays alive until the readers have
// finished, as an installer keeps its object alive for anyone who may still hold it.
template <typename Hook, typename Double> void InstallWhileLookingUp() {
    std::vector<std::unique_ptr<Double>> installed;
    installed.reserve(kRounds);
    std::atomic<bool> done{false};
    std::vector<Sightings> seen(kReaders);
    std::latch started(kReaders + 1);
    {
        std::vector<std::jthread> readers;
        for (Sightings& mine : seen) {
            readers.emplace_back([&, &mine = mine] {
                started.arrive_and_wait();
                int last = -1;
                while (!done.load(std::memory_order_acquire)) {
                    Hook* const hook = Hook::Get();
                    if (!hook)
                        continue;
                    const auto* identified = dynamic_cast<const Identified*>(hook);
                    if (!identified) {
                        ++mine.unknown;
                        continue;
                    }
                    if (identified->m_iRound < last)
                        ++mine.backwards;
                    last = identified->m_iRound;
                }
            });
        }
        started.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            installed.push_back(std::make_unique<Double>(round));
            Hook::Set(installed.back().get());
        }
        EXPECT_EQ(dynamic_cast<Double*>(Hook::Get()), installed.back().get());
        Hook::Set(nullptr);
        done.store(true, std::memory_order_release);
    }
    EXPECT_EQ(Hook::Get(), nullptr);
    for (const Sightings& mine : seen) {
        EXPECT_EQ(mine.unknown, 0);
        EXPECT_EQ(mine.backwards, 0);
    }
}

TEST(KRTEngineHooksThreads, MediaEngine) {
    InstallWhileLookingUp<KRT_IMediaEngine, MediaDouble>();
}

TEST(KRTEngineHooksThreads, EngineEvents) {
    InstallWhileLookingUp<KRT_IEngineEvents, EventsDouble>();
}

TEST(KRTEngineHooksThreads, RenderHost) {
    InstallWhileLookingUp<KRT_IRenderHost, RenderHostDouble>();
}

TEST(KRTEngineHooksThreads, ControllerCommands) {
    InstallWhileLookingUp<KRT_IControllerCommands, ControllerDouble>();
}

} // namespace

} // namespace KRT_EngineHooksThreads_test
