/*
 * Builds a scene graph in memory: Builder makes the nodes, materials, meshes and key-framed
 * channels, and BuildDemoScene arranges them under one root beside a camera, a light and a
 * background. Each animated property gets a float channel that targets the object itself, a
 * transformation or an alpha function, and joins one shared director. That director must exist
 * before the first Animate call, and it becomes the scene's default after its time frame has been
 * calculated.
 */
#include "DemoScene.h"

#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IFactory.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quelm::demo {
namespace {

// Property codes of the animated fields.
constexpr KRT_Base::TARGET kPosition = 1;
// Position and rotation channels carry three floats a key frame, alpha channels one; the frameSize
// given to Animate has to agree with the code.
constexpr KRT_Base::TARGET kRotation = 2;
constexpr KRT_Base::TARGET kAlpha = 6;

// Given to both mask functions, the one on the moving window and the one on the stripe, which
// differ only in their mode.
constexpr uint8_t kMaskValue = 3;

// Bundles the engine's factory with the director that Animate adds to. The director starts out
// null and has to be set before Animate is called; the other methods need only the factory.
struct Builder {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    std::shared_ptr<KRT_DirectorF> director;

    // Each node gets a transformation of its own, so animating the one returned by
    // GetTransformation moves that node without touching its siblings.
    std::shared_ptr<KRT_Container> Node(KRT_Vector3D position,
                                        KRT_Vector3D rotation = KRT_Vector3D::ZERO) {
        auto transformation = factory.CreateTransformation();
        transformation->SetPosition(position);
        transformation->SetRotation(rotation);
        transformation->SetScaling(KRT_Vector3D::UNIT_SCALE);
        auto container = factory.CreateContainer();
        container->SetTransformation(transformation);
        return container;
    }

    std::shared_ptr<KRT_MaterialF> Material(float r, float g, float b, float alpha = 1.0f) {
        auto material = factory.CreateMaterial();
        material->SetDiffuse({r, g, b});
        // Ambient is 30% of the diffuse colour, so sides turned from the light keep a dim tint: a
        // red of 0.9 gives 0.27.
        material->SetAmbient({r * 0.3f, g * 0.3f, b * 0.3f});
        material->SetAlpha(alpha);
        return material;
    }

    // A rectangle in the z = 0 plane facing +z, texture coordinates over the whole of it.
    std::shared_ptr<KRT_GeometryFGL> Quad(float hw, float hh) {
        auto mesh = factory.CreateGeometry();
        // The corners run counterclockwise from the bottom left as seen from +z, and the two
        // triangles share the diagonal from corner 0 to corner 2. The arguments are half sizes:
        // Quad(70, 70) is 140 on a side.
        mesh->SetVertexPointer(std::vector<float>{-hw, -hh, 0, hw, -hh, 0, hw, hh, 0, -hw, hh, 0});
        mesh->SetNormalPointer(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
        mesh->SetTexCoordPointer(std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1});
        mesh->SetIndexPointer(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
        mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
        return mesh;
    }

    // A cube of half edge h with one normal per face.
    std::shared_ptr<KRT_GeometryFGL> Cube(float h) {
        std::vector<float> vertices, normals;
        std::vector<uint16_t> indices;
        // Faces share no vertices, since a corner needs a different normal on each of its three
        // faces: 6 faces of 4 vertices make 24, with 36 indices.
        for (int axis = 0; axis < 3; ++axis) {
            for (const float side : {-1.0f, 1.0f}) {
                // Taking u and v in cyclic order after axis makes u cross v point along +axis: for
                // axis 1 (y), u is 2 (z) and v is 0 (x). On the negative side, multiplying v by
                // side mirrors the corners and so reverses the winding.
                const int u = (axis + 1) % 3;
                const int v = (axis + 2) % 3;
                // Taken before this face's corners are added, so it is the index of its first
                // vertex: 0, 4, 8 and so on up to 20.
                const auto base = static_cast<uint16_t>(vertices.size() / 3);
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& corner : corners) {
                    float p[3];
                    float n[3] = {0, 0, 0};
                    p[axis] = side * h;
                    p[u] = corner[0] * h;
                    p[v] = corner[1] * h * side; // keeps every face wound outwards
                    n[axis] = side;
                    vertices.insert(vertices.end(), p, p + 3);
                    normals.insert(normals.end(), n, n + 3);
                }
                for (const int i : {0, 1, 2, 0, 2, 3})
                    indices.push_back(static_cast<uint16_t>(base + i));
            }
        }
        auto mesh = factory.CreateGeometry();
        mesh->SetVertexPointer(std::move(vertices));
        mesh->SetNormalPointer(std::move(normals));
        mesh->SetIndexPointer(std::move(indices));
        mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
        return mesh;
    }

