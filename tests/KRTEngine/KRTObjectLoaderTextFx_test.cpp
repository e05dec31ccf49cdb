#include "import/KRTObjectLoader.h"

#include "CacheMarker.h"
#include "PythonOracle.h"
#include "RecordPayload.h"

#include "KRTError.h"
#include "text/KRT_TextFxAlpha.h"
#include "text/KRT_TextFxArrange.h"
#include "text/KRT_TextFxColor.h"
#include "text/KRT_TextFxExplode.h"
#include "text/KRT_TextFxJitterAlpha.h"
#include "text/KRT_TextFxJitterPos.h"
#include "text/KRT_TextFxJitterScale.h"
#include "text/KRT_TextFxRotate.h"
#include "text/KRT_TextFxScale.h"
#include "text/KRT_TextFxSize.h"
#include "text/KRT_TextFxSlide.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KRTObjectLoaderTextFx_test {

namespace {

using quelm::test::CacheMarker;
using quelm::test::PayloadReader;
using quelm::test::RecordPayload;

// Payloads packed by Python's struct from the record layouts: the base block (progress,
// timing, order, soft ramp, band width, band fill, seed, skip spaces, skip line feeds) and
// each effect's own fields, in stored order.
const std::map<std::string, std::vector<uint8_t>>& Payloads() {
    static const std::map<std::string, std::vector<uint8_t>> payloads = [] {
        const std::string script = R"(
import struct
base = struct.pack('<fiiiffi??', 42.5, 1, 2, 1, 3.0, 50.0, 1234, True, False)
records = {
 'alpha': base + struct.pack('<ff', 10.0, 90.0),
 'scale': base + struct.pack('<iiii8f', 7, 8, 3, 1, 1.0, 2.0, 11, 12, 21, 22, 31, 32),
 'rotate': base + struct.pack('<iiiff', 7, 8, 2, -45.0, 45.0),
 'jitteralpha': base + struct.pack('<ifff', 9, 0.25, 0.75, 0.1),
 'jitterpos': base + struct.pack('<ii8f', 5, 1, 145.0, 69.0, 79.0, 70.0, 80.0, 71.0, 81.0, 72.0),
 'jitterscale': base + struct.pack('<iiii12f', 7, 8, 4, 0, 67, 68, 69, 73, 74, 70, 75, 76, 71, 77, 78, 72),
 'colour': base + struct.pack('<II', 0xFF0000FF, 0x00FF0000),
 'explode': base + struct.pack('<6fif?f', 91, 92, 93, 94, 95, 96, 2, 97, True, 98),
 'slide': base + struct.pack('<3f', 99, 100, 101),
 'size': base + struct.pack('<ff', 102, 103),
 'arrange': struct.pack('<ffiffffffiifi', 82, 83, 1, 84, 85, 86, 87, 88, 89, 1, 1, 90, 1)
            + struct.pack('<i3f', 12, 0.0, 10.0, 20.0) + struct.pack('<i2f', 8, 10.0, 11.0)
            + struct.pack('<3f', 1.0, 2.0, 3.0),
 'arrange-empty': struct.pack('<ffiffffffiifi', 0, 100, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)
            + struct.pack('<ii', 0, 0) + struct.pack('<3f', 4.0, 5.0, 6.0),
}
for name, payload in records.items():
    print(name, payload.hex())
)";
        std::istringstream out(quelm::test::RunPython(script));
        std::map<std::string, std::vector<uint8_t>> result;
        for (std::string name, hex; out >> name >> hex;) {
            const std::string bytes = quelm::test::FromHex(hex);
            result[name] = std::vector<uint8_t>(bytes.begin(), bytes.end());
        }
        return result;
    }();
    return payloads;
}

using EffectReader = std::shared_ptr<KRT_ITextEffect> (KRTObjectLoader::*)(BinReader*);

std::shared_ptr<KRT_ITextEffect> Read(EffectReader read, const std::vector<uint8_t>& bytes,
                                      uint32_t* consumed = nullptr) {
    KRTObjectLoader loader;
    RecordPayload payload;
    payload.Bytes(bytes);
    PayloadReader reader(payload);
    std::shared_ptr<KRT_ITextEffect> effect = (loader.*read)(reader.get());
    EXPECT_LE(reader->GetTotalRead(), payload.size());
    if (consumed)
        *consumed = reader->GetTotalRead();
    return effect;
}

