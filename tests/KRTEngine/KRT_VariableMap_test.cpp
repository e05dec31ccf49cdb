// The bounded variables of scene instances and channels.
#include "playback/KRT_VariableMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace KRT_VariableMap_test {

namespace {

// What a variable of a one-character name and ten characters costs.
constexpr size_t kEntry = 11 * sizeof(wchar_t) + KRT_VariableMap::ENTRY_BYTES;

TEST(KRT_VariableMap, ASetPastEitherBoundChangesNothing) {
    KRT_VariableMap variables(4, 3 * kEntry + 100);
    const std::wstring ten(10, L'v');
    ASSERT_TRUE(variables.Set(L"a", ten));
    ASSERT_TRUE(variables.Set(L"b", ten));
    ASSERT_TRUE(variables.Set(L"c", ten));
    EXPECT_EQ(variables.Bytes(), 3 * kEntry);

    // Bytes: 26 more characters do not fit, 25 do (100 bytes).
    EXPECT_FALSE(variables.Set(L"a", ten + std::wstring(26, L'+')));
    EXPECT_EQ(*variables.Find(L"a"), ten);
    EXPECT_TRUE(variables.Set(L"a", ten + std::wstring(25, L'+')));
    EXPECT_EQ(variables.Bytes(), 3 * kEntry + 100);
    EXPECT_FALSE(variables.Set(L"d", L""));
    EXPECT_EQ(variables.Find(L"d"), nullptr);

    // A smaller value gives its bytes back.
    EXPECT_TRUE(variables.Set(L"a", L""));
    EXPECT_TRUE(variables.Set(L"d", L""));
    EXPECT_EQ(variables.Bytes(), 2 * kEntry + 2 * KRT_VariableMap::Cost(1, 0));

    // The count bound holds however small the variables are; a held name still changes.
    KRT_VariableMap few(2, 1 << 20);
    EXPECT_TRUE(few.Set(L"a", L""));
    EXPECT_TRUE(few.Set(L"b", L""));
    EXPECT_FALSE(few.Set(L"c", L""));
    EXPECT_TRUE(few.Set(L"a", L"changed"));
    EXPECT_EQ(few.Count(), 2u);
    EXPECT_EQ(*few.Find(L"a"), L"changed");

    // A variable larger than the whole store never enters, even alone.
    KRT_VariableMap empty(4, kEntry);
    EXPECT_FALSE(empty.Set(L"a", std::wstring(11, L'v')));
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(empty.Bytes(), 0u);
}

TEST(KRT_VariableMap, CostsNeverWrap) {
    EXPECT_EQ(KRT_VariableMap::Cost(SIZE_MAX, 1), SIZE_MAX);
    EXPECT_EQ(KRT_VariableMap::Cost(SIZE_MAX / 4, SIZE_MAX / 4), SIZE_MAX);
    EXPECT_EQ(KRT_VariableMap::Cost(2, 3), 5 * sizeof(wchar_t) + KRT_VariableMap::ENTRY_BYTES);
}

} // namespace

} // namespace KRT_VariableMap_test
