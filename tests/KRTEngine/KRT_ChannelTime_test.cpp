/*
 * Checks how a channel maps a running time into its key window [a, b], with repeated or swinging
 * passes before and after it, and when the last pass ends. One test compares thousands of random
 * windows bit by bit with a Python model run as a separate process; the others use hand-worked
 * cases for the rules and for the fields of the base class. Configure copies a Window into a
 * TimeOnlyChannel, whose CalculateTime and GetOuterEndTime are then read without any keys being
 * loaded.
 */
#include "ChannelTimeModel.h"
#include "PythonOracle.h"
#include "anim/KRT_ChannelBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_ChannelTime_test {

namespace {

using quelm::test::FloatBits;
using quelm::test::FloatFromBits;

// The time mapping alone, without keys.
class TimeOnlyChannel : public KRT_ChannelBase {
public:
    KRT_TOKEN GetObjectToken() const override { return FLOATCHANNEL; }
    // The overrides from here on are stubs that store nothing, so what the tests read back comes
    // from the base class.
    bool Update(float) override { return false; }
    void Reset() override {}
    void Start() override {}
    void Stop() override {}
    void Continue() override {}
    void Show(float) override {}
    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int, const void*) override {}
    bool SetAllFrameTime(const void*, int) override { return true; }
    bool SetDestinationPointerToPrimitive(void*) override { return true; }
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) override { return true; }
};

// The tables below fill this in member order: {2, 4, 0, 3, false, true} is the window from 2 to 4
// with preLoop 0, postLoop 3 and a swing after the end only. A loop count of 0 means endless.
struct Window {
    float a, b;
    unsigned int preLoop = 0, postLoop = 0;
    bool preSwing = false, postSwing = false;
};

void Configure(KRT_ChannelBase& channel, const Window& w) {
    channel.SetStartTime(w.a);
    channel.SetEndTime(w.b);
    channel.SetPreLoop(w.preLoop);
    channel.SetPreSwing(w.preSwing);
    channel.SetPostLoop(w.postLoop);
    channel.SetPostSwing(w.postSwing);
}

TEST(KRTChannelTime, MatchesAnIndependentFloat32ModelOverRandomWindows) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> start(-20.0f, 20.0f);
    std::uniform_real_distribution<float> length(0.01f, 12.0f);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    std::uniform_int_distribution<int> count(0, 5);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> pick(0, 9);

    std::vector<Window> windows;
    std::vector<float> times;
    for (int i = 0; i < 4000; ++i) {
        Window w;
        w.a = start(random);
        // About one window in ten gets no length and another one in ten a huge loop count, two
        // cases that the plain random draws would not reach.
        const int shape = pick(random);
        w.b = shape == 0 ? w.a : w.a + length(random); // some windows without length
        w.preLoop = static_cast<unsigned int>(count(random));
        w.postLoop = static_cast<unsigned int>(count(random));
        if (shape == 1)
            w.postLoop = 4000000000u;
        w.preSwing = coin(random);
        w.postSwing = coin(random);
        const float d = w.b - w.a;
        float x;
        switch (pick(random)) {
        case 0: // whole windows away from the start, where remainders vanish
            // pick - 4 runs from -4 to 5, so with a = 2 and d = 2 the times are -6, -4 and so on
            // up to 12. On these borders a rounding difference would switch between the start and
            // the end of a pass.
            x = w.a + static_cast<float>(pick(random) - 4) * d;
            break;
        case 1:
            x = coin(random) ? w.a : w.b;
            break;
        default:
            x = w.a + spread(random);
        }
        windows.push_back(w);
        times.push_back(x);
    }

    std::ostringstream input;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        // Floats travel as bit patterns, since decimal text could round them. The bools print as 0
        // or 1, which the script compares with '1'.
        input << FloatBits(times[i]) << ' ' << FloatBits(w.a) << ' ' << FloatBits(w.b) << ' '
              << w.preLoop << ' ' << w.preSwing << ' ' << w.postLoop << ' ' << w.postSwing << '\n';
    }
    const std::string script = quelm::test::kChannelTimeModelPython + R"PY(
