/*
 * Tests the keyframe channels, which write the value for a given time into a bound field.
 * Interpolating channels blend between keys spaced by a fixed step; switching channels show the
 * key whose own time has been reached. Sizes are set before key data, since the accepted length
 * follows from them, and a field is bound before Update. The first test compares random channels
 * with a Python model of the same rules, and the later ones fix single rules, refusals and edge
 * cases with small numbers.
 */
#include "ChannelTimeModel.h"
#include "KRTError.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_NonInterpolateChannel.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_ValueChannel_test {

namespace {

using quelm::test::FloatBits;

// The defaults fit three keys at the times 0, 1 and 2, played once. A loop count of 0 repeats the
// window without end.
struct Timing {
    float start = 0.0f, end = 2.0f, step = 1.0f;
    unsigned int preLoop = 0, postLoop = 1;
    bool preSwing = false, postSwing = false;
};

void Configure(KRT_ChannelBase& channel, const Timing& t) {
    channel.SetStep(t.step);
    channel.SetStartTime(t.start);
    channel.SetEndTime(t.end);
    channel.SetPreLoop(t.preLoop);
    channel.SetPreSwing(t.preSwing);
    channel.SetPostLoop(t.postLoop);
    channel.SetPostSwing(t.postSwing);
}

// An interpolating channel of frame size values per key, keys given frame after frame.
template <typename T>
std::shared_ptr<KRT_InterpolateChannel<T>> Interpolating(int frameSize, const std::vector<T>& keys,
                                                         const Timing& timing = {},
                                                         KRT_Base::TARGET code = 0) {
    auto channel = std::make_shared<KRT_InterpolateChannel<T>>();
    EXPECT_TRUE(channel->SetFrameSize(frameSize));
    // The keys come as one flat list: six values with a frame size of 2 make three frames.
    EXPECT_TRUE(channel->SetFrameCount(static_cast<int>(keys.size()) / frameSize));
    Configure(*channel, timing);
    // The target code also changes how keys are shown: a float channel with 49 holds its keys, and
    // an unsigned one with 67 or 68 jumps to the next key.
    channel->SetTargetID(1, code);
    // The length is in bytes and must match frame size times frame count, so both have to be set
    // before this call.
    EXPECT_TRUE(channel->SetAllFrameValues(keys.data(), static_cast<int>(keys.size() * sizeof(T))));
    return channel;
}

template <typename T>
std::shared_ptr<KRT_NonInterpolateChannel<T>> Switching(int frameSize, const std::vector<T>& values,
                                                        const std::vector<float>& times,
                                                        const Timing& timing = {}) {
    auto channel = std::make_shared<KRT_NonInterpolateChannel<T>>();
    EXPECT_TRUE(channel->SetFrameSize(frameSize));
    // A switching channel stores one value per key. The frame size says into how many components
    // that value is written, so it does not divide the count as it does above.
    EXPECT_TRUE(channel->SetFrameCount(static_cast<int>(values.size())));
    Configure(*channel, timing);
    // std::vector<bool> packs its values into bits and has no data pointer, while the channel
    // reads one byte per bool key.
    if constexpr (std::is_same_v<T, bool>) {
        std::vector<uint8_t> bytes(values.begin(), values.end());
        EXPECT_TRUE(channel->SetAllFrameValues(bytes.data(), static_cast<int>(bytes.size())));
    } else {
        EXPECT_TRUE(
            channel->SetAllFrameValues(values.data(), static_cast<int>(values.size() * sizeof(T))));
    }
    // Four bytes per key time, one float each.
    EXPECT_TRUE(channel->SetAllFrameTime(times.data(), static_cast<int>(times.size() * 4)));
    return channel;
}

// A bound field of up to three values followed by a guard that must never change.
template <typename T> struct Field {
    // The values and the guard have the same type and lie next to each other, so a write of a
    // fourth value lands in the guard.
    T values[3];
    T guard;
    bool changed = false;

    explicit Field(T initial) : guard(initial) {
        for (T& v : values)
            v = initial;
    }
    // The channel keeps raw pointers into this object, which must therefore stay in place while
    // the channel is updated.
    void Bind(KRT_ChannelBase& channel) {
        channel.SetDestinationPointerToPrimitive(values);
        channel.SetDestinationUpdateFlagPointer(&changed);
    }
};

class ValueChannelTest : public ::testing::Test {
protected:
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
};

// ---------------------------------------------------------------------------------------
// The update rules against an independent float32 model over random channels and times.

const char* const kChannelModelPython = R"PY(
def trunc_sat(v, lo, hi):
    if math.isnan(v):
        return 0
    if v <= f32(lo):
        return lo
    if v >= f32(hi):
        return hi
    return math.trunc(v)

def float_frame(x, keys, a, b, step, loops, code):
    N = len(keys)
    usable = step > 0 and math.isfinite(step)
    K = N if usable else 1
    t = calc_time(x if x > 0 else 0.0, a, b, *loops)
    r = f32(t - a)
    k, up = 0, False
    if usable:
        frac, whole = math.modf(r / step)
        up = f32(frac) >= f32(0.9999)
        idx = whole + (1 if up else 0)
        if idx > 0:
            k = K if idx >= K else int(idx)
    reached = min(k, K - 1)
    valid, held = True, False
    if k >= K - 1 and (loops[2] == 0 or x <= outer_end(a, b, loops[2], loops[3])):
        held = True
        if k == 0:
            valid = False
        else:
            k -= 1
    if valid and k == 0 and r <= 0:
        return True, keys[0]
    if valid and k < K - 1:
        if code == 49 or up or held:
            return True, keys[reached]
        w = f32(math.fmod(r, step) / step)
        return True, [f32(p + f32(f32(q - p) * w)) for p, q in zip(keys[k], keys[k + 1])]
    return False, keys[0] if loops[3] else keys[K - 1]

def integer_frame(x, keys, a, b, step, loops, code, unsigned):
    lo, hi = (0, 2**32 - 1) if unsigned else (-2**31, 2**31 - 1)
    usable = step > 0 and math.isfinite(step)
    K = len(keys) if usable else 1
    if not x < outer_end(a, b, loops[2], loops[3]):
        return False, keys[0] if loops[3] else keys[K - 1]
    t = calc_time(x, a, b, *loops)
    r = f32(t - a)
    k = trunc_sat(f32(r / step), -2**63, 2**63 - 1) if usable else 0
    if k == 0 and r <= 0:
        return True, keys[0]
    if k < 0 or k >= K - 1:
        return True, keys[K - 1]
    if unsigned and code in (67, 68):
        return True, keys[k + 1]
    w = f32(math.fmod(r, step) / step)
    return True, [trunc_sat(f32(f32(p) + f32(f32(q - p) * w)), lo, hi)
                  for p, q in zip(keys[k], keys[k + 1])]

def key_at(t, a, times):
    last = len(times) - 1
    if f32(a + times[0]) > t:
        return 0
    if t >= f32(a + times[last]):
        return last
    current, found = 0, False
    for i, time in enumerate(times):
        if f32(a + time) <= t:
            current, found = i, True
        elif found:
            break
    return current

def switching_frame(x, values, times, a, b, loops, fs):
    if not x < outer_end(a, b, loops[2], loops[3]):
        key = key_at(calc_time(x, a, b, *loops), a, times) if loops[3] else len(values) - 1
        return False, [values[key]] * fs
    return True, [values[key_at(calc_time(x, a, b, *loops), a, times)]] * fs

for line in sys.stdin:
    f = line.split()
    kind, n, fs, code = f[0], int(f[1]), int(f[2]), int(f[3])
    a, b, step, x = (unbits(v) for v in f[4:8])
    loops = (int(f[8]), f[9] == '1', int(f[10]), f[11] == '1')
    rest = f[12:]
    if kind == 'F':
        flat = [unbits(v) for v in rest]
        keys = [flat[i * fs:(i + 1) * fs] for i in range(n)]
        ahead, out = float_frame(x, keys, a, b, step, loops, code)
        print(int(ahead), *(bits(v) for v in out))
    elif kind in 'IU':
        flat = [int(v) for v in rest]
        keys = [flat[i * fs:(i + 1) * fs] for i in range(n)]
        ahead, out = integer_frame(x, keys, a, b, step, loops, code, kind == 'U')
        print(int(ahead), *out)
    else:
        values = [int(v) for v in rest[:n]]
        times = [unbits(v) for v in rest[n:]]
        ahead, out = switching_frame(x, values, times, a, b, loops, fs)
        print(int(ahead), *out)
)PY";

