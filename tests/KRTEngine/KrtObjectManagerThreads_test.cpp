// Imports and scene builds on different threads share the store and the id/token/hash
// tables of a station: an import of another scene selects another table while a build reads
// its own, and records move in the store while they are copied out.
#include "import/KrtObjectManager.h"

#include "ImportTestSupport.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace KrtObjectManagerThreads_test {

using namespace quelm::test::import;

namespace {

constexpr uint32_t kStation = 2;

std::string ColorPayload(float red) {
    return Bytes().f32(red).f32(0).f32(0).f32(1).str();
}

TEST(KrtObjectManagerThreads, AnImportNeverChangesWhatABuildReads) {
    ImportEnvironment env;
    Bytes built;
    built.record(COLOR_F, 1, 0xC1, ColorPayload(1));
    built.record(SCENE, 5, 0x51, Bytes().u16(BGCOLOR).u32(1).str());
    ASSERT_EQ(env.manager().ImportKRTFile(env.Write("built.krt", Package(built)), kStation, 100),
              KrtObjectManager::IMPORT_DONE);

    // Another scene of the same station whose ids name other kinds, imported over and over
    // (with records large enough that the store moves them about).
    Bytes other;
    other.record(IMAGE, 1, 0x11, std::string(200000, 'x'));
    other.record(COLOR_F, 7, 0xC7, ColorPayload(0.5f));
    other.record(SCENE, 6, 0x61, Bytes().u16(BGCOLOR).u32(7).str());
    const std::wstring otherPath = env.Write("other.krt", Package(other, true));

    std::atomic<int> failedImports{0};
    std::thread importer([&] {
        for (int i = 0; i < 40; ++i) {
            if (env.manager().ImportKRTFile(otherPath, kStation, 200) != KrtObjectManager::IMPORT_DONE)
                ++failedImports;
            if (i % 10 == 0)
                env.store().CompactPackages();
        }
    });
    int builds = 0;
    for (; builds < 40; ++builds) {
        const std::shared_ptr<KRT_Scene> scene = env.manager().LoadSceneByID(kStation, 100);
        ASSERT_NE(scene, nullptr) << builds;
        ASSERT_NE(scene->GetBackgroundColor(), nullptr) << builds;
        EXPECT_EQ(scene->GetBackgroundColor()->GetHash(), 0xC1u) << builds;
    }
    importer.join();
    EXPECT_EQ(failedImports.load(), 0);
    EXPECT_NE(env.manager().LoadSceneByID(kStation, 200), nullptr);
}

} // namespace

} // namespace KrtObjectManagerThreads_test
