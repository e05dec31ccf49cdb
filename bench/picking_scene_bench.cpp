// Picking a 1,000-container scene per mouse move.
// - PickScene/ours: KRT_Engine::GetInteractivityObject (viewports, box tests, exact test of
//   the boxes hit).
// - PickScene/reference: the same ray tested against every triangle of every container.
// Both answer the same names; the counter "agree" is the share of moves where they do.
#include <epoxy/gl.h>

#include "EngineBenchScene.h"

#include "output/KRT_RenderViewport.h"
#include "playback/KRT_SceneInstance.h"
#include "runtime/KRT_Engine.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kHandle = 1;
constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 180;
// 40 columns by 25 rows give the 1,000 containers.
constexpr int kColumns = 40;
constexpr int kRows = 25;

// A cube of side 2 around the origin, each face a 4 x 4 grid of quads (192 outward
// triangles, as a modelled object has many more than its box), with its box.
std::shared_ptr<KRT_GeometryFGL> Cube() {
    constexpr int kCells = 4;
    auto mesh = std::make_shared<KRT_GeometryFGL>();
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    // Each face: its normal axis, the sign, and two in-plane axes ordered so that the
    // triangles wind counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            // Taking the axes cyclically makes a cross b point along +axis. For the negative face,
            // b is mirrored by the sign below, which turns the winding round so that it still
            // faces outward.
            const int a = (axis + 1) % 3;
            const int b = (axis + 2) % 3;
            // Faces share no vertices: each adds its own 25, so the third face starts at 50. The
            // total of 150 fits easily in 16-bit indices.
            const auto base = static_cast<uint16_t>(positions.size() / 3);
            for (int j = 0; j <= kCells; ++j) {
                for (int i = 0; i <= kCells; ++i) {
                    float p[3];
                    p[axis] = sign;
                    p[a] = -1.0f + 2.0f * float(i) / kCells;
                    p[b] = (-1.0f + 2.0f * float(j) / kCells) * sign;
                    positions.insert(positions.end(), {p[0], p[1], p[2]});
                }
            }
            for (int j = 0; j < kCells; ++j) {
                for (int i = 0; i < kCells; ++i) {
                    // v is the cell's first corner and up the one a row further on. In the first
                    // cell v = 0 and up = 5, giving triangles 0, 1, 6 and 0, 6, 5.
                    const auto v = static_cast<uint16_t>(base + j * (kCells + 1) + i);
                    const auto up = static_cast<uint16_t>(v + kCells + 1);
                    indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(up + 1), v,
                                                   uint16_t(up + 1), up});
                }
            }
        }
    }
    mesh->SetVertexPointer(positions);
    mesh->SetIndexPointer(indices);
    mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    // These corners must match the extent of the positions above, since a box that is too small
    // could reject rays that meet the mesh.
    const KRT_Vector3D box[2] = {{-1, -1, -1}, {1, 1, 1}};
    mesh->SetBoundingBoxPointer(CreateBoundingBox(box, 2));
    return mesh;
}

// Builds a flat scene: the first container is the root's child and the others follow it as a chain
// of siblings, which is the chain ReferenceAt walks. All of them share one mesh and differ in
// position and name.
std::shared_ptr<KRT_Scene> GridScene() {
    auto root = std::make_shared<KRT_Container>();
    const auto mesh = Cube();
    std::shared_ptr<KRT_Container> previous;
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto node = std::make_shared<KRT_Container>();
        auto t = std::make_shared<KRT_TransformationFGL>();
        t->SetPosition({-390.0f + 20.0f * float(i % kColumns), -240.0f + 20.0f * float(i / kColumns),
                        float(i % 7) * 3.0f});
        // The scaled cube is 16 units wide on a pitch of 20, so neighbours stay 4 units apart.
        t->SetScaling({8.0f, 8.0f, 8.0f});
        node->SetTransformation(t);
        node->SetDrawableObject(mesh);
        // Containers 0, 3, 6 and so on get no function and hence no name; picking one in the
        // reference gives an empty string, just like hitting nothing.
        if (i % 3 != 0) {
            auto function = std::make_shared<KRT_InteractiveFunc>();
            function->SetInteractiveName(L"c" + std::to_wstring(i));
            function->SetScript(L"function OnMouseMove() end");
            function->UpdateCheckingIntersection();
            node->SetInteractiveFunc(function);
        }
        if (previous)
            previous->SetNext(node);
        else
            root->SetChild(node);
        previous = node;
    }
    auto scene = std::make_shared<KRT_Scene>();
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetType(CAMERA_PERSPECTIVE);
    // The containers reach from z = -8 to z = 26, so from 700 their depth lies well between the
    // near and far distances set below.
    camera->SetPosition({0.0f, 0.0f, 700.0f});
    camera->SetZoom(45.0f);
    camera->SetNearAndFar(10.0f, 3000.0f);
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    scene->SetContainer(root);
    return scene;
}

// The engine, scene and mouse positions used by both benchmarks. The cache folder is declared
// first, so it is made before the engine and destroyed after it. If the folder can't be made,
// engine and scene stay null and ready stays false, so ready must be checked before anything else
// is used.
struct Stage {
    quelm::bench::BenchCacheDir cache;
    std::unique_ptr<KRT_Engine> engine;
    std::shared_ptr<KRT_Scene> scene;
    std::vector<std::pair<int, int>> moves;
    bool ready = false;