// Each case goes to the model as one text line, and the model answers with the return value and
// the written components. Floats travel as bit patterns, so no digit is lost and the results can
// be compared as strings, without a tolerance.
TEST(KRTValueChannel, UpdatesMatchAnIndependentFloat32Model) {
    // A fixed seed repeats the same cases from run to run. The distributions are not fixed by the
    // standard, so another library may draw others.
    std::mt19937 random(977);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    auto integer = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };

    // A case carries keys of every value type, and the kind picks the ones that are used.
    struct Case {
        char kind;
        int n, fs;
        KRT_Base::TARGET code;
        Timing timing;
        float x;
        std::vector<float> floats;
        std::vector<int> ints;
        std::vector<unsigned int> unsignedInts;
        std::vector<float> times;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 3000; ++i) {
        Case c;
        c.kind = "FIUN"[integer(0, 3)];
        c.n = integer(1, 6);
        c.fs = integer(1, 3);
        Timing& t = c.timing;
        t.start = uniform(-4.0f, 4.0f);
        // A step of 0 cannot divide a time, and the channel then has just its first key. 0.1 has
        // no exact binary form, so times computed from it fall slightly beside the keys.
        switch (integer(0, 5)) {
        case 0:
            t.step = 0.0f;
            break;
        case 1:
            t.step = 0.1f;
            break;
        default:
            t.step = uniform(0.05f, 2.0f);
        }
        // Mostly a window that ends on the last key, as scene files hold them.
        t.end = integer(0, 3) ? t.start + static_cast<float>(c.n - 1) * t.step
                              : t.start + uniform(0.0f, 8.0f);
        // A single key mostly gets a window of length 0, because (n - 1) * step is 0 then. Loop
        // counts of 0 add the endless case on either side.
        t.preLoop = static_cast<unsigned int>(integer(0, 3));
        t.postLoop = static_cast<unsigned int>(integer(0, 3));
        t.preSwing = integer(0, 1);
        t.postSwing = integer(0, 1);
        // 49 stops the blending of float channels and 67 that of unsigned ones; 0 is a plain
        // target.
        const int codes[] = {0, 49, 67};
        c.code = codes[integer(0, 2)];
        switch (integer(0, 3)) {
        case 0: // on a key, or a hair below it
            c.x = t.start + static_cast<float>(integer(0, c.n)) * t.step;
            // Half of a ten-thousandth of a step below a key leaves a fraction of about 0.99995.
            // The float rule counts 0.9999 and above as reached, so these times test that limit.
            if (integer(0, 1))
                c.x -= t.step * 0.00005f;
            break;
        case 1:
            // The ends of the window are where looping, swinging and the return value change over.
            c.x = integer(0, 1) ? t.end : t.start;
            break;
        default:
            // Reaches well before and after the window, so several repeats and the time after the
            // last one are covered.
            c.x = uniform(t.start - 10.0f, t.end + 20.0f);
        }
        for (int k = 0; k < c.n * c.fs; ++k) {
            c.floats.push_back(uniform(-100.0f, 100.0f));
            c.ints.push_back(integer(-1000, 1000));
            // One in five values lies within 3000 of the largest unsigned int. Floats there are
            // 256 apart and round up to 4294967296, so a blend can leave the range and must be
            // held at the maximum.
            c.unsignedInts.push_back(integer(0, 4) ? static_cast<unsigned int>(integer(0, 5000))
                                                   : 4294967295u - integer(0, 3000));
        }
        float at = 0.0f;
        for (int k = 0; k < c.n; ++k) {
            c.times.push_back(at);
            // One step in five is 0, which gives two keys the same time; the later of them is then
            // the one shown.
            at += integer(0, 4) ? uniform(0.0f, 1.5f) : 0.0f;
        }
        // Files may list key times out of order; the scan's answer stands for them too.
        if (integer(0, 3) == 0)
            std::shuffle(c.times.begin(), c.times.end(), random);
        cases.push_back(c);
    }

    std::ostringstream input;
    for (const Case& c : cases) {
        const Timing& t = c.timing;
        // The order of the fields must match the positions the model reads: twelve fixed fields,
        // then the keys. Bools print as 0 or 1, which is what the model looks for.
        input << c.kind << ' ' << c.n << ' ' << c.fs << ' ' << c.code << ' ' << FloatBits(t.start)
              << ' ' << FloatBits(t.end) << ' ' << FloatBits(t.step) << ' ' << FloatBits(c.x) << ' '
              << t.preLoop << ' ' << t.preSwing << ' ' << t.postLoop << ' ' << t.postSwing;
        if (c.kind == 'F')
            for (float v : c.floats)
                input << ' ' << FloatBits(v);
        if (c.kind == 'I')
            for (int v : c.ints)
                input << ' ' << v;
        if (c.kind == 'U')
            for (unsigned int v : c.unsignedInts)
                input << ' ' << v;
        if (c.kind == 'N') {
            // The int list has n * fs entries, but a switching channel takes one value per key, so
            // just the first n are sent.
            for (int k = 0; k < c.n; ++k)
                input << ' ' << c.ints[static_cast<size_t>(k)];
            for (float v : c.times)
                input << ' ' << FloatBits(v);
        }
        input << '\n';
    }
    // The shared time model comes first, because the text above calls calc_time and other helpers
    // that it does not define, and its reading loop runs as soon as Python gets to it.
    std::istringstream expected(quelm::test::RunPython(
        quelm::test::kChannelTimeModelPython + kChannelModelPython, input.str()));

    int mismatches = 0;
    for (const Case& c : cases) {
        std::string line;
        // The model prints one line per case, so a missing line means that it stopped early, and
        // comparing further would be pointless.
        ASSERT_TRUE(std::getline(expected, line));
        std::ostringstream actual;
        if (c.kind == 'F') {
            auto channel = Interpolating<float>(c.fs, c.floats, c.timing, c.code);
            // NaN is none of the keys, so a component that was not written shows up in the
            // comparison.
            Field<float> field(std::numeric_limits<float>::quiet_NaN());
            field.Bind(*channel);
            actual << channel->Update(c.x);
            for (int i = 0; i < c.fs; ++i)
                actual << ' ' << FloatBits(field.values[i]);
        } else if (c.kind == 'I' || c.kind == 'N') {
            // Both int kinds share this branch through the base class, since binding and updating
            // are the same for them.
            std::shared_ptr<KRT_ChannelBase> channel;
            if (c.kind == 'I')
                channel = Interpolating<int>(c.fs, c.ints, c.timing, c.code);
            else
                channel =
                    Switching<int>(c.fs, std::vector<int>(c.ints.begin(), c.ints.begin() + c.n),
                                   c.times, c.timing);
            // Lies outside the key range of -1000 to 1000, so an unwritten component cannot pass
            // for a result.
            Field<int> field(-7777777);
            field.Bind(*channel);
            actual << channel->Update(c.x);
            for (int i = 0; i < c.fs; ++i)
                actual << ' ' << field.values[i];
        } else {
            auto channel = Interpolating<unsigned int>(c.fs, c.unsignedInts, c.timing, c.code);
            Field<unsigned int> field(3333333333u);
            field.Bind(*channel);
            actual << channel->Update(c.x);
            for (int i = 0; i < c.fs; ++i)
                actual << ' ' << field.values[i];
        }
        // All mismatches are counted but just the first ten are printed, so a broken rule does not
        // flood the output. The check after the loop gives the total.
        if (actual.str() != line && ++mismatches <= 10)
            ADD_FAILURE() << c.kind << " n=" << c.n << " fs=" << c.fs << " code=" << c.code
                          << " start=" << c.timing.start << " end=" << c.timing.end
                          << " step=" << c.timing.step << " x=" << c.x << ": got " << actual.str()
                          << ", model " << line;
    }
    EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------------------