    // A checkerboard with a bright border, so that the card's edges show.
    std::shared_ptr<KRT_TextureF> Checkerboard() {
        constexpr uint16_t size = 64;
        std::vector<uint8_t> pixels(size_t{size} * size * 4);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
                const bool border = x < 3 || y < 3 || x >= size - 3 || y >= size - 3;
                // Squares are 8 texels wide, so the board is 8 by 8. Texel (4, 4) gives 0 + 0,
                // even and dark; (12, 4) gives 1 + 0, odd and light. The border, 3 texels wide,
                // takes precedence over both.
                const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = border ? 255 : dark ? 30 : 240;
                p[1] = border ? 200 : dark ? 60 : 240;
                p[2] = border ? 40 : dark ? 160 : 255;
                p[3] = 255;
            }
        }
        auto image = factory.CreateImage();
        image->SetPixelFormat(KRT_Image::PIXEL_RGBA8);
        image->SetWidth(size);
        image->SetHeight(size);
        image->SetContentWidth(size);
        image->SetContentHeight(size);
        image->SetPixelData(std::move(pixels));
        auto texture = factory.CreateTexture();
        texture->SetImage(image);
        return texture;
    }

    // Key frames evenly spaced by step from time 0, repeating endlessly.
    void Animate(const std::shared_ptr<KRT_Base>& target, KRT_Base::TARGET code, int frameSize,
                 float step, const std::vector<float>& keys) {
        // Counts whole frames: six values with a frame size of 3 make two. There must be at least
        // one, because frames is unsigned and frames - 1 below would wrap round.
        const auto frames = static_cast<unsigned int>(keys.size() / static_cast<size_t>(frameSize));
        auto channel = factory.CreateFloatChannel(static_cast<unsigned int>(frameSize), frames);
        channel->SetStep(step);
        channel->SetStartTime(0.0f);
        // The last key falls at the end time: three keys 2 s apart sit at 0, 2 and 4 s. For the
        // repeat to be smooth, the last key must show the same state as the first.
        channel->SetEndTime(step * static_cast<float>(frames - 1));
        channel->SetPostLoop(0);
        // The length goes in as bytes, not as a number of floats.
        channel->SetAllFrameValues(keys.data(), static_cast<int>(keys.size() * sizeof(float)));
        channel->SetTarget(target, code);
        // A channel that cannot be linked to its target is left out without an error, and the
        // property then keeps the value it was set to.
        if (KRT_ChannelBinding::LinksAnimation(target, channel, code))
            director->AddChannel(channel);
    }
};

// Makes the emitter directly and fills its two lookup tables, colour and alpha, each running from
// birth at the first entry to death at the last.
std::shared_ptr<KRT_Particle> Fountain() {
    auto emitter = std::make_shared<KRT_Particle>(true);
    emitter->SetNumberOfParticle(300);
    emitter->SetBirthRate(120.0f);
    emitter->SetLifeTime(2.0f);
    emitter->SetLifeTimeSpread(0.5f);
    emitter->SetInitialSpeed(260.0f);
    emitter->SetInitialSpeedSpread(60.0f);
    emitter->SetOpeningAngleX(25.0f);
    emitter->SetOpeningAngleZ(25.0f);
    emitter->SetGravity(150.0f);
    emitter->SetSizeBirthX(10.0f);
    emitter->SetSizeBirthY(10.0f);
    emitter->SetSizeDeathX(3.0f);
    emitter->SetSizeDeathY(3.0f);
    // Yellow at birth to red at death; fully opaque, fading over the last fifth.
    std::vector<uint8_t> band(KRT_Particle::COLOR_BAND_BYTES);
    // An entry is three bytes: red, green, blue.
    const size_t entries = band.size() / 3;
    for (size_t i = 0; i < entries; ++i) {
        // Dividing by entries - 1 makes the last entry exactly 1, so green falls all the way from
        // 230 to 0 while red and blue stay fixed.
        const float t = static_cast<float>(i) / static_cast<float>(entries - 1);
        band[i * 3] = 255;
        band[i * 3 + 1] = static_cast<uint8_t>(230.0f * (1.0f - t));
        band[i * 3 + 2] = 40;
    }
    emitter->SetColorBandTable(band.data(), static_cast<int>(band.size()));
    std::vector<float> alpha(KRT_Particle::ALPHA_CURVE_ENTRIES);
    for (size_t i = 0; i < alpha.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(alpha.size() - 1);
        // Full until t = 0.8, then a straight line down to 0 at t = 1: at t = 0.9 it is 0.1 / 0.2
        // = 0.5.
        alpha[i] = t < 0.8f ? 1.0f : (1.0f - t) / 0.2f;
    }
    // The length here is the number of entries, while the colour table above is given its length
    // in bytes.
    emitter->SetAlphaCurveTable(alpha.data(), static_cast<int>(alpha.size()));
    return emitter;
}

std::shared_ptr<KRT_MaskFunc> Mask(KRT_IFactory& factory, uint8_t mode) {
    auto function = factory.CreateMaskFunc();
    function->SetMaskMode(mode);
    function->SetMaskValue(kMaskValue);
    return function;
}

} // namespace