template <typename T> std::shared_ptr<T> ReadAs(EffectReader read, const std::string& name) {
    const std::shared_ptr<KRT_ITextEffect> effect = Read(read, Payloads().at(name));
    return std::dynamic_pointer_cast<T>(effect);
}

float Field(KRT_Base& effect, uint32_t code) {
    void* value = nullptr;
    bool* changed = nullptr;
    effect.GetDataPointer(code, value, changed);
    return value ? *static_cast<float*>(value) : -12345.0f;
}

void ExpectBase(const KRT_TextFxBase& fx) {
    EXPECT_EQ(fx.GetProgress(), 42.5f);
    EXPECT_EQ(fx.GetTimingMode(), 1);
    EXPECT_EQ(fx.GetOrderMode(), 2);
    EXPECT_EQ(fx.GetSoftRamp(), 1);
    EXPECT_EQ(fx.GetBandWidth(), 3.0f);
    EXPECT_EQ(fx.GetBandFill(), 50.0f);
    EXPECT_EQ(fx.GetSeed(), 1234);
    EXPECT_TRUE(fx.GetSkipSpaces());
    EXPECT_FALSE(fx.GetSkipLineFeeds());
}

TEST(TextFxRecords, TimedEffectsReadTheBaseBlockAndTheirFields) {
    const auto alpha = ReadAs<KRT_TextFxAlpha>(&KRTObjectLoader::LoadTextFxAlpha, "alpha");
    ASSERT_NE(alpha, nullptr);
    ExpectBase(*alpha);
    EXPECT_EQ(alpha->GetFromAlpha(), 10.0f);
    EXPECT_EQ(alpha->GetToAlpha(), 90.0f);

    const auto scale = ReadAs<KRT_TextFxScale>(&KRTObjectLoader::LoadTextFxScale, "scale");
    ASSERT_NE(scale, nullptr);
    ExpectBase(*scale);
    EXPECT_EQ(scale->GetSetting(0), 7);
    EXPECT_EQ(scale->GetSetting(1), 8);
    EXPECT_EQ(scale->GetAxisMode(), 3);
    EXPECT_EQ(scale->GetUniform(), 1);
    EXPECT_EQ(Field(*scale, 67), 1.0f);
    EXPECT_EQ(Field(*scale, 68), 2.0f);
    // Stored from x, to x, from y, to y, from z, to z; codes 73/75/77 from, 74/76/78 to.
    const float perAxis[] = {11, 12, 21, 22, 31, 32};
    const uint32_t codes[] = {73, 74, 75, 76, 77, 78};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Field(*scale, codes[i]), perAxis[i]) << codes[i];

    const auto rotate = ReadAs<KRT_TextFxRotate>(&KRTObjectLoader::LoadTextFxRotate, "rotate");
    ASSERT_NE(rotate, nullptr);
    ExpectBase(*rotate);
    EXPECT_EQ(rotate->GetAxis(), 2);
    EXPECT_EQ(rotate->GetFromAngle(), -45.0f);
    EXPECT_EQ(rotate->GetToAngle(), 45.0f);

    const auto jitterAlpha =
        ReadAs<KRT_TextFxJitterAlpha>(&KRTObjectLoader::LoadTextFxJitterAlpha, "jitteralpha");
    ASSERT_NE(jitterAlpha, nullptr);
    EXPECT_EQ(jitterAlpha->GetSetting(), 9);
    EXPECT_EQ(jitterAlpha->GetLow(), 0.25f);
    EXPECT_EQ(jitterAlpha->GetHigh(), 0.75f);
    EXPECT_EQ(jitterAlpha->GetStep(), 0.1f);

    const auto colour = ReadAs<KRT_TextFxColor>(&KRTObjectLoader::LoadTextFxColor, "colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetFromColor(), 0xFF0000FFu);
    EXPECT_EQ(colour->GetToColor(), 0x00FF0000u);

    const auto slide = ReadAs<KRT_TextFxSlide>(&KRTObjectLoader::LoadTextFxSlide, "slide");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->GetSlide(), KRT_Vector3D(99.0f, 100.0f, 101.0f));

    const auto size = ReadAs<KRT_TextFxSize>(&KRTObjectLoader::LoadTextFxSize, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->GetFromSize(), 102.0f);
    EXPECT_EQ(size->GetToSize(), 103.0f);
}