// The rules on small hand-made channels.

TEST(KRTValueChannel, FloatChannelBlendsAndHoldsTheLastKey) {
    // The keys 0, 10 and 20 stand at the times 0, 1 and 2. At 1.5 the channel is halfway from 10
    // to 20: 10 + 10 * 0.5 = 15. At 0.99995 the fraction passes 0.9999, so key 10 itself appears
    // and not 9.9995.
    auto channel = Interpolating<float>(1, {0.0f, 10.0f, 20.0f});
    Field<float> field(-1.0f);
    field.Bind(*channel);
    struct Step {
        float time, value;
        bool ahead;
    };
    const Step steps[] = {
        {-3.0f, 0.0f, true},
        {0.0f, 0.0f, true},
        {0.5f, 5.0f, true},
        {1.5f, 15.0f, true},
        // At the last key, inside the post-loop range, the last key itself is shown.
        {2.0f, 20.0f, true},
        {2.5f, 20.0f, false},
        {9.0f, 20.0f, false},
        // A hair below a key shows that key, not a blend run ahead towards the next one.
        {0.99995f, 10.0f, true},
    };
    // One channel takes the times in mixed order, from 9 back to 0.99995 at the end, so the answer
    // must depend on the time alone and not on the call before.
    for (const Step& s : steps) {
        EXPECT_EQ(channel->Update(s.time), s.ahead) << s.time;
        EXPECT_EQ(field.values[0], s.value) << s.time;
    }
    // With a frame size of 1 the second component must stay as it was.
    EXPECT_EQ(field.values[1], -1.0f);
}

