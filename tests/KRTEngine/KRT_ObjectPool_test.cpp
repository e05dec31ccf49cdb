/*
 * Checks a registry that keeps shared objects by name and is reached through static calls. Those
 * calls work on the one pool object alive at the time, so the tests put a pool on the stack before
 * using them, and its end drops the objects it held. A call with no pool, or a second pool beside
 * the first, ends the process and is therefore run in death tests.
 */
#include "scene/KRT_ObjectPool.h"

#include "KRTError.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_ObjectPool_test {

namespace {

struct FakeFont : KRT_Base {
    KRT_TOKEN GetObjectToken() const override { return BASEFONT; }
    bool IsLeaf() const override { return true; }
};

TEST(KRTObjectPool, KeepsTheFirstObjectOfAName) {
    KRT_ObjectPool::KRT_ObjectPoolClass pool;
    auto first = std::make_shared<FakeFont>();
    auto second = std::make_shared<FakeFont>();

    EXPECT_FALSE(KRT_ObjectPool::Exist(L"DejaVuSans"));
    EXPECT_TRUE(KRT_ObjectPool::AddObject(L"DejaVuSans", first));
    EXPECT_FALSE(KRT_ObjectPool::AddObject(L"DejaVuSans", second));
    EXPECT_TRUE(KRT_ObjectPool::Exist(L"DejaVuSans"));
    EXPECT_EQ(KRT_ObjectPool::GetFontObject(L"DejaVuSans"), first);

    // Names are compared exactly.
    EXPECT_FALSE(KRT_ObjectPool::Exist(L"dejavusans"));
    // The refused add above left the second object unused, so it can still be stored under a name
    // differing only in case.
    EXPECT_TRUE(KRT_ObjectPool::AddObject(L"dejavusans", second));
    EXPECT_EQ(KRT_ObjectPool::GetFontObject(L"dejavusans"), second);
}

TEST(KRTObjectPool, ObjectsLiveAsLongAsThePool) {
    std::weak_ptr<FakeFont> watched;
    {
        KRT_ObjectPool::KRT_ObjectPoolClass pool;
        auto font = std::make_shared<FakeFont>();
        watched = font;
        // Moving the pointer makes the pool its sole owner; a copy kept here would hold the font
        // alive past the pool.
        KRT_ObjectPool::AddObject(L"Serif", std::move(font));
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired());
    // A new pool starts empty.
    KRT_ObjectPool::KRT_ObjectPoolClass pool;
    EXPECT_FALSE(KRT_ObjectPool::Exist(L"Serif"));
}

TEST(KRTObjectPoolDeathTest, MisuseStops) {
    // The statement runs in a child process, and the text is a pattern matched against what that
    // child writes to its error output.
    EXPECT_DEATH(KRT_ObjectPool::Exist(L"Serif"), "s_lpSingleton");
    EXPECT_DEATH(
        {
            KRT_ObjectPool::KRT_ObjectPoolClass pool;
            KRT_ObjectPool::KRT_ObjectPoolClass second;
        },
        "!s_lpSingleton");
}

TEST(KRTObjectPool, MissingNamesAndEmptyObjectsAreRefused) {
    KRTError log;
    KRT_ObjectPool::KRT_ObjectPoolClass pool;
    EXPECT_EQ(KRT_ObjectPool::GetFontObject(L"Missing"), nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 111u);
    EXPECT_FALSE(KRT_ObjectPool::AddObject(L"Empty", std::shared_ptr<FakeFont>()));
    EXPECT_EQ(log.GetLastErrorID(), 111u);
    EXPECT_FALSE(KRT_ObjectPool::Exist(L"Empty"));
}

} // namespace

} // namespace KRT_ObjectPool_test
