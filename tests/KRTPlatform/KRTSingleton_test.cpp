/*
 * Checks that a singleton is registered when constructed and unregistered when destroyed, so only
 * one may exist at a time but another can follow it. Breaking that rule, or asking for an instance
 * too early, stops the process, hence the death tests. The lock tests cover blocking between
 * threads and release during unwinding.
 */
#include "KRTSingleton.h"
#include "KRT_Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace KRTSingleton_test {

namespace {

// Polymorphic on purpose: registration happens before the derived part exists.
struct Service : KRT_Singleton<Service> {
    virtual ~Service() = default;
    virtual int Value() const { return 7; }
};

TEST(KRTSingletonDeathTest, AskingBeforeCreationStops) {
    EXPECT_DEATH(Service::getSingleton(), "s_lpSingleton");
}

TEST(KRTSingletonDeathTest, SecondInstanceStops) {
    Service first;
    // The second instance dies in a child process, so the first stays registered here.
    EXPECT_DEATH({ Service second; }, "!s_lpSingleton");
}

TEST(KRTSingleton, RegistersAndUnregistersAndCanBeRecreated) {
    EXPECT_EQ(Service::getSingletonPtr(), nullptr);
    {
        Service first;
        EXPECT_EQ(Service::getSingletonPtr(), &first);
        EXPECT_EQ(Service::getSingleton().Value(), 7);
    }
    EXPECT_EQ(Service::getSingletonPtr(), nullptr);
    auto* again = new Service;
    EXPECT_EQ(&Service::getSingleton(), again);
    delete again;
    EXPECT_EQ(Service::getSingletonPtr(), nullptr);
}

TEST(KRTLock, SecondThreadWaitsUntilUnlock) {
    KRT_Lock lock;
    std::atomic<bool> entered{false};
    EXPECT_TRUE(lock.Lock());
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    // The pause gives the other thread time to reach Lock; if it starts later, entered is still
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    EXPECT_TRUE(lock.Unlock());
    other.join();
    EXPECT_TRUE(entered);
}

TEST(KRTLock, GuardReleasesWhenAnExceptionPasses) {
    KRT_Lock lock;
    try {
        KRT_LockGuard guard(lock);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace

} // namespace KRTSingleton_test