TEST(KRTValueChannel, IntegerChannelsTruncateTheirBlend) {
    {
        auto channel = Interpolating<int>(1, {0, 10, 20});
        Field<int> field(-1);
        field.Bind(*channel);
        EXPECT_TRUE(channel->Update(0.5f));
        EXPECT_EQ(field.values[0], 5);
        // 10 + 10 * 0.99 = 19.9, cut down to 19 and not rounded to 20.
        EXPECT_TRUE(channel->Update(1.99f));
        EXPECT_EQ(field.values[0], 19);
        // An integer channel is done at the end time itself, whereas the float channel above still
        // answers true at 2.
        EXPECT_FALSE(channel->Update(2.0f));
        EXPECT_EQ(field.values[0], 20);
        EXPECT_FALSE(channel->Update(3.0f));
        EXPECT_EQ(field.values[0], 20);
    }
    // Truncation goes towards zero: -9.9 becomes -9. Between the extremes the difference is
    // 4294967295, too large for an int; taken as a float it is 4294967296, and half of that added
    // to -2147483648 gives 0.
    struct Case {
        int from, to;
        float time;
        int expected;
    };
    for (const Case& c :
         {Case{0, 10, 0.99f, 9}, Case{0, -10, 0.99f, -9}, Case{INT32_MIN, INT32_MAX, 0.5f, 0},
          Case{INT32_MAX, INT32_MIN, 0.25f, 1073741824}}) {
        // The second key is repeated as the third to fill the default window; the times used lie
        // in the first interval.
        auto channel = Interpolating<int>(1, {c.from, c.to, c.to});
        Field<int> field(-1);
        field.Bind(*channel);
        channel->Update(c.time);
        EXPECT_EQ(field.values[0], c.expected) << c.from << " to " << c.to;
    }
    // From 10 to 5 the difference is -5 and must not wrap around: 10 - 2.5 = 7.5 gives 7. At time
    // 0 the key is handed over as it is, since a float cannot hold 4294967295. With 67 and 68 the
    // next key appears as soon as the first is left, even at 0.01, while 69 blends again.
    struct UnsignedCase {
        unsigned int from, to;
        KRT_Base::TARGET code;
        float time;
        unsigned int expected;
    };
    for (const UnsignedCase& c :
         {UnsignedCase{10, 5, 0, 0.5f, 7}, UnsignedCase{0, 4294967295u, 0, 0.5f, 2147483648u},
          UnsignedCase{4294967295u, 0, 0, 0.0f, 4294967295u}, UnsignedCase{10, 5, 67, 0.5f, 5},
          UnsignedCase{10, 5, 68, 0.01f, 5}, UnsignedCase{10, 5, 69, 0.5f, 7}}) {
        auto channel = Interpolating<unsigned int>(1, {c.from, c.to, c.to}, {}, c.code);
        Field<unsigned int> field(1);
        field.Bind(*channel);
        channel->Update(c.time);
        EXPECT_EQ(field.values[0], c.expected) << c.from << " to " << c.to << " code " << c.code;
    }
}