for line in sys.stdin:
    x, a, b, pre_n, pre_s, post_n, post_s = line.split()
    x, a, b = unbits(x), unbits(a), unbits(b)
    pre_n, post_n = int(pre_n), int(post_n)
    pre_s, post_s = pre_s == '1', post_s == '1'
    print(bits(calc_time(x, a, b, pre_n, pre_s, post_n, post_s)),
          bits(outer_end(a, b, post_n, post_s)))
)PY";
    // One Python process handles the whole batch; it prints one line per window in input order,
    // and the loop below relies on that.
    std::istringstream expected(quelm::test::RunPython(script, input.str()));

    int mismatches = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        TimeOnlyChannel channel;
        Configure(channel, windows[i]);
        std::string mapped, outer;
        // Stops the test if the script printed too little, as the remaining comparisons would be
        // against empty strings.
        ASSERT_TRUE(expected >> mapped >> outer);
        // Comparing the bits leaves no tolerance and would even tell -0 from 0.
        if (FloatBits(channel.CalculateTime(times[i])) != mapped ||
            FloatBits(channel.GetOuterEndTime()) != outer) {
            // Details are printed for the first ten mismatches only, but the counting goes on.
            if (++mismatches <= 10)
                ADD_FAILURE() << "x=" << times[i] << " a=" << windows[i].a << " b=" << windows[i].b
                              << " pre=" << windows[i].preLoop << "/" << windows[i].preSwing
                              << " post=" << windows[i].postLoop << "/" << windows[i].postSwing
                              << ": " << channel.CalculateTime(times[i]) << " vs "
                              << FloatFromBits(mapped);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(KRTChannelTime, EdgeCasesOfTheLoopAndSwingRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Window window;
        float x;
        float expected;
    };
    // A loop count includes the window itself. With [2, 4] and postLoop 3 the passes end at 8:
    // time 7.5 is 5.5 after the start, leaving 1.5 after whole passes and giving 3.5, while 8.5
    // rests at 4. A swing counts there and back as one: time 5 is 1 past the end and maps to 3,
    // and from 6 on it rests at 2. With preLoop 3 the passes reach back to -2, so -2.5 rests at 2.
    const Case cases[] = {
        // Ends of the window map to themselves.
        {{2, 4, 0, 1}, 2.0f, 2.0f},
        {{2, 4, 0, 1}, 4.0f, 4.0f},
        // One post-pass: rests at the end.
        {{2, 4, 0, 1}, 4.5f, 4.0f},
        {{2, 4, 0, 1}, 1000.0f, 4.0f},
        // Endless repetition; whole windows after the start map to the start.
        {{2, 4, 0, 0}, 5.0f, 3.0f},
        {{2, 4, 0, 0}, 6.0f, 2.0f},
        {{2, 4, 0, 0}, 2000.0f, 2.0f},
        // Three passes in all.
        {{2, 4, 0, 3}, 8.0f, 2.0f},
        {{2, 4, 0, 3}, 7.5f, 3.5f},
        {{2, 4, 0, 3}, 8.5f, 4.0f},
        // One full swing.
        {{2, 4, 0, 1, false, true}, 5.0f, 3.0f},
        {{2, 4, 0, 1, false, true}, 6.0f, 2.0f},
        {{2, 4, 0, 1, false, true}, 7.0f, 2.0f},
        // Endless swing.
        {{2, 4, 0, 0, false, true}, 9.0f, 3.0f},
        {{2, 4, 0, 0, false, true}, 11.5f, 3.5f},
        {{2, 4, 0, 0, false, true}, 13.5f, 2.5f},
        // Before the start.
        {{2, 4, 1, 0}, -100.0f, 2.0f},
        {{2, 4, 0, 0}, 1.5f, 3.5f},
        {{2, 4, 3, 0}, -1.5f, 2.5f},
        {{2, 4, 3, 0}, -2.5f, 2.0f},
        {{2, 4, 1, 0, true}, 1.5f, 2.5f},
        {{2, 4, 1, 0, true}, 0.5f, 3.5f},
        {{2, 4, 1, 0, true}, -0.5f, 4.0f},
        {{2, 4, 0, 0, true}, -2.5f, 2.5f},
        // A window without length rests at its start outside; so does a time that is no
        // number, and an endlessly repeated window at an infinite time.
        {{3, 3, 0, 0}, 5.0f, 3.0f},
        {{3, 3, 0, 0, true, true}, 1.0f, 3.0f},
        {{3, 3, 2, 2}, 9.0f, 3.0f},
        {{3, 1, 0, 0}, 5.0f, 3.0f},
        {{2, 4, 0, 0}, nan, 2.0f},
        {{2, 4, 0, 0}, inf, 2.0f},
        {{2, 4, 0, 0, true, true}, -inf, 2.0f},
        {{2, 4, 0, 1}, inf, 4.0f},
    };
    for (const Case& c : cases) {
        TimeOnlyChannel channel;
        Configure(channel, c.window);
        // Exact comparison works even for the input that is no number, because the expected
        // results are all finite.
        EXPECT_EQ(channel.CalculateTime(c.x), c.expected)
            << "window [" << c.window.a << ", " << c.window.b << "] pre " << c.window.preLoop << "/"
            << c.window.preSwing << " post " << c.window.postLoop << "/" << c.window.postSwing
            << " at " << c.x;
    }
}

