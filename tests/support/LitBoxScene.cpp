/*
 * Builds a repeatable load of lit boxes for render tests and measurements. MakeLitBoxes generates
 * one mesh with BoxArrays, then hangs box containers that share it under the root of a scene from
 * EmptyScene, starting another scene whenever the current one is full. Positions, turns and
 * colours come from one Sequence that runs on across scene boundaries. The returned set keeps the
 * containers and their diffuse colours in parallel lists, so that box i of scene s can be found in
 * both.
 */
#include "LitBoxScene.h"

#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IFactory.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"

#include <algorithm>
#include <cstdint>

namespace quelm::test {
namespace {

// A small deterministic generator, so that every run draws the same boxes.
class Sequence {
public:
    // In [low, high).
    float Next(float low, float high) {
        // The multiplication and addition wrap modulo 2^64, which unsigned arithmetic defines.
        // Only the top 24 bits of the state are used: they fit a float exactly, so unit runs from
        // 0 to 1 - 2^-24 and never reaches 1.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = static_cast<float>(m_state >> 40) / static_cast<float>(1ull << 24);
        return low + (high - low) * unit;
    }

private:
    // The fixed seed belongs to the instance, so each new Sequence starts the same series again.
    uint64_t m_state = 0x5eed;
};

// Drops the fourth component; alpha has its own setter on the colour and the material.
KRT_Vector3D V(const std::array<float, 4>& rgba) {
    return {rgba[0], rgba[1], rgba[2]};
}

// Returns a scene that is complete except for boxes: light, background, active camera and an empty
// root container. The caller attaches its boxes below that root. first selects the coloured
// background instead of black.
std::shared_ptr<KRT_Scene> EmptyScene(KRT_IFactory& factory, bool first) {
    auto scene = factory.CreateScene();
    auto light = factory.CreateInfiniteLight();
    light->SetLightID(0);
    light->SetDirection(LitBoxes::kLightDirection);
    light->SetColor(KRT_Vector3D::UNIT_SCALE);
    scene->AddLight(light);
    auto background = factory.CreateColor();
    if (first) {
        background->SetDiffuse(V(LitBoxes::kFirstBackground));
        background->SetAlpha(LitBoxes::kFirstBackground[3]);
    } else {
        background->SetDiffuse(KRT_Vector3D::ZERO);
        background->SetAlpha(1.0f);
    }
    scene->SetBackgroundColor(background);
    auto camera = factory.CreateCamera();
    camera->SetType(CAMERA_ORTHOGRAPHIC);
    camera->SetPosition({0.0f, 0.0f, 100.0f});
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    auto root = factory.CreateContainer();
    auto place = factory.CreateTransformation();
    place->SetScaling(KRT_Vector3D::UNIT_SCALE);
    root->SetTransformation(place);
    scene->SetContainer(root);
    return scene;
}

} // namespace

void BoxArrays(float h, std::vector<float>& vertices, std::vector<float>& normals,
               std::vector<uint16_t>& indices) {
    // The index base is computed from vertices.size(), so leftovers from an earlier call would
    // shift every index.
    vertices.clear();
    normals.clear();
    indices.clear();
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            // u, v and the face normal form a right-handed frame for side +1; for side -1
            // the corner order is reversed so that the face stays counter-clockwise.
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            // Number of corners written so far, at three floats each: the six faces start at 0, 4,
            // 8, 12, 16 and 20.
            const auto base = static_cast<uint16_t>(vertices.size() / 3);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& corner : corners) {
                float p[3];
                // For axis 0 and side +1, u is y and v is z, so the corners are (h,-h,-h),
                // (h,h,-h), (h,h,h) and (h,-h,h).
                p[axis] = side * h;
                p[u] = corner[0] * h;
                p[v] = corner[1] * h;
                vertices.insert(vertices.end(), p, p + 3);
                float n[3] = {0, 0, 0};
                // A flat normal per face is why corners are not shared: each of the cube's 8
                // points appears three times, once for each face that meets there.
                n[axis] = side;
                normals.insert(normals.end(), n, n + 3);
            }
            // Two triangles split the face along the diagonal from corner 0 to corner 2. With axis
            // 0, side -1 gives 0,2,1 and 0,3,2, and side +1 gives 4,5,6 and 4,6,7.
            if (side > 0)
                indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                               uint16_t(base + 2), uint16_t(base + 3)});
            else
                indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                               uint16_t(base + 3), uint16_t(base + 2)});
        }
    }
}

// For count 6000 this yields three scenes of 2500, 2500 and 1000 boxes. A count of zero or less
// yields the mesh but no scene.
LitBoxes MakeLitBoxes(int count) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    LitBoxes set;
    set.box = factory.CreateGeometry();
    std::vector<float> vertices, normals;
    std::vector<uint16_t> indices;
    BoxArrays(LitBoxes::kHalfEdge, vertices, normals, indices);
    set.box->SetVertexPointer(std::move(vertices));
    set.box->SetNormalPointer(std::move(normals));
    set.box->SetIndexPointer(std::move(indices));
    set.box->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    set.box->SetIs2d(false);

    Sequence random;
    std::shared_ptr<KRT_Container> previous;
    for (int i = 0; i < count; ++i) {
        // True at box 0, 2500, 5000 and so on. scenes.empty() is evaluated before the push, so it
        // holds for the first scene alone. Clearing previous makes the next box the first child of
        // the new root rather than a sibling in the old scene.
        if (i % LitBoxes::kBoxesPerScene == 0) {
            set.scenes.push_back(EmptyScene(factory, set.scenes.empty()));
            set.containers.emplace_back();
            set.diffuse.emplace_back();
            previous.reset();
        }
        auto place = factory.CreateTransformation();
        // Centres stay 20 units inside the 800 x 450 view. A turned box reaches at most 18 *
        // sqrt(3), about 31.2, from its centre, so a corner may cross the view's edge, but its z
        // stays below 72, in front of the camera at 100.
        place->SetPosition({random.Next(-380.0f, 380.0f), random.Next(-205.0f, 205.0f),
                            random.Next(-40.0f, 40.0f)});
        place->SetRotation(
            {random.Next(0.0f, 360.0f), random.Next(0.0f, 360.0f), random.Next(0.0f, 360.0f)});
        place->SetScaling(KRT_Vector3D::UNIT_SCALE);
        auto material = factory.CreateMaterial();
        const KRT_Vector3D diffuse(random.Next(0.2f, 1.0f), random.Next(0.2f, 1.0f),
                                   random.Next(0.2f, 1.0f));
        material->SetDiffuse(diffuse);
        material->SetAlpha(1.0f);
        material->SetAmbient(V(LitBoxMaterial::kAmbient));
        material->SetSpecular(V(LitBoxMaterial::kSpecular));
        material->SetEmission(V(LitBoxMaterial::kEmission));
        material->SetShininess(LitBoxMaterial::kShininess);
        auto box = factory.CreateContainer();
        box->SetTransformation(place);
        box->SetMaterial(material);
        box->SetDrawableObject(set.box);
        const std::shared_ptr<KRT_Container>& root = set.scenes.back()->GetContainer();
        if (previous)
            previous->SetNext(box);
        else
            root->SetChild(box);
        // Boxes form a sibling chain: the root points to the first and each box to the one after
        // it. Remembering the tail lets a box be appended without walking the chain.
        previous = box;
        set.containers.back().push_back(box);
        set.diffuse.back().push_back(diffuse);
    }
    return set;
}

} // namespace quelm::test
