#pragma once
// What the engine benchmarks share: their scene and the private cache folder an engine
// needs before it is made.
#include "OrthographicScene.h"
#include "RenderTestScene.h"

#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace quelm::bench {

// A lit scene of a row of coloured quads, some translucent; seed varies their heights and
// colours.
inline std::shared_ptr<KRT_Scene> MakeQuadRowScene(int seed, int quads) {
    using namespace quelm::test;
    auto root = std::make_shared<KRT_Container>();
    root->SetTransformation(Transform({0.0f, 0.0f, 0.0f}));
    std::shared_ptr<KRT_Container> previous;
    for (int q = 0; q < quads; ++q) {
        auto quad = std::make_shared<KRT_Container>();
        const float x = -360.0f + 30.0f * static_cast<float>(q);
        const float y = static_cast<float>((q * 37 + seed * 11) % 200) - 100.0f;
        quad->SetTransformation(Transform({x, y, static_cast<float>(q % 5)}));
        quad->SetDrawableObject(Quad(40.0f, 40.0f));
        quad->SetColor(Colour(static_cast<float>((seed + q) % 7) / 7.0f,
                              static_cast<float>(q % 5) / 5.0f, 0.5f, q % 4 == 3 ? 0.5f : 1.0f));
        if (previous)
            previous->SetNext(quad);
        else
            root->SetChild(quad);
        previous = quad;
    }
    return OrthographicScene(root, SceneLight::Front);
}

// A temporary cache folder named in QUELM_CACHE_DIR for the engine the benchmark makes, with
// Mesa rasterising on the calling thread: the GL part of both sides of a pair then runs on
// one core, and other processes disturb both sides alike (an explicit setting is kept).
// Removed with everything in it at the end.
class BenchCacheDir {
public:
    BenchCacheDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quelm-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        setenv("QUELM_CACHE_DIR", pattern.c_str(), 1);
        setenv("LP_NUM_THREADS", "0", 0);
    }
    ~BenchCacheDir() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    BenchCacheDir(const BenchCacheDir&) = delete;
    BenchCacheDir& operator=(const BenchCacheDir&) = delete;

    bool Made() const { return !m_path.empty(); }

private:
    std::filesystem::path m_path;
};

} // namespace quelm::bench