TEST(KRTValueChannel, TheExtraAnglePairHoldsEachKeyUntilTheNext) {
    // Three pairs: (0, 0), (10, 1) and (20, 2).
    auto channel = Interpolating<float>(2, {0, 0, 10, 1, 20, 2}, {}, 49);
    Field<float> field(-1.0f);
    field.Bind(*channel);
    // 0.999 is still below the limit of 0.9999, so the first pair stays.
    for (float t : {0.0f, 0.5f, 0.999f}) {
        channel->Update(t);
        EXPECT_EQ(field.values[0], 0.0f) << t;
    }
    // Blending would give 17 here; the pair reached at time 1 is held instead.
    channel->Update(1.7f);
    EXPECT_EQ(field.values[0], 10.0f);
    EXPECT_EQ(field.values[1], 1.0f);
    channel->Update(2.0f);
    EXPECT_EQ(field.values[0], 20.0f);
}

TEST(KRTValueChannel, NegativeTimesCountAsZeroForTheFloatChannelOnly) {
    // Both loop counts are 0, so the window repeats without end before its start as well as after
    // its end.
    const Timing endless{0.0f, 2.0f, 1.0f, 0, 0};
    auto floats = Interpolating<float>(1, {0.0f, 10.0f, 20.0f}, endless);
    auto ints = Interpolating<int>(1, {0, 10, 20}, endless);
    Field<float> f(-1.0f);
    Field<int> i(-1);
    f.Bind(*floats);
    i.Bind(*ints);
    floats->Update(-0.5f);
    ints->Update(-0.5f);
    EXPECT_EQ(f.values[0], 0.0f);
    EXPECT_EQ(i.values[0], 15); // -0.5 repeats the window backwards: 1.5
}

TEST(KRTValueChannel, SwitchingChannelShowsTheKeyReached) {
    // The step is 0, which does no harm here because a switching channel goes by its key times.
    // These count from the start time: the key at 1 is reached at 1 + 1 = 2.
    const Timing timing{1.0f, 3.0f, 0.0f, 1, 1};
    auto channel = Switching<int>(3, {7, 8, 9}, {0.0f, 1.0f, 2.0f}, timing);
    Field<int> field(-1);
    field.Bind(*channel);
    struct Step {
        float time;
        int value;
        bool ahead;
    };
    // At 0, before the window, the first key is shown. A key appears exactly at its time and not
    // before: 1.999 still gives 7, and 2 gives 8.
    for (const Step& s : {Step{0.0f, 7, true}, Step{1.999f, 7, true}, Step{2.0f, 8, true},
                          Step{2.999f, 8, true}, Step{3.0f, 9, false}, Step{50.0f, 9, false}}) {
        EXPECT_EQ(channel->Update(s.time), s.ahead) << s.time;
        EXPECT_EQ(field.values[0], s.value) << s.time;
        // The frame size is 3, so the one value of the key must reach the last component too.
        EXPECT_EQ(field.values[2], s.value) << s.time;
    }
    EXPECT_EQ(field.guard, -1);

    auto flags = Switching<bool>(1, {false, true}, {0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0, 0});
    // The second flag starts as true, so a write of more than one byte would show in it.
    bool active[2] = {true, true};
    flags->SetDestinationPointerToPrimitive(active);
    flags->Update(0.5f);
    EXPECT_FALSE(active[0]);
    EXPECT_TRUE(active[1]);
}

TEST(KRTValueChannel, AfterTheOuterEndASwingingChannelRestsOnItsFirstKey) {
    // The window is played forwards once and then backwards once.
    const Timing swing{0.0f, 2.0f, 1.0f, 0, 1, false, true};
    auto floats = Interpolating<float>(1, {0.0f, 10.0f, 20.0f}, swing);
    auto ints = Interpolating<int>(1, {0, 10, 20}, swing);
    auto keys = Switching<int>(1, {1, 2, 3}, {0.0f, 1.0f, 2.0f}, swing);
    Field<float> f(-1.0f);
    Field<int> i(-1), k(-1);
    f.Bind(*floats);
    i.Bind(*ints);
    k.Bind(*keys);
    // Time 3 is 1 into the way back, which is time 2 - 1 = 1 in the window, where the key 10
    // stands.
    EXPECT_TRUE(floats->Update(3.0f));
    EXPECT_EQ(f.values[0], 10.0f);
    // The float channel keeps answering true; the others are done.
    EXPECT_TRUE(floats->Update(4.5f));
    EXPECT_EQ(f.values[0], 0.0f);
    EXPECT_FALSE(ints->Update(4.5f));
    EXPECT_EQ(i.values[0], 0);
    EXPECT_FALSE(keys->Update(4.5f));
    EXPECT_EQ(k.values[0], 1);
}