// The stored values were chosen equal to the code that addresses each, so every field must
// land where its code points.
TEST(TextFxRecords, PerAxisFloatsLandOnTheirCodes) {
    const auto jitterPos =
        ReadAs<KRT_TextFxJitterPos>(&KRTObjectLoader::LoadTextFxJitterPos, "jitterpos");
    ASSERT_NE(jitterPos, nullptr);
    EXPECT_EQ(jitterPos->GetAxisMode(), 5);
    EXPECT_EQ(jitterPos->GetUniform(), 1);
    EXPECT_EQ(jitterPos->GetUniformLimit(), 145.0f) << "the first float is the uniform limit";
    for (uint32_t code : {145u, 69u, 79u, 70u, 80u, 71u, 81u, 72u})
        EXPECT_EQ(Field(*jitterPos, code), static_cast<float>(code)) << code;

    const auto jitterScale =
        ReadAs<KRT_TextFxJitterScale>(&KRTObjectLoader::LoadTextFxJitterScale, "jitterscale");
    ASSERT_NE(jitterScale, nullptr);
    EXPECT_EQ(jitterScale->GetAxisMode(), 4);
    for (uint32_t code = 67; code <= 78; ++code)
        EXPECT_EQ(Field(*jitterScale, code), static_cast<float>(code)) << code;

    const auto explode = ReadAs<KRT_TextFxExplode>(&KRTObjectLoader::LoadTextFxExplode, "explode");
    ASSERT_NE(explode, nullptr);
    EXPECT_EQ(explode->GetAxisMode(), 2);
    EXPECT_TRUE(explode->GetSpin());
    for (uint32_t code = 91; code <= 98; ++code)
        EXPECT_EQ(Field(*explode, code), static_cast<float>(code)) << code;
}

