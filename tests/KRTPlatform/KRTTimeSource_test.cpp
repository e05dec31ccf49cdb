// The process's time source: the system's clocks by default, installed sources in front of
// them in installation order, and the platform's time functions reading whichever is current
// (also while other threads install and remove sources).
#include "KRTPlatform.h"
#include "KRTTimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace KRTTimeSource_test {

namespace {

// Answers fixed readings and records the sleeps asked of it.
class FixedSource final : public KRTTimeSource {
public:
    explicit FixedSource(uint32_t snapshot) : m_snapshot(snapshot) {}
    uint32_t TimeSnapshot() override { return m_snapshot; }
    int64_t MonotonicNanoseconds() override { return int64_t{m_snapshot} * 1000000; }
    void Sleep(uint32_t microseconds) override { m_slept += microseconds; }

    const uint32_t m_snapshot;
    std::atomic<uint64_t> m_slept{0};
};

TEST(KRTTimeSource, TheSystemClockIsCurrentUntilASourceIsInstalled) {
    EXPECT_EQ(KRTTimeSource::Current(), KRTTimeSource::System());
    const int64_t before = KRTTimeSource::System()->MonotonicNanoseconds();
    KRTPlatform::KrtSleep(2000);
    EXPECT_GE(KRTTimeSource::System()->MonotonicNanoseconds() - before, 2000000)
        << "the platform's sleep is a real one";
}

TEST(KRTTimeSource, ThePlatformsTimeFunctionsGoThroughTheInstalledSource) {
    auto source = std::make_shared<FixedSource>(0xFFFFFFF0u);
    KRTTimeSource::Install(source);
    EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 0xFFFFFFF0u);
    KRTPlatform::KrtSleep(1500);
    KRTPlatform::KrtSleep(0);
    EXPECT_EQ(source->m_slept.load(), 1500u);
    EXPECT_TRUE(KRTTimeSource::Remove(source.get()));
    EXPECT_EQ(KRTTimeSource::Current(), KRTTimeSource::System());
}

TEST(KRTTimeSource, RemovingASourceMakesTheOneInstalledBeforeItCurrent) {
    auto a = std::make_shared<FixedSource>(1);
    auto b = std::make_shared<FixedSource>(2);
    auto c = std::make_shared<FixedSource>(3);
    KRTTimeSource::Install(nullptr); // ignored
    EXPECT_EQ(KRTTimeSource::Current(), KRTTimeSource::System());
    for (auto& s : {a, b, c})
        KRTTimeSource::Install(s);
    // Each step: the source removed, the answer, and the snapshot then current (0: system).
    struct Step {
        const KRTTimeSource* removed;
        bool answer;
        uint32_t current;
    };
    const Step steps[] = {
        {b.get(), true, 3},  // from the middle: the last one stays current
        {b.get(), false, 3}, // not installed any more
        {c.get(), true, 1},  // the last: the first is current again
        {nullptr, false, 1},
        {a.get(), true, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(KRTTimeSource::Remove(step.removed), step.answer);
        const std::shared_ptr<KRTTimeSource> current = KRTTimeSource::Current();
        if (step.current == 0)
            EXPECT_EQ(current, KRTTimeSource::System());
        else
            EXPECT_EQ(current->TimeSnapshot(), step.current);
    }
}

TEST(KRTTimeSource, ReadersOnOtherThreadsSeeOnlyInstalledSourcesWhileTheyChange) {
    auto base = std::make_shared<FixedSource>(7);
    KRTTimeSource::Install(base);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<long> readings{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const uint32_t now = KRTPlatform::GetTimeSnapshot();
                if (now != 7 && now != 9)
                    ++wrong;
                KRTPlatform::KrtSleep(1);
                ++readings;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        // A source that only the installation list holds: removing it destroys it unless
        // a reader is using it.
        auto top = std::make_shared<FixedSource>(9);
        KRTTimeSource::Install(top);
        const KRTTimeSource* const installed = top.get();
        top.reset();
        EXPECT_TRUE(KRTTimeSource::Remove(installed));
    }
    while (readings.load() < 100)
        std::this_thread::yield();
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(KRTTimeSource::Remove(base.get()));
}

} // namespace

} // namespace KRTTimeSource_test
