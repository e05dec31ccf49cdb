// Every property code on a texture and a geometry: the value address agrees with the
// property table channels rely on, it reaches the right field, and the flag is the one
// the channel must raise. Outputs start as garbage, so an unwritten output shows.
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace KRT_TextureGeometryBinding_test {

namespace {

// Neither null nor an address GetDataPointer may hand out, so three outcomes stay distinct: output
// left untouched, set to null, set to a real field. The two addresses are compared but not
// dereferenced.
void* const kGarbageValue = reinterpret_cast<void*>(0x5A5A5A5A);
bool* const kGarbageFlag = reinterpret_cast<bool*>(0x5A5A5A5B);

// Inclusive bound of both loops. It lies beyond 105, the last code the texture binds here, and
// beyond 150, where the geometry starts to hand out its flag.
constexpr uint32_t kLastCode = 160;

enum class Flag { None, Update, AutoScale, Rebuild };

TEST(KRTTextureBinding, EveryCodeBindsItsFieldAndFlag) {
    using Get = std::function<float(const KRT_TextureF&)>;
    // Reading back through the getters exposes a pointer to a neighbouring field, such as y for
    // code 20. Codes missing here, like 22, 25 and 31, reach the last branch below and must bind
    // nothing.
    const std::map<uint32_t, Get> floats = {
        {20, [](auto& t) { return t.GetTextureMatrixCenter().x; }},
        {21, [](auto& t) { return t.GetTextureMatrixCenter().y; }},
        {23, [](auto& t) { return t.GetTextureMatrixPosition().x; }},
        {24, [](auto& t) { return t.GetTextureMatrixPosition().y; }},
        {26, [](auto& t) { return t.GetTextureMatrixRotation().x; }},
        {27, [](auto& t) { return t.GetTextureMatrixRotation().y; }},
        {28, [](auto& t) { return t.GetTextureMatrixRotation().z; }},
        {29, [](auto& t) { return t.GetTextureMatrixScaling().x; }},
        {30, [](auto& t) { return t.GetTextureMatrixScaling().y; }},
        {32, [](auto& t) { return t.GetBlendValue(); }},
    };
    for (uint32_t code = 0; code <= kLastCode; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        // A fresh texture for each code keeps an earlier write or raised flag from satisfying a
        // later check.
        KRT_TextureF texture;
        void* value = kGarbageValue;
        bool* changed = kGarbageFlag;
        texture.GetDataPointer(code, value, changed);
        const auto field = GetPropertyField(TEXTURE_F, code);
        // An address must exist exactly when the table lists a field. A mismatch has to end the
        // test here, because the branches below dereference field and write through value.
        ASSERT_EQ(value != nullptr, field.has_value());
        ASSERT_NE(value, kGarbageValue);
        ASSERT_NE(changed, kGarbageFlag);

        Flag expected = Flag::None;
        if (const auto it = floats.find(code); it != floats.end()) {
            ASSERT_EQ(field->kind, KRT_ValueKind::Float);
            // Different for each code and exact in a float, so equality is safe to test: code 20
            // writes 62.5, code 32 writes 74.5.
            const float written = 42.5f + static_cast<float>(code);
            std::memcpy(value, &written, sizeof written);
            EXPECT_EQ(it->second(texture), written);
            expected = Flag::Update;
        } else if (code == 104 || code == 105) {
            // The table says unsigned while the getters return a signed number: the two bytes of
            // -7 (0xFFF9) must read back as -7, not 65529.
            ASSERT_EQ(field->kind, KRT_ValueKind::UInt16);
            const int16_t written = -7;
            std::memcpy(value, &written, sizeof written);
            EXPECT_EQ(code == 104 ? texture.GetBorderCropWidth() : texture.GetBorderCropHeight(),
                      -7);
            expected = Flag::AutoScale;
        } else {
            EXPECT_EQ(value, nullptr);
        }

        switch (expected) {
        case Flag::None:
            EXPECT_EQ(changed, nullptr);
            break;
        case Flag::Update:
            EXPECT_EQ(changed, texture.GetUpdateFlagAddress());
            break;
        default:
            // This flag is identified by its effect instead of its address: raising it through the
            // pointer must show in the getter.
            ASSERT_NE(changed, nullptr);
            *changed = true;
            EXPECT_TRUE(texture.GetAutoScaleForImage());
            break;
        }
    }
}

TEST(KRTGeometryBinding, OnlyTheRebuildFlagFromCode150) {
    // The 2D setting must make no difference to which codes are bound.
    for (const bool flat : {true, false}) {
        KRT_GeometryFGL geometry;
        geometry.SetIs2d(flat);
        for (uint32_t code = 0; code <= kLastCode; ++code) {
            SCOPED_TRACE(testing::Message() << "code " << code << " flat " << flat);
            void* value = kGarbageValue;
            bool* changed = kGarbageFlag;
            geometry.GetDataPointer(code, value, changed);
            EXPECT_FALSE(GetPropertyField(geometry.GetObjectToken(), code).has_value());
            EXPECT_EQ(value, nullptr);
            // Code 149 still gives a null flag and 150 the first real one. The value stays null on
            // both sides, so a caller must test the two outputs separately.
            if (code < 150) {
                EXPECT_EQ(changed, nullptr);
            } else {
                ASSERT_NE(changed, nullptr);
                ASSERT_NE(changed, kGarbageFlag);
                *changed = true;
                EXPECT_TRUE(geometry.IsNeedToRebuildGeometry());
                *changed = false;
            }
        }
    }
}

} // namespace

} // namespace KRT_TextureGeometryBinding_test
