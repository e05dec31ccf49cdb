#pragma once
// A package whose one scene is a video layer: a square half the view wide in the middle of
// the view, textured with viewport video input 0. Imported into an engine's cache and put on
// air on a window's viewport 0 by station and channel.
#include "EngineTest.h"
#include "ImportTestSupport.h"

#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quelm::test {

// Seen from 10 units away the view is 2 units wide: the square covers the middle half of it.
inline std::string VideoLayerScene() {
    return R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [["CAMERA_FGL", 100], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
        {"kind": "VDOIMAGE", "id": 110, "video_source": 0},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1,
         "env_mode": 2},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.5, 0.5, 0], [-0.5, 0.5, 0]],
         "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
         "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
        {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
            ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TEXTURE_F", 113]]}]}
    ]})";
}

// Imports the package and takes its scene in on the station's channel, which window 1's
// viewport 0 must show already.
inline std::shared_ptr<KRT_ISceneInstance> PutVideoLayerOnAir(KRT_Engine& engine,
                                                              const std::filesystem::path& cache,
                                                              uint32_t station, uint32_t channel) {
    constexpr uint32_t kScene = 300;
    constexpr uint32_t kObject = 0x71;
    const std::wstring path =
        import::WriteFile(cache / "video-layer.krt", import::KrtPack(VideoLayerScene()));
    EXPECT_EQ(engine.GetLoader()->ImportKRTFile(path, station, kScene),
              KrtObjectManager::IMPORT_DONE);
    std::shared_ptr<KRT_ISceneInstance> instance = engine.LoadSceneInstance(
        station, kScene, kObject, 1000, engine.GetPlayableObjectContainer());
    if (!instance)
        return nullptr;
    instance->SetStationId(station);
    EXPECT_EQ(engine.AddPlayableObject(instance, false), 1);
    EXPECT_EQ(engine.TakeIn(station, channel, 0u, kObject), 1);
    return instance;
}

} // namespace quelm::test