std::shared_ptr<KRT_Scene> BuildDemoScene() {
    Builder b;
    b.director = b.factory.CreateDirector();
    b.director->SetDirectorName(L"demo");
    b.director->SetAutoStart(true);

    auto scene = b.factory.CreateScene();
    auto camera = b.factory.CreateCamera();
    camera->SetType(CAMERA_PERSPECTIVE);
    camera->SetPosition({0.0f, 0.0f, 1000.0f});
    camera->SetZoom(40.0f);
    camera->SetNearAndFar(10.0f, 5000.0f);
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto cameraIndex = std::make_shared<KRT_ActiveCameraIndexFunc>();
    cameraIndex->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(cameraIndex);

    auto light = b.factory.CreateInfiniteLight();
    light->SetDirection({-0.4f, -0.5f, -1.0f});
    light->SetColor(KRT_Vector3D{1.0f, 1.0f, 1.0f});
    light->SetLightID(0);
    scene->AddLight(light);
    auto background = b.factory.CreateColor();
    background->SetDiffuse({0.06f, 0.08f, 0.18f});
    background->SetAlpha(1.0f);
    scene->SetBackgroundColor(background);

    auto root = b.Node(KRT_Vector3D::ZERO);

    auto cube = b.Node({-150.0f, 20.0f, 0.0f}, {20.0f, 30.0f, 0.0f});
    cube->SetDrawableObject(b.Cube(90.0f));
    cube->SetMaterial(b.Material(0.9f, 0.25f, 0.2f));
    // Both angles grow by 360 in 4 s, one full turn, so the last key is the same pose as the first
    // and the spin repeats without a jump.
    b.Animate(cube->GetTransformation(), kRotation, 3, 4.0f,
              {20.0f, 30.0f, 0.0f, 380.0f, 390.0f, 0.0f});

    auto card = b.Node({-250.0f, 180.0f, 50.0f});
    card->SetDrawableObject(b.Quad(70.0f, 70.0f));
    card->SetMaterial(b.Material(1.0f, 1.0f, 1.0f));
    card->SetTexture(0, b.Checkerboard());
    card->SetTextureCount(1);
    // Over to the right in 2 s and back in 2 s; ending where it began avoids a jump at the repeat.
    b.Animate(card->GetTransformation(), kPosition, 3, 2.0f,
              {-250.0f, 180.0f, 50.0f, 250.0f, 180.0f, 50.0f, -250.0f, 180.0f, 50.0f});

    // In front of the cube, so that its fading shows the cube through it.
    auto panel = b.Node({-40.0f, 0.0f, 150.0f});
    panel->SetDrawableObject(b.Quad(110.0f, 80.0f));
    panel->SetMaterial(b.Material(0.2f, 0.9f, 0.4f));
    auto panelAlpha = b.factory.CreateAlphaFunc();
    panelAlpha->SetAlpha(0.5f);
    panel->SetAlphaFunc(panelAlpha);
    // The channel drives the alpha function, not the material's alpha: from 0.15 up to 0.85 and
    // back, in 3 s.
    b.Animate(panelAlpha, kAlpha, 1, 1.5f, {0.15f, 0.85f, 0.15f});

    // A moving window cut out of a stripe: the stripe is hidden where the mask was drawn.
    auto mask = b.Node({200.0f, -40.0f, 0.0f});
    mask->SetDrawableObject(b.Quad(40.0f, 80.0f));
    mask->SetMaskFunc(Mask(b.factory, 1));
    // The window is 80 wide and its centre moves from 120 to 340, so its edges reach 80 and 380.
    // These are the ends of the stripe, which is 300 wide around 230. Changing either quad's size
    // or position means working out these keys again.
    b.Animate(mask->GetTransformation(), kPosition, 3, 2.0f,
              {120.0f, -40.0f, 0.0f, 340.0f, -40.0f, 0.0f, 120.0f, -40.0f, 0.0f});
    auto stripe = b.Node({230.0f, -40.0f, 0.0f});
    stripe->SetDrawableObject(b.Quad(150.0f, 30.0f));
    stripe->SetMaterial(b.Material(1.0f, 0.85f, 0.1f));
    stripe->SetMaskFunc(Mask(b.factory, 2));

    auto fountain = b.Node({0.0f, -230.0f, 0.0f});
    fountain->SetDrawableObject(Fountain());

    // The nodes become a list of siblings below root, linked through SetNext. The mask stands
    // before the stripe, whose cut-out depends on the mask having been drawn.
    const std::shared_ptr<KRT_Container> chain[] = {cube, card, panel, mask, stripe, fountain};
    for (size_t i = 1; i < std::size(chain); ++i)
        chain[i - 1]->SetNext(chain[i]);
    root->SetChild(cube);
    scene->SetContainer(root);

    // Comes after the last Animate call, when the director has all its channels.
    b.director->CalculateTimeFrame();
    scene->SetDefaultDirector(b.director);
    return scene;
}

} // namespace quelm::demo
