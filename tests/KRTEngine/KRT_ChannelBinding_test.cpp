/*
 * Checks how LinksAnimation connects an animation channel to a field of a scene object, given a
 * property code. The code and the target's token select a field; if the channel's element type and
 * frame size suit it, the target is asked for an address and a changed flag, and from then on the
 * channel's Update writes there. FakeTarget plays the scene object and hands out addresses in its
 * own byte buffer, so a test can see exactly which bytes were written. MakeChannel builds channels
 * with one key of known value. Refusals are observed through the return value and the last error
 * id.
 */
#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_NonInterpolateChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KRT_ChannelBinding_test {

namespace {

using KRT_ChannelBinding::LinksAnimation;

// A scene object of any kind that answers a few property codes with addresses of its own
// storage, as the table of codes assigns them.
class FakeTarget : public KRT_Base {
public:
    // The zeroed buffer is the baseline: a byte that no channel wrote still compares equal to
    // zero.
    explicit FakeTarget(KRT_TOKEN token) : m_token(token) { std::memset(m_storage, 0, 64); }

    KRT_TOKEN GetObjectToken() const override { return m_token; }
    bool IsLeaf() const override { return true; }

    // Code answered with the address at byte offset within the storage.
    void Answer(TARGET code, size_t offset, bool withFlag, std::function<void()> onAsk = {}) {
        // A second call for the same code replaces the first answer. The optional onAsk runs when
        // the target is asked, which lets a test imitate an object that changes itself on that
        // occasion.
        m_answers[code] = {offset, withFlag, std::move(onAsk)};
    }
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override {
        // Both outputs are cleared first, so a code without an answer leaves the caller with two
        // null pointers and not with old values.
        value = nullptr;
        changed = nullptr;
        auto it = m_answers.find(code);
        if (it == m_answers.end())
            return;
        ++m_asked;
        // Runs before the address is handed over, so whatever it stores is already in place when
        // the binding returns.
        if (it->second.onAsk)
            it->second.onAsk();
        value = m_storage + it->second.offset;
        // A null flag means the field has no changed marker; the value address is still valid.
        changed = it->second.withFlag ? &m_changed : nullptr;
    }