    Stage() {
        if (!cache.Made())
            return;
        engine = std::make_unique<KRT_Engine>();
        engine->Init();
        engine->CreateRenderWindow(kHandle, kHandle, kWidth, kHeight, 0, false);
        engine->CreateViewport(kHandle, 1);
        engine->SetViewportPositionAndSize(kHandle, 0, 0, 0, kWidth, kHeight);
        scene = GridScene();
        auto instance = std::make_shared<KRT_SceneInstance>(scene, 1, 0);
        instance->Init();
        engine->GetViewport(kHandle, 0)->SetPlayableObject(0, instance);
        // The window, viewport and scene instance have to be in place by now; the stage only
        // counts as ready if this run returns 1.
        ready = engine->Run(kHandle, 0) == 1;
        // The steps 37 and 23 share no factor with 310 and 170, so the 64 moves have distinct x
        // and distinct y values, at least 5 pixels inside the window. For example, i = 10 gives
        // 370 % 310 + 5 = 65 and 230 % 170 + 5 = 65.
        for (int i = 0; i < 64; ++i)
            moves.emplace_back(int(5 + (i * 37) % (kWidth - 10)), int(5 + (i * 23) % (kHeight - 10)));
    }
};

// Built on the first call and kept until the program exits, so both benchmarks use the same stage
// and its setup stays out of the timed loops.
Stage& TheStage() {
    static Stage stage;
    return stage;
}

std::wstring OursAt(Stage& s, int x, int y) {
    // The position has to be set first, because the query below takes only the window handle.
    s.engine->SetInteractivityPosition(kHandle, x, y, 0);
    return s.engine->GetInteractivityObject(kHandle);
}

// Every triangle of every container, nearest hit wins.
std::wstring ReferenceAt(Stage& s, int x, int y) {
    const auto camera = s.scene->GetActiveCamera();
    // The ray is built from the active camera's own matrices and the window size, and is in world
    // space, so one ray serves all containers.
    const KRT_Line ray = CreatePickingRay(
        camera->ViewMatrix(), CalculatePickingPoint(&camera->ProjectionMatrix(), kWidth, kHeight, x, y));
    float nearest = FLT_MAX;
    const KRT_Container* best = nullptr;
    // Only the root's direct children are visited, which is enough because GridScene nests nothing
    // deeper.
    for (auto node = s.scene->GetContainer()->GetChild(); node; node = node->GetNext()) {
        KRT_Matrix world;
        // The cast relies on GridScene giving each container a KRT_TransformationFGL.
        world *= *std::static_pointer_cast<KRT_TransformationFGL>(node->GetTransformation())
                      ->_ComputeMatrix();
        const auto* mesh = static_cast<const KRT_Geometry*>(node->GetDrawableObject().get());
        const uint16_t* index = mesh->GetIndexPointer();
        const float* p = mesh->GetVertexPointer();
        for (int i = 0; i + 2 < mesh->GetIndexCount(); i += 3) {
            KRT_Triangle tri{{p[3 * index[i]], p[3 * index[i] + 1], p[3 * index[i] + 2]},
                             {p[3 * index[i + 1]], p[3 * index[i + 1] + 1], p[3 * index[i + 1] + 2]},
                             {p[3 * index[i + 2]], p[3 * index[i + 2] + 1], p[3 * index[i + 2] + 2]}};
            // Moving the triangle into world space, rather than the ray into each container's
            // space, keeps t comparable between containers.
            TriangleTransform(tri, world);
            float t, u, v;
            // With <=, a later triangle at an equal distance replaces the earlier one.
            if (IsRayTriangleIntersect(ray, tri, t, u, v) && t <= nearest) {
                nearest = t;
                best = node.get();
            }
        }
    }
    return best && best->GetInteractiveFunc() ? best->GetInteractiveFunc()->GetInteractiveName()
                                              : std::wstring();
}

// Shared body of both benchmarks; pick selects which way is timed.
void Run(benchmark::State& state, std::wstring (*pick)(Stage&, int, int)) {
    Stage& s = TheStage();
    if (!s.ready) {
        state.SkipWithError("no engine window");
        return;
    }
    // Agreement is worked out before the timed loop and compares both ways whichever one is being
    // timed, so it adds nothing to the measured time. Two empty names also count as agreeing.
    int agree = 0;
    for (const auto& [x, y] : s.moves)
        agree += OursAt(s, x, y) == ReferenceAt(s, x, y);
    size_t named = 0;
    for (auto _ : state)
        for (const auto& [x, y] : s.moves)
            named += pick(s, x, y).size();
    // Using the summed name lengths keeps the picks from being optimised away.
    benchmark::DoNotOptimize(named);
    // One item is one mouse move, so each iteration counts 64.
    state.SetItemsProcessed(state.iterations() * int64_t(s.moves.size()));
    state.counters["agree"] = double(agree) / double(s.moves.size());
}

} // namespace

BENCHMARK_CAPTURE(Run, ours, OursAt)->Name("PickScene/ours");
BENCHMARK_CAPTURE(Run, reference, ReferenceAt)->Name("PickScene/reference");
BENCHMARK_MAIN();