TEST(KRTValueChannel, OnlyChangedValuesAreWrittenAndFlagged) {
    // Both frames are equal, so the blended values stay the same at different times and a repeated
    // update has nothing to write.
    auto channel = Interpolating<float>(3, {1, 2, 3, 1, 2, 3});
    Field<float> field(0.0f);
    field.Bind(*channel);
    channel->Update(0.5f);
    EXPECT_TRUE(field.changed);
    field.changed = false;
    channel->Update(0.7f);
    EXPECT_FALSE(field.changed);
    // Changes the field behind the channel's back. The channel compares with what the field holds
    // now, not with what it last wrote, so the next update notices and restores the 2.
    field.values[1] = 5.0f;
    channel->Update(0.7f);
    EXPECT_TRUE(field.changed);
    EXPECT_EQ(field.values[1], 2.0f);

    // NaN is not equal even to itself, so a NaN key counts as a change on each update, also when
    // the field already holds NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto nanKeys = Interpolating<float>(1, {nan, nan});
    Field<float> nanField(0.0f);
    nanField.Bind(*nanKeys);
    for (int frame = 0; frame < 2; ++frame) {
        nanField.changed = false;
        nanKeys->Update(0.0f);
        EXPECT_TRUE(nanField.changed);
        EXPECT_TRUE(std::isnan(nanField.values[0]));
    }

    // Without a flag the values are still written.
    auto unflagged = Interpolating<int>(1, {4, 4});
    // Bound without a changed flag, which is optional.
    int value = 0;
    unflagged->SetDestinationPointerToPrimitive(&value);
    unflagged->Update(0.0f);
    EXPECT_EQ(value, 4);
}

// ---------------------------------------------------------------------------------------
// Key data and layouts from outside are checked before they are stored or read.

TEST_F(ValueChannelTest, KeyDataOfTheWrongLengthIsRefusedAndTheOldKeysStay) {
    auto channel = Interpolating<float>(2, {1, 2, 3, 4});
    Field<float> field(0.0f);
    field.Bind(*channel);
    // Holds 24 bytes, so even the longest length tried below stays within the array.
    const float longer[6] = {9, 9, 9, 9, 9, 9};
    // Two frames of two floats need exactly 16 bytes. Both shorter and longer data are refused, as
    // are lengths that are no whole number of floats and negative ones.
    for (int length : {0, 3, 12, 20, 24, -16}) {
        // Clears the error of the round before, so that the 101 belongs to this length.
        m_error.GetLastErrorID();
        EXPECT_FALSE(channel->SetAllFrameValues(longer, length)) << length;
        EXPECT_EQ(m_error.GetLastErrorID(), 101u);
    }
    // The right length does not help when there is no data.
    EXPECT_FALSE(channel->SetAllFrameValues(nullptr, 16));
    channel->Update(0.0f);
    EXPECT_EQ(field.values[0], 1.0f);
    EXPECT_EQ(field.values[1], 2.0f);

    // A single frame out of range does nothing; one in range replaces that frame.
    const float frame[2] = {5, 6};
    // The frames are 0 and 1, so 2 is the first one out of range. 4000000000 would turn negative
    // as a 32-bit int and must not get past the range check that way.
    channel->SetFrameValue(2, frame);
    channel->SetFrameValue(4000000000u, frame);
    channel->SetFrameValue(1, frame);
    channel->Update(1.0f);
    EXPECT_EQ(field.values[0], 5.0f);
    EXPECT_EQ(field.values[1], 6.0f);

    auto switching = Switching<int>(1, {1, 2}, {0.0f, 1.0f});
    // Two int keys take 8 bytes and two key times also take 8, so 12 and 4 are refused.
    EXPECT_FALSE(switching->SetAllFrameValues(longer, 12));
    EXPECT_FALSE(switching->SetAllFrameTime(longer, 4));
    EXPECT_FALSE(switching->SetAllFrameTime(longer, 12));
    const float late = 0.5f;
    switching->SetFrameTime(2, &late);
    // Moves the second key from time 1 to 0.5. That is why the update at 0.6 shows 2; with the old
    // time it would still show 1.
    switching->SetFrameTime(1, &late);
    const int third = 3;
    switching->SetFrameValue(2, &third);
    int value = 0;
    switching->SetDestinationPointerToPrimitive(&value);
    switching->Update(0.6f);
    EXPECT_EQ(value, 2);
}

TEST_F(ValueChannelTest, ChannelsWithoutUsableKeysWriteNothing) {
    // Shared by several of the channels below. It is checked once at the end, when it must still
    // hold its first value.
    Field<float> field(-1.0f);
    // No keys at all.
    auto empty = std::make_shared<KRT_InterpolateChannel<float>>();
    empty->SetFrameSize(1);
    field.Bind(*empty);
    EXPECT_FALSE(empty->Update(0.5f));
    // With no frames, 0 bytes is the matching length, so the call succeeds and there is still
    // nothing to show.
    EXPECT_TRUE(empty->SetAllFrameValues(nullptr, 0));
    EXPECT_FALSE(empty->Update(0.5f));
    // The frame count changed after the keys were stored.
    auto resized = Interpolating<float>(1, {1.0f, 2.0f});
    field.Bind(*resized);
    // Two keys are stored but five are announced. Update compares the two and gives up, since it
    // would otherwise read past the stored keys.
    resized->SetFrameCount(5);
    EXPECT_FALSE(resized->Update(0.5f));
    // Keys but no key times.
    auto timeless = std::make_shared<KRT_NonInterpolateChannel<int>>();
    timeless->SetFrameSize(1);
    timeless->SetFrameCount(1);
    const int one = 1;
    EXPECT_TRUE(timeless->SetAllFrameValues(&one, 4));
    int value = 0;
    timeless->SetDestinationPointerToPrimitive(&value);
    // The value is there, but without key times nothing says when it is reached.
    EXPECT_FALSE(timeless->Update(0.0f));
    EXPECT_EQ(value, 0);
    // Unbound.
    auto unbound = Interpolating<float>(1, {1.0f, 2.0f});
    // Nowhere to write, so the channel reports that it has nothing more to do.
    EXPECT_FALSE(unbound->Update(0.5f));
    EXPECT_EQ(field.values[0], -1.0f);
    EXPECT_EQ(field.guard, -1.0f);
}