TEST(KRTChannelTime, OuterEndTime) {
    struct Case {
        Window window;
        float expected;
    };
    // The end is a + n * (b - a), so three passes of [2, 4] end at 8; a swing doubles each pass,
    // so two of them end at 2 + 2 * 4 = 10. The largest loop count gives 4294967295, which a float
    // cannot hold and rounds to 4294967296.
    const Case cases[] = {
        {{2, 4, 0, 0}, 1e18f},
        {{2, 4, 0, 0, false, true}, 1e18f},
        {{2, 4, 0, 1}, 4.0f},
        {{2, 4, 0, 3}, 8.0f},
        {{2, 4, 0, 1, false, true}, 6.0f},
        {{2, 4, 0, 2, false, true}, 10.0f},
        {{3, 3, 0, 5}, 3.0f},
        {{0, 1, 0, 4294967295u}, 4294967296.0f},
    };
    for (const Case& c : cases) {
        TimeOnlyChannel channel;
        Configure(channel, c.window);
        EXPECT_EQ(channel.GetOuterEndTime(), c.expected);
    }
    EXPECT_EQ(KRT_ChannelBase::KRT_ENDLESS_TIME, static_cast<float>(1e18));
}

TEST(KRTChannelTime, BaseFieldsAndTarget) {
    TimeOnlyChannel channel;
    EXPECT_FALSE(channel.IsLeaf());
    EXPECT_EQ(channel.GetFrameSize(), 0);
    EXPECT_EQ(channel.GetFrameCount(), 0);
    EXPECT_EQ(channel.GetTarget(), nullptr);
    EXPECT_EQ(channel.GetDestinationUpdateFlagPointer(), nullptr);
    // Negative sizes are refused, and the refused count leaves the old value of 0 in place.
    EXPECT_FALSE(channel.SetFrameSize(-1));
    EXPECT_FALSE(channel.SetFrameCount(-3));
    EXPECT_EQ(channel.GetFrameCount(), 0);
    EXPECT_TRUE(channel.SetFrameCount(4));
    EXPECT_EQ(channel.GetFrameCount(), 4);

    channel.SetTargetID(77, 12);
    EXPECT_EQ(channel.GetTargetID(), 77u);
    EXPECT_EQ(channel.GetTargetName(), 12u);
    auto target = std::make_shared<TimeOnlyChannel>();
    // SetTarget replaces the name given to SetTargetID, 12 by 6, but leaves the id at 77.
    channel.SetTarget(target, 6);
    EXPECT_EQ(channel.GetTarget(), target);
    EXPECT_EQ(channel.GetTargetName(), 6u);
    EXPECT_EQ(channel.GetTargetID(), 77u);
    // The base class declines geometries and whole objects and names no value kind, so a channel
    // has to override these to be bound in such a way.
    EXPECT_FALSE(channel.BindGeometry(target));
    EXPECT_FALSE(channel.TakesObjectDestination());
    EXPECT_FALSE(channel.GetValueKind().has_value());
}

} // namespace

} // namespace KRT_ChannelTime_test