    // Aligned because channels write floats and ints through addresses into this buffer.
    alignas(8) unsigned char m_storage[64];
    // One flag serves all codes of the target, so it tells that something was written but not
    // which property.
    bool m_changed = false;
    int m_asked = 0;

private:
    struct AnswerAt {
        size_t offset;
        bool withFlag;
        std::function<void()> onAsk;
    };
    KRT_TOKEN m_token;
    std::map<TARGET, AnswerAt> m_answers;
};

// Channel kinds the binding must route but that come later: one that takes whole objects
// and one that drives geometries.
class ObjectChannel : public KRT_InterpolateChannel<float> {
public:
    bool TakesObjectDestination() const override { return true; }
    // Keeps the shared pointer itself, which lets the test check that the very same object arrived
    // and not an address inside it.
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override {
        m_object = std::move(target);
        return true;
    }
    std::shared_ptr<KRT_Base> m_object;
};

class GeometryChannel : public KRT_InterpolateChannel<float> {
public:
    bool BindGeometry(const std::shared_ptr<KRT_Base>& target) override {
        // The channel decides by the token. On a refusal m_geometry stays null and the false
        // return is passed on as the result of the binding.
        if (target->GetObjectToken() != GEOMETRY_FGL)
            return false;
        m_geometry = target;
        return true;
    }
    std::shared_ptr<KRT_Base> m_geometry;
};

enum class Kind { Float, Int, Unsigned, SwitchInt, Bool };

// A channel of one key whose values are all 7 (true for bools).
std::shared_ptr<KRT_ChannelBase> MakeChannel(Kind kind, int frameSize) {
    std::shared_ptr<KRT_ChannelBase> channel;
    switch (kind) {
    case Kind::Float:
        channel = std::make_shared<KRT_InterpolateChannel<float>>();
        break;
    case Kind::Int:
        channel = std::make_shared<KRT_InterpolateChannel<int>>();
        break;
    case Kind::Unsigned:
        channel = std::make_shared<KRT_InterpolateChannel<unsigned int>>();
        break;
    case Kind::SwitchInt:
        channel = std::make_shared<KRT_NonInterpolateChannel<int>>();
        break;
    case Kind::Bool:
        channel = std::make_shared<KRT_NonInterpolateChannel<bool>>();
        break;
    }
    // Frame size and count are set before the values and times, whose lengths in bytes depend on
    // them.
    EXPECT_TRUE(channel->SetFrameSize(frameSize));
    channel->SetFrameCount(1);
    channel->SetEndTime(1.0f);
    channel->SetStep(1.0f);
    channel->SetPostLoop(1);
    const bool interpolating = kind == Kind::Float || kind == Kind::Int || kind == Kind::Unsigned;
    // An interpolating channel gets frameSize numbers for its key, a switching one gets a single
    // value whatever its frame size. The arrays below hold three entries, so frameSize must not
    // exceed 3.
    const int values = interpolating ? frameSize : 1;
    if (kind == Kind::Bool) {
        const uint8_t on = 1;
        EXPECT_TRUE(channel->SetAllFrameValues(&on, 1));
    } else if (kind == Kind::Float) {
        // Lengths are in bytes: a frame size of 3 passes 3 * 4 = 12.
        const float sevens[3] = {7, 7, 7};
        EXPECT_TRUE(channel->SetAllFrameValues(sevens, values * 4));
    } else {
        // Also serves the unsigned channel, since 7 has the same bits in both types.
        const int sevens[3] = {7, 7, 7};
        EXPECT_TRUE(channel->SetAllFrameValues(sevens, values * 4));
    }
    // The single key lies at time 0, the time at which the tests call Update.
    const float time = 0.0f;
    channel->SetAllFrameTime(&time, 4);
    return channel;
}

class ChannelBindingTest : public ::testing::Test {
protected:
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
};

TEST_F(ChannelBindingTest, BindsOnlyWhereTypeAndWidthMatchTheField) {
    struct Case {
        KRT_TOKEN token;
        KRT_Base::TARGET code;
        Kind kind;
        int frameSize;
        bool binds;
    };
    // A channel may be narrower than its field: code 1 takes 3 floats or 1. It may not be wider:
    // code 49 takes 2 but not 3, code 10 takes 1 but not 3. Signed and unsigned integers are
    // interchangeable for code 33, while a float is refused there. Code 67 accepts the four-byte
    // types but no bool.
    const Case cases[] = {
        {TRANSFORMATION_FGL, 1, Kind::Float, 3, true},
        {TRANSFORMATION_FGL, 1, Kind::Float, 1, true},
        {TRANSFORMATION_FGL, 1, Kind::Int, 3, false},
        {TRANSFORMATION_FGL, 1, Kind::Unsigned, 3, false},
        {TRANSFORMATION_FGL, 49, Kind::Float, 2, true},
        {TRANSFORMATION_FGL, 49, Kind::Float, 3, false},
        {CAMERA_FGL, 7, Kind::Float, 3, true},
        {CAMERA_FGL, 10, Kind::Float, 1, true},
        {CAMERA_FGL, 10, Kind::Float, 3, false},
        {ACTIVEFUNC, 18, Kind::Bool, 1, true},
        {ACTIVEFUNC, 18, Kind::Bool, 2, false},
        {ACTIVEFUNC, 18, Kind::SwitchInt, 1, false},
        {ACTIVEFUNC, 18, Kind::Float, 1, false},
        {SCENE, 33, Kind::Unsigned, 1, true},
        {SCENE, 33, Kind::Int, 1, true},
        {SCENE, 33, Kind::SwitchInt, 1, true},
        {SCENE, 33, Kind::Float, 1, false},
        {DVE_CONTAINER, 44, Kind::SwitchInt, 1, true},
        {DVE_CONTAINER, 44, Kind::Int, 1, true},
        {DVE_CONTAINER, 44, Kind::Bool, 1, false},
        {TEXTURE_F, 104, Kind::Unsigned, 1, false},
        {TEXTURE_F, 105, Kind::Int, 1, false},
        {TEXT_EFFECT_ALPHA, 67, Kind::Unsigned, 1, true},
        {TEXT_EFFECT_ALPHA, 67, Kind::Float, 1, true},
        {TEXT_EFFECT_ALPHA, 67, Kind::Int, 1, true},
        {TEXT_EFFECT_ALPHA, 67, Kind::Unsigned, 2, false},
        {TEXT_EFFECT_ALPHA, 67, Kind::Bool, 1, false},
        // An address for a code the table gives this kind no field for.
        {COLOR_F, 5, Kind::Float, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "token " << c.token << " code " << c.code << " frame size " << c.frameSize
                     << " kind " << static_cast<int>(c.kind));
        auto target = std::make_shared<FakeTarget>(c.token);
        // The fake answers in the refused cases too, so a refusal comes from the rules of the
        // binding and not from a missing address.
        target->Answer(c.code, 0, true);
        auto channel = MakeChannel(c.kind, c.frameSize);
        // Discards an id left over from earlier, so that the check after the binding speaks only
        // of this case.
        m_error.GetLastErrorID();
        EXPECT_EQ(LinksAnimation(target, channel, c.code), c.binds);
        EXPECT_EQ(m_error.GetLastErrorID(), c.binds ? 0u : 112u);
        // Run for refused channels as well: without a destination the update must leave both the
        // flag and the buffer alone.
        channel->Update(0.0f);
        EXPECT_EQ(target->m_changed, c.binds);

        // On the heap: GCC 12 vectorises the loop below and warns of stores past a 64-byte
        // array that no frame size here reaches.
        std::vector<unsigned char> expected(64);
        if (c.binds) {
            // Builds the buffer as it should look: one byte per bool, four per number. Three
            // floats fill bytes 0 to 11, and the other 52 must still be zero.
            for (int i = 0; i < c.frameSize; ++i) {
                if (c.kind == Kind::Bool)
                    expected[i] = 1;
                else if (c.kind == Kind::Float) {
                    const float seven = 7.0f;
                    std::memcpy(expected.data() + 4 * i, &seven, 4);
                } else {
                    const int seven = 7;
                    std::memcpy(expected.data() + 4 * i, &seven, 4);
                }
            }
        }
        // Nothing beyond the frame-size values is touched, whatever the field size.
        EXPECT_EQ(std::memcmp(target->m_storage, expected.data(), 64), 0);
    }
}

TEST_F(ChannelBindingTest, ThreeWideOrientationAndOneWideTiltShareAnAddress) {
    auto camera = std::make_shared<FakeTarget>(CAMERA_FGL);
    // Both codes lead to offset 0, as the tilt is the first of the three orientation angles.
    camera->Answer(7, 0, true);
    camera->Answer(10, 0, true);
    auto orientation = MakeChannel(Kind::Float, 3);
    auto tilt = std::make_shared<KRT_InterpolateChannel<float>>();
    tilt->SetFrameSize(1);
    tilt->SetFrameCount(1);
    tilt->SetPostLoop(1);
    const float two = 2.0f;
    tilt->SetAllFrameValues(&two, 4);
    ASSERT_TRUE(LinksAnimation(camera, orientation, 7));
    ASSERT_TRUE(LinksAnimation(camera, tilt, 10));
    // The order decides the result: orientation writes 7, 7, 7 and tilt then replaces the first
    // with 2. The other way round the tilt would be lost.
    orientation->Update(0.0f);
    tilt->Update(0.0f);
    float angles[3];
    std::memcpy(angles, camera->m_storage, 12);
    EXPECT_EQ(angles[0], 2.0f);
    EXPECT_EQ(angles[1], 7.0f);
    EXPECT_EQ(angles[2], 7.0f);
}

TEST_F(ChannelBindingTest, ARefusedBindingDoesNotAskTheTarget) {
    // A clip mutes itself when asked for its volume: only a binding that goes ahead asks.
    auto clip = std::make_shared<FakeTarget>(VDOCLIP);
    // The pointer is captured by reference on purpose: a copy stored inside the target would make
    // it own itself and never be freed. The reference stays valid because clip lives until the end
    // of the test.
    clip->Answer(37, 0, false, [&clip] {
        const int muted = -10000;
        std::memcpy(clip->m_storage, &muted, 4);
    });
    // A float does not fit this integer field, so the decision falls on type alone, before the
    // target is touched.
    EXPECT_FALSE(LinksAnimation(clip, MakeChannel(Kind::Float, 1), 37));
    EXPECT_EQ(clip->m_asked, 0);
    auto volume = MakeChannel(Kind::SwitchInt, 1);
    EXPECT_TRUE(LinksAnimation(clip, volume, 37));
    int stored;
    std::memcpy(&stored, clip->m_storage, 4);
    // Finding -10000 proves that the accepted binding did ask. Binding writes no key value itself;
    // the 7 appears only after Update. No flag is offered here, and the channel has to cope with
    // that.
    EXPECT_EQ(stored, -10000);
    volume->Update(0.0f);
    std::memcpy(&stored, clip->m_storage, 4);
    EXPECT_EQ(stored, 7);
}

TEST_F(ChannelBindingTest, UnknownCodesBindNothingWithoutALogLine) {
    auto target = std::make_shared<FakeTarget>(TRANSFORMATION_FGL);
    target->Answer(1, 0, true);
    auto channel = MakeChannel(Kind::Float, 1);
    m_error.GetLastErrorID();
    // None of these codes is known to the binding, and the last one lies far beyond the others, so
    // a lookup must not use the code as an unchecked index. Unlike a type mismatch, which logs
    // 112, an unknown code leaves the error id at 0.
    for (KRT_Base::TARGET code : {0u, 19u, 50u, 61u, 150u, 4000000000u})
        EXPECT_FALSE(LinksAnimation(target, channel, code)) << code;
    EXPECT_EQ(m_error.GetLastErrorID(), 0u);
    // The channel has keys but no destination, which Update reports by returning false.
    EXPECT_FALSE(channel->Update(0.0f));
    EXPECT_EQ(channel->GetDestinationUpdateFlagPointer(), nullptr);
}

TEST_F(ChannelBindingTest, WholeObjectsAndGeometriesGoOnlyToKindsThatTakeThem) {
    auto geometry = std::make_shared<FakeTarget>(GEOMETRY_FGL);
    auto other = std::make_shared<FakeTarget>(TRANSFORMATION_FGL);

    // Value channels take neither; the refusal is logged, never an assertion.
    for (KRT_Base::TARGET code : {149u, 38u, 41u}) {
        // Clears the id left by the previous code in this loop, so each refusal has to log its own
        // 112.
        m_error.GetLastErrorID();
        EXPECT_FALSE(LinksAnimation(geometry, MakeChannel(Kind::Float, 1), code)) << code;
        EXPECT_EQ(m_error.GetLastErrorID(), 112u);
    }

    auto objectChannel = std::make_shared<ObjectChannel>();
    // For code 149 the channel receives the object as a whole, so the target needs no answer for
    // that code.
    EXPECT_TRUE(LinksAnimation(other, objectChannel, 149));
    EXPECT_EQ(objectChannel->m_object, other);

    auto geometryChannel = std::make_shared<GeometryChannel>();
    // The same code and channel fail or succeed depending on the target's token, and the failed
    // attempt leaves nothing behind in the channel.
    EXPECT_FALSE(LinksAnimation(other, geometryChannel, 39));
    EXPECT_EQ(geometryChannel->m_geometry, nullptr);
    EXPECT_TRUE(LinksAnimation(geometry, geometryChannel, 39));
    EXPECT_EQ(geometryChannel->m_geometry, geometry);
    EXPECT_EQ(geometry->m_asked, 0);
}

TEST_F(ChannelBindingTest, AMissingTargetIsLoggedNotFatal) {
    m_error.GetLastErrorID();
    // A null target has its own id, 111, which keeps it apart from the 112 of a mismatch between
    // channel and field.
    EXPECT_FALSE(LinksAnimation(nullptr, MakeChannel(Kind::Float, 1), 1));
    EXPECT_EQ(m_error.GetLastErrorID(), 111u);
}

TEST(KRTChannelBinding, WhichFieldsEachElementTypeMayWrite) {
    using enum KRT_ValueKind;
    using KRT_ChannelBinding::IsWritableBy;
    // The order of these two arrays fixes the columns and rows of the table below; a new kind
    // needs its entry in both places. Word32 accepts the three four-byte types, UInt16 accepts
    // none of the four, and Bool accepts only a bool.
    const KRT_ValueKind channels[] = {Float, Int32, UInt32, Bool};
    const KRT_ValueKind fields[] = {Float, Int32, UInt32, UInt16, Bool, Word32};
    // Rows: field kinds; columns: channel element types.
    const bool allowed[6][4] = {
        {true, false, false, false},  {false, true, true, false},  {false, true, true, false},
        {false, false, false, false}, {false, false, false, true}, {true, true, true, false},
    };
    for (int f = 0; f < 6; ++f)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(IsWritableBy(fields[f], channels[c]), allowed[f][c]) << f << ", " << c;
}

// A missing target is a condition of the data and only logged, but a null channel must end the
// process with a message containing "channel". Googletest runs the call in a child process, and it
// schedules suites named *DeathTest before the others.
TEST(KRTChannelBindingDeathTest, AMissingChannelIsAProgrammingError) {
    auto target = std::make_shared<FakeTarget>(TRANSFORMATION_FGL);
    EXPECT_DEATH(LinksAnimation(target, nullptr, 1), "channel");
}

} // namespace

} // namespace KRT_ChannelBinding_test