TEST_F(ValueChannelTest, FrameSizesOutsideOneToThreeAreRefused) {
    KRT_InterpolateChannel<float> floats;
    KRT_NonInterpolateChannel<bool> flags;
    // 1 and 3 are the limits, so 0 and 4 lie just outside them.
    for (int size : {0, -1, 4, 1000}) {
        m_error.GetLastErrorID();
        EXPECT_FALSE(floats.SetFrameSize(size));
        EXPECT_FALSE(flags.SetFrameSize(size));
        EXPECT_EQ(m_error.GetLastErrorID(), 101u);
    }
    // A refused size leaves the old one in place, here the 0 of a new channel.
    EXPECT_EQ(floats.GetFrameSize(), 0);
    EXPECT_TRUE(floats.SetFrameSize(3));
    EXPECT_EQ(floats.GetFrameSize(), 3);

    // The constructor cannot refuse its arguments by a return value. It keeps the frame count but
    // leaves the frame size at 0, and updates then write nothing.
    KRT_InterpolateChannel<int> tooWide(4, 10);
    EXPECT_EQ(tooWide.GetFrameSize(), 0);
    EXPECT_EQ(tooWide.GetFrameCount(), 10);
    int value = -1;
    tooWide.SetDestinationPointerToPrimitive(&value);
    EXPECT_FALSE(tooWide.Update(0.0f));
    EXPECT_EQ(value, -1);

    // The sized constructor allocates zeroed frames that single frames then fill.
    auto sized = std::make_shared<KRT_InterpolateChannel<float>>(2, 10);
    EXPECT_EQ(sized->GetFrameSize(), 2);
    EXPECT_EQ(sized->GetFrameCount(), 10);
    // Ten frames with a step of 1 run from 0 to 9.
    Configure(*sized, {0.0f, 9.0f, 1.0f});
    const float frame[2] = {3, 4};
    // Fills the last frame; frame 0 keeps its zeros, and the update at 0 writes them over the -1.
    sized->SetFrameValue(9, frame);
    Field<float> field(-1.0f);
    field.Bind(*sized);
    sized->Update(0.0f);
    EXPECT_EQ(field.values[0], 0.0f);
    sized->Update(9.0f);
    EXPECT_EQ(field.values[1], 4.0f);
}

TEST(KRTValueChannel, DegenerateTimingDividesByNothing) {
    Field<float> field(-1.0f);
    // A step of zero: the channel holds its first key.
    for (float step : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        auto floats = Interpolating<float>(1, {3.0f, 4.0f, 5.0f}, {0.0f, 2.0f, step, 0, 1});
        auto ints = Interpolating<int>(1, {3, 4, 5}, {0.0f, 2.0f, step, 0, 1});
        int value = -1;
        field.Bind(*floats);
        ints->SetDestinationPointerToPrimitive(&value);
        // Without a usable step no time can be turned into a key index, so even after the end of
        // the window the first key stays and not the last one.
        for (float t : {0.0f, 1.0f, 5.0f}) {
            floats->Update(t);
            ints->Update(t);
            EXPECT_EQ(field.values[0], 3.0f) << step << " at " << t;
            EXPECT_EQ(value, 3) << step << " at " << t;
        }
    }
    // A single key rests on it; a window without length rests at its start.
    auto single = Interpolating<float>(1, {7.0f}, {1.0f, 1.0f, 0.0f, 0, 0});
    field.Bind(*single);
    // The window has no length, so there is no time left to play at any of these times, and the
    // channel answers false while still writing its key.
    for (float t : {0.0f, 1.0f, 2.0f, 1e30f}) {
        EXPECT_FALSE(single->Update(t));
        EXPECT_EQ(field.values[0], 7.0f);
    }
    // Both keys have the time 0 and are reached together, so the later one is shown. The channel
    // repeats without end and therefore still answers true.
    auto flat = Switching<int>(1, {1, 2}, {0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0, 0});
    int value = 0;
    flat->SetDestinationPointerToPrimitive(&value);
    EXPECT_TRUE(flat->Update(5.0f));
    EXPECT_EQ(value, 2);
    // Huge and infinite times.
    auto floats = Interpolating<float>(1, {3.0f, 4.0f, 5.0f}, {0.0f, 2.0f, 1e-30f, 0, 0});
    field.Bind(*floats);
    // No value is checked after these two updates; they just have to return. The quotient of time
    // and step is far too large for an index or is infinite.
    floats->Update(std::numeric_limits<float>::infinity());
    floats->Update(3e38f);
    auto ints = Interpolating<int>(1, {3, 4, 5}, {0.0f, 2.0f, 1e-30f, 0, 0});
    ints->SetDestinationPointerToPrimitive(&value);
    // 1.9 divided by 1e-30 does not fit a 64-bit integer. The index is held at its limit, which
    // lies beyond the last key, so the last key is shown.
    ints->Update(1.9f);
    EXPECT_EQ(value, 5);
}

