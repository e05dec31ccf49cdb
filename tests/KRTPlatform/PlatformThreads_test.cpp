#include "Eventually.h"

#include "KRTPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace PlatformThreads_test {

namespace {

using namespace KRTPlatform;

void* SetAfterPause(void* arg) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
    return nullptr;
}

TEST(PlatformThreads, CloseThreadWaitsForTheEnd) {
    std::atomic<int> runs{0};
    std::thread* thread = nullptr;
    CreateThread(thread, SetAfterPause, &runs);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(IsThreadActive(thread)); // still joinable
    CloseThread(thread);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(IsThreadActive(thread));
    CloseThread(thread); // a second close has nothing left to wait for
    delete thread;

    std::thread* none = nullptr;
    CloseThread(none);
    EXPECT_TRUE(IsThreadActive(none));
}

TEST(PlatformThreads, CreateThreadOverALiveThreadWaitsForItFirst) {
    std::atomic<int> runs{0};
    std::thread* slot = nullptr;
    CreateThread(slot, SetAfterPause, &runs);
    std::thread* first = slot;
    CreateThread(slot, SetAfterPause, &runs);
    ASSERT_NE(slot, first);
    EXPECT_FALSE(first->joinable());
    EXPECT_GE(runs, 1);
    delete first; // the owner keeps deleting the objects it was handed
    CloseThread(slot);
    EXPECT_EQ(runs, 2);
    delete slot;
}

struct SelfClosing {
    std::atomic<std::thread*> self{nullptr};
    std::atomic<bool> closed{false};
};

void* CloseSelf(void* arg) {
    auto* state = static_cast<SelfClosing*>(arg);
    while (!state->self)
        KrtSleep(1000);
    std::thread* self = state->self;
    CloseThread(self);
    state->closed = true;
    return nullptr;
}

TEST(PlatformThreads, AThreadClosingItselfNeitherBlocksNorEndsTheProgram) {
    static SelfClosing state; // outlives the detached thread's last step
    // A repeated run starts afresh: the thread of an earlier run no longer touches the
    // state once it has set closed.
    state.self = nullptr;
    state.closed = false;
    std::thread* thread = nullptr;
    CreateThread(thread, CloseSelf, &state);
    state.self = thread;
    ASSERT_TRUE(quelm::test::Eventually([] { return state.closed.load(); }));
    EXPECT_TRUE(IsThreadActive(thread));
    delete thread;
}

} // namespace

} // namespace PlatformThreads_test
