/*
 * Checks the identity that scene objects carry, their IDs, tokens and live count, and the tables
 * that turn tokens into names and property layouts. Expected hashes come from Python's zlib: crc32
 * inverts its result at the end, so the scripts XOR it with 0xFFFFFFFF to get back the running
 * value that IDs and Hash use.
 */
#include "PythonOracle.h"
#include "import/KRT_Token.h"
#include "math/Hash.h"
#include "scene/KRT_Base.h"
#include "scene/KRT_PropertyTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace KRT_Base_test {

namespace {

// The least a concrete KRT_Base needs, so the tests see the base class's own defaults. Its token,
// TEXTURE_F, is the 9 that the hash test packs in its Python script.
struct Plain : KRT_Base {
    KRT_TOKEN GetObjectToken() const override { return TEXTURE_F; }
    bool IsLeaf() const override { return true; }
};

TEST(KRTBase, StartsEmptyAndCountsLiveObjects) {
    // Compared relative to this start value, since other objects may be alive in the same process.
    // The inner scope ends the object's life before the last comparison.
    const int32_t before = KRT_Base::GetObjectCount();
    {
        auto object = std::make_shared<Plain>();
        EXPECT_EQ(KRT_Base::GetObjectCount(), before + 1);
        EXPECT_EQ(object->GetHash(), 0u);
        EXPECT_FALSE(object->IsAnimated());
        // Both pointers start out non-null and are never dereferenced; they only show that the
        // base implementation overwrites its two outputs with null.
        void* value = reinterpret_cast<void*>(0x1);
        bool* changed = reinterpret_cast<bool*>(0x1);
        object->GetDataPointer(6, value, changed);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(changed, nullptr);
    }
    EXPECT_EQ(KRT_Base::GetObjectCount(), before);
}

TEST(KRTBaseDeathTest, AskingForAMissingIdStops) {
    Plain object;
    // An ID of 0 means none has been set. EXPECT_DEATH runs the call in a child process and
    // matches the text of the failed condition.
    EXPECT_DEATH(object.GetID(), "m_iId != 0");
}

TEST(KRTBase, IdsFromNamesAreTheRunningHashOfTheBytes) {
    Plain a, b, empty;
    a.SetID("Camera01", 8);
    b.SetID("Camera01", 8);
    empty.SetID("", 0);
    EXPECT_EQ(a.GetID(), b.GetID());
    // With no bytes to add, the hash stays at its start value, so even an empty name gives a
    // non-zero ID that GetID accepts.
    EXPECT_EQ(empty.GetID(), 0xFFFFFFFFu);
    const std::string expected =
        quelm::test::RunPython("import zlib; print(zlib.crc32(b'Camera01') ^ 0xFFFFFFFF)");
    EXPECT_EQ(a.GetID(), std::stoul(expected));
}

TEST(KRTBase, HashOfIdAndTokenFeedsSixLittleEndianBytes) {
    auto object = std::make_shared<Plain>();
    object->SetID(0x12345678u);
    Hash hash;
    hash.AddElementIDAndToken(object);
    // A null object adds no bytes: the expected value covers just 78 56 34 12 for the ID and 09 00
    // for the token.
    hash.AddElementIDAndToken(nullptr);
    const std::string expected =
        quelm::test::RunPython("import struct, zlib\n"
                               "print(zlib.crc32(struct.pack('<IH', 0x12345678, 9)) ^ 0xFFFFFFFF)");
    EXPECT_EQ(hash.GetFinalHashValue(), std::stoul(expected));
}

TEST(KRTToken, NamesByKind) {
    EXPECT_EQ(GetTokenString(SCENE), L"SCENE");
    EXPECT_EQ(GetTokenString(42), L"TEXT_EFFECT_ARRANGE");
    EXPECT_EQ(GetTokenString(85), L"DRAWABLE");
    EXPECT_EQ(GetTokenString(95), L"MEDIACHANNEL");
    // A number without a name yields "Unknown_" and its decimal value instead of an empty string.
    EXPECT_EQ(GetTokenString(96), L"Unknown_96");
    EXPECT_EQ(GetTokenString(65535), L"Unknown_65535");
}

TEST(KRTPropertyTable, TypeAndWidthOfEachBinding) {
    struct Case {
        KRT_TOKEN token;
        uint32_t code;
        bool binds;
        KRT_ValueKind kind;
        int count;
    };
    using enum KRT_ValueKind;
    // The token and the code decide together: code 2 binds three floats on SPOTLIGHT_F but nothing
    // on LOCALLIGHT_F. Where binds is false, the kind and count columns are not compared.
    const Case cases[] = {
        {TRANSFORMATION_FGL, 1, true, Float, 3},
        {TRANSFORMATION_FGL, 49, true, Float, 2},
        {CAMERA_FGL, 7, true, Float, 3},
        {CAMERA_FGL, 10, true, Float, 1},
        {LOCALLIGHT_F, 2, false, Float, 0},
        {SPOTLIGHT_F, 2, true, Float, 3},
        {LIGHT, 18, true, Bool, 1},
        {COLOR_F, 5, false, Float, 0},
        {MATERIAL_F, 15, true, Float, 3},
        {CONTAINER_START, 6, true, Float, 1},
        {DVE_CONTAINER, 37, true, Int32, 1},
        {TEXTURE_F, 104, true, UInt16, 1},
        {TEXTURE_F, 22, false, Float, 0},
        {SCENE, 33, true, UInt32, 1},
        {AUDIOCLIP, 37, true, Int32, 1},
        {TEXT_EFFECT_ARRANGE, 64, false, Word32, 0},
        {TEXT_EFFECT_SLIDE, 146, true, Word32, 1},
        {PARTICLE, 106, true, Int32, 1},
        {PARTICLE, 140, true, Float, 1},
        {KRTTOKEN_TEXT2, 144, true, Float, 1},
        {GEOMETRY_FGL, 150, false, Float, 0},
        {CONTAINER_START, 149, false, Float, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "token " << int(c.token) << " code " << c.code);
        const auto field = GetPropertyField(c.token, c.code);
        // Stops at the first row whose binding is wrong; the trace above names its token and code.
        ASSERT_EQ(field.has_value(), c.binds);
        if (field) {
            EXPECT_EQ(field->kind, c.kind);
            EXPECT_EQ(field->count, c.count);
        }
    }
}

} // namespace

} // namespace KRT_Base_test