TEST(KRTValueChannel, BoolKeysAreBytesAndBoolFieldsOneByte) {
    auto channel = std::make_shared<KRT_NonInterpolateChannel<bool>>();
    channel->SetFrameSize(1);
    channel->SetFrameCount(2);
    // The 2 stands for true as well, but it must not reach the field as a 2.
    const uint8_t bytes[2] = {0, 2};
    ASSERT_TRUE(channel->SetAllFrameValues(bytes, 2));
    const float times[2] = {0.0f, 1.0f};
    ASSERT_TRUE(channel->SetAllFrameTime(times, 8));
    Configure(*channel, {0.0f, 1.0f, 0.0f, 0, 1});
    // The bytes around the flag show whether the channel writes more than one byte.
    struct {
        uint8_t before = 0xAA;
        bool active = false;
        uint8_t after[3] = {0xBB, 0xBB, 0xBB};
    } object;
    channel->SetDestinationPointerToPrimitive(&object.active);
    channel->Update(1.0f);
    uint8_t stored;
    // Copies out the raw byte. Reading it as a bool would not tell 1 from another nonzero value.
    std::memcpy(&stored, &object.active, 1);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(object.before, 0xAA);
    EXPECT_EQ(object.after[0], 0xBB);
    const uint8_t seven = 7;
    // Setting a single frame must bring the byte to 1 in the same way as setting all of them.
    channel->SetFrameValue(0, &seven);
    channel->Update(0.0f);
    std::memcpy(&stored, &object.active, 1);
    EXPECT_EQ(stored, 1);
}

// Adds one letter per visit, so the string shows which visit method each channel picked and in
// what order.
struct RecordingVisitor : KRT_VisitorBase {
    std::string seen;
    void VisitFloatChannel(std::shared_ptr<KRT_ChannelBase>) override { seen += "F"; }
    void VisitIntChannel(std::shared_ptr<KRT_ChannelBase>) override { seen += "I"; }
    void VisitUnsignedIntChannel(std::shared_ptr<KRT_ChannelBase>) override { seen += "U"; }
    void VisitIntNoInterpolationChannel(std::shared_ptr<KRT_ChannelBase>) override { seen += "N"; }
    void VisitBoolChannel(std::shared_ptr<KRT_ChannelBase>) override { seen += "B"; }
};

TEST(KRTValueChannel, KindsTokensAndVisitors) {
    // Held by shared_ptr because the visit methods are handed the channel as one.
    std::shared_ptr<KRT_ChannelBase> channels[] = {
        std::make_shared<KRT_InterpolateChannel<float>>(),
        std::make_shared<KRT_InterpolateChannel<int>>(),
        std::make_shared<KRT_InterpolateChannel<unsigned int>>(),
        std::make_shared<KRT_NonInterpolateChannel<int>>(),
        std::make_shared<KRT_NonInterpolateChannel<bool>>(),
    };
    const KRT_TOKEN tokens[] = {FLOATCHANNEL, INTCHANNEL, UNSIGNEDINTCHANNEL,
                                INTCHANNELNOINTERPOLATION, BOOLCHANNEL};
    RecordingVisitor visitor;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(channels[i]->GetObjectToken(), tokens[i]);
        EXPECT_FALSE(channels[i]->IsLeaf());
        EXPECT_FALSE(channels[i]->TakesObjectDestination());
        channels[i]->Accept(visitor);
    }
    // The letters stand in the order of the array, so one wrong dispatch changes the string.
    EXPECT_EQ(visitor.seen, "FIUNB");
    EXPECT_EQ(channels[0]->GetValueKind(), KRT_ValueKind::Float);
    EXPECT_EQ(channels[4]->GetValueKind(), KRT_ValueKind::Bool);
    auto hashed = std::make_shared<KRT_InterpolateChannel<float>>();
    // A channel that was given a hash returns it unchanged instead of computing another.
    hashed->SetHash(42);
    EXPECT_EQ(hashed->RecalculateHash(), 42u);
}

TEST(KRTValueChannel, AnObjectDestinationIsRefused) {
    KRTError log;
    float value = 0.0f;
    auto channel = std::make_shared<KRT_InterpolateChannel<float>>();
    // The channel serves as its own destination here; what matters is that an object is passed
    // where a plain field is needed.
    EXPECT_FALSE(channel->SetDestinationPointerToObject(channel));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    auto flags = std::make_shared<KRT_NonInterpolateChannel<bool>>();
    EXPECT_FALSE(flags->SetDestinationPointerToObject(flags));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    // A field is what they take.
    EXPECT_TRUE(channel->SetDestinationPointerToPrimitive(&value));
    // The earlier reads cleared the log, so 0 shows that the accepted call reported nothing.
    EXPECT_EQ(log.GetLastErrorID(), 0u);
}

} // namespace

} // namespace KRT_ValueChannel_test