TEST(TextFxRecords, ArrangeReadsItsFieldsArraysAndShadowOffset) {
    const auto arrange = ReadAs<KRT_TextFxArrange>(&KRTObjectLoader::LoadTextFxArrange, "arrange");
    ASSERT_NE(arrange, nullptr);
    for (uint32_t code = 82; code <= 90; ++code)
        EXPECT_EQ(Field(*arrange, code), static_cast<float>(code)) << code;
    EXPECT_EQ(arrange->GetMode(), 1);
    EXPECT_EQ(arrange->GetFitToWidth(), 1);
    EXPECT_EQ(arrange->GetFlip(), 1);
    EXPECT_EQ(arrange->GetOrient(), 1);
    EXPECT_EQ(arrange->GetAllPositionX(), (std::vector<float>{0.0f, 10.0f, 20.0f}));
    EXPECT_EQ(arrange->GetAllCharAdvance(), (std::vector<float>{10.0f, 11.0f}));
    EXPECT_EQ(arrange->GetShadowOffset(), KRT_Vector3D(1.0f, 2.0f, 3.0f));

    // With both lengths 0 the shadow offset follows the orient field at once.
    const auto empty =
        ReadAs<KRT_TextFxArrange>(&KRTObjectLoader::LoadTextFxArrange, "arrange-empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetAllPositionX().empty());
    EXPECT_EQ(empty->GetShadowOffset(), KRT_Vector3D(4.0f, 5.0f, 6.0f));
}

// Every reader, given its record cut short at any length, refuses it without reading past.
TEST(TextFxRecords, ShortPayloadsAreRefused) {
    KRTError log;
    const struct Case {
        const char* name;
        EffectReader read;
    } cases[] = {
        {"alpha", &KRTObjectLoader::LoadTextFxAlpha},
        {"scale", &KRTObjectLoader::LoadTextFxScale},
        {"rotate", &KRTObjectLoader::LoadTextFxRotate},
        {"jitteralpha", &KRTObjectLoader::LoadTextFxJitterAlpha},
        {"jitterpos", &KRTObjectLoader::LoadTextFxJitterPos},
        {"jitterscale", &KRTObjectLoader::LoadTextFxJitterScale},
        {"colour", &KRTObjectLoader::LoadTextFxColor},
        {"explode", &KRTObjectLoader::LoadTextFxExplode},
        {"slide", &KRTObjectLoader::LoadTextFxSlide},
        {"size", &KRTObjectLoader::LoadTextFxSize},
        {"arrange", &KRTObjectLoader::LoadTextFxArrange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& whole = Payloads().at(c.name);
        EXPECT_NE(Read(c.read, whole), nullptr);
        for (size_t length = 0; length < whole.size(); ++length) {
            const std::vector<uint8_t> cut(whole.begin(),
                                           whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(Read(c.read, cut), nullptr) << "cut at " << length;
        }
    }
}

TEST(TextFxRecords, AxisModesOutsideTheTableAreRefused) {
    KRTError log;
    // The axis mode sits right after the base block (and two setting words for the scales).
    const struct Case {
        const char* name;
        EffectReader read;
        size_t axisOffset;
    } cases[] = {
        {"scale", &KRTObjectLoader::LoadTextFxScale, 30 + 8},
        {"jitterpos", &KRTObjectLoader::LoadTextFxJitterPos, 30},
        {"jitterscale", &KRTObjectLoader::LoadTextFxJitterScale, 30 + 8},
        {"explode", &KRTObjectLoader::LoadTextFxExplode, 30 + 24},
    };
    for (const Case& c : cases)
        for (int32_t mode : {-1, 7, 1000}) {
            std::vector<uint8_t> bytes = Payloads().at(c.name);
            for (int i = 0; i < 4; ++i)
                bytes[c.axisOffset + static_cast<size_t>(i)] =
                    static_cast<uint8_t>(static_cast<uint32_t>(mode) >> (8 * i));
            EXPECT_EQ(Read(c.read, bytes), nullptr) << c.name << " mode " << mode;
        }
}

TEST(TextFxRecords, ArrangeArrayBeyondThePayloadEmptiesTheCache) {
    KRTError log;
    {
        CacheMarker cache;
        ASSERT_TRUE(cache.Usable());
        RecordPayload p;
        for (int i = 0; i < 13; ++i)
            p.I32(0);
        p.I32(400).F32(1.0f); // claims 100 floats, holds one
        EXPECT_EQ(Read(&KRTObjectLoader::LoadTextFxArrange, p.bytes()), nullptr);
        EXPECT_FALSE(cache.MarkerKept());
    }
    // A negative length fails the record and leaves the cache alone.
    CacheMarker cache;
    ASSERT_TRUE(cache.Usable());
    RecordPayload negative;
    for (int i = 0; i < 13; ++i)
        negative.I32(0);
    negative.I32(-4).I32(0).Vec3(0, 0, 0);
    EXPECT_EQ(Read(&KRTObjectLoader::LoadTextFxArrange, negative.bytes()), nullptr);
    EXPECT_TRUE(cache.MarkerKept());
}

TEST(TextFxRecords, DispatchBuildsEachKind) {
    const struct Case {
        KRT_TOKEN kind;
        const char* name;
    } cases[] = {
        {TEXT_EFFECT_ALPHA, "alpha"},         {TEXT_EFFECT_SCALE, "scale"},
        {TEXT_EFFECT_ROTATE, "rotate"},       {TEXT_EFFECT_JITTERALPHA, "jitteralpha"},
        {TEXT_EFFECT_JITTERPOS, "jitterpos"}, {TEXT_EFFECT_JITTERSCALE, "jitterscale"},
        {TEXT_EFFECT_COLOR, "colour"},        {TEXT_EFFECT_ARRANGE, "arrange"},
        {TEXT_EFFECT_EXPLODE, "explode"},     {TEXT_EFFECT_SLIDE, "slide"},
        {TEXT_EFFECT_SIZE, "size"},
    };
    for (const Case& c : cases) {
        KRTObjectLoader loader;
        const std::vector<uint8_t>& bytes = Payloads().at(c.name);
        const std::shared_ptr<KRT_Base> object = loader.LoadObjectFromBinary(
            c.kind, 0x1234u, static_cast<uint32_t>(bytes.size()), bytes.data());
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->GetObjectToken(), c.kind) << c.name;
        EXPECT_EQ(object->GetHash(), 0x1234u);
    }
}

} // namespace

} // namespace KRTObjectLoaderTextFx_test
