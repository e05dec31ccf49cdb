// A clip's name is renamed by playback on the main thread while other threads find media
// records by it.
#include "anim/KRT_Clip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace KRT_ClipThreads_test {

TEST(KRT_ClipThreads, NameReadWhileRenamedIsAlwaysOneOfTheNames) {
    KRT_Clip clip;
    const std::wstring first = L"archives/first.mov";
    const std::wstring second = L"archives/a-much-longer-second-name-that-needs-its-own-block.mov";
    clip.SetClipName(first);
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        for (int i = 0; i < 20000; ++i)
            clip.SetClipName(i % 2 ? first : second);
        done = true;
    });
    int wrong = 0;
    while (!done.load()) {
        const std::wstring name = clip.GetClipName();
        wrong += name != first && name != second;
    }
    renamer.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace KRT_ClipThreads_test
