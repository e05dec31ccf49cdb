// Particle systems drawn by the device one by one and from their shared arrays, checked
// pixel by pixel against rectangles placed here with plain trigonometry.
#include <epoxy/gl.h>

#include "ParticleDeviceTest.h"

#include "render/KRT_Particle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_GraphicsOGLParticles_gl_test {

namespace {

using Pixel = std::array<int, 3>;

struct ParticleCase {
    float x, y;     // centre
    float w, h;     // half sizes
    float rotation; // degrees, with the path rotation below
    float pathRotation;
    uint8_t r, g, b;
    float alpha; // 0 to 255
};

// Where a particle should land on screen, in normalised device coordinates.
struct Expected {
    float cx, cy, w, h, degrees;
    Pixel color;
};

std::shared_ptr<KRT_Particle> Record(const ParticleCase& c) {
    auto particle = std::make_shared<KRT_Particle>(false);
    particle->SetPosition({c.x, c.y, 0.0f});
    particle->SetHalfSize(c.w, c.h);
    particle->SetRotation(c.rotation, c.pathRotation);
    particle->SetColor(c.r, c.g, c.b);
    particle->SetAlpha(c.alpha);
    return particle;
}

std::shared_ptr<KRT_Particle> System(KRT_Particle::RENDER_MODE mode,
                                     const std::vector<ParticleCase>& cases) {
    auto system = std::make_shared<KRT_Particle>(true);
    system->SetRenderMode(mode);
    std::vector<CSortCell> cells;
    for (const ParticleCase& c : cases)
        cells.push_back({Record(c), 0});
    system->SetSortedList(std::move(cells));
    return system;
}

// The arrays as the simulation lays them out: corners c0 (-w, h), c1 (w, h), c2 (-w, -h),
// c3 (w, -h), six vertices c0 c2 c3 c0 c3 c1 per particle, turned and moved here.
void FillArrays(KRT_Particle& system, const std::vector<ParticleCase>& cases,
                const std::vector<uint8_t>& alphas) {
    std::vector<float> vertices, texCoords;
    std::vector<uint8_t> colors;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ParticleCase& s = cases[i];
        const double a = (s.rotation + s.pathRotation) * std::numbers::pi / 180.0;
        const float corners[4][2] = {{-s.w, s.h}, {s.w, s.h}, {-s.w, -s.h}, {s.w, -s.h}};
        const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
        for (int c : {0, 2, 3, 0, 3, 1}) {
            const double x = corners[c][0], y = corners[c][1];
            vertices.push_back(static_cast<float>(x * std::cos(a) - y * std::sin(a) + s.x));
            vertices.push_back(static_cast<float>(x * std::sin(a) + y * std::cos(a) + s.y));
            vertices.push_back(0.0f);
            texCoords.insert(texCoords.end(), {uv[c][0], uv[c][1]});
            colors.insert(colors.end(), {s.r, s.g, s.b, alphas[i]});
        }
    }
    system.SetArrayData(std::move(vertices), std::move(texCoords), std::move(colors));
}

int Blend(int source, int alpha, int background) {
    return (source * alpha + background * (255 - alpha) + 127) / 255;
}

class ParticlesGL : public quelm::test::ParticleDeviceTest {
public:
    static constexpr int kSize = 100;
    static constexpr Pixel kBackground{0, 0, 64};

protected:
    ParticlesGL() : ParticleDeviceTest(kSize) {}

    static void Clear() {
        glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static void ExpectNoGLError(const char* what) {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    }
    static GLint ModelViewDepth() {
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        return depth;
    }

    // Every pixel farther than 1.5 pixels from an edge must show the quad it lies in, or
    // the background outside all quads.
    static void ExpectFrame(const std::vector<Expected>& quads, const std::string& what) {
        std::vector<uint8_t> frame(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        const float margin = 1.5f * 2.0f / kSize;
        std::vector<int> insideCount(quads.size(), 0);
        int wrong = 0;
        std::ostringstream first;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px) {
                const float x = (px + 0.5f) * 2.0f / kSize - 1.0f;
                const float y = (py + 0.5f) * 2.0f / kSize - 1.0f;
                Pixel want = kBackground;
                bool edge = false;
                for (size_t q = 0; q < quads.size(); ++q) {
                    const Expected& e = quads[q];
                    const double a = -e.degrees * std::numbers::pi / 180.0;
                    const double dx = x - e.cx, dy = y - e.cy;
                    const double lx = std::fabs(dx * std::cos(a) - dy * std::sin(a));
                    const double ly = std::fabs(dx * std::sin(a) + dy * std::cos(a));
                    if (lx < e.w - margin && ly < e.h - margin) {
                        want = e.color;
                        ++insideCount[q];
                    } else if (lx <= e.w + margin && ly <= e.h + margin) {
                        edge = true;
                    }
                }
                if (edge)
                    continue;
                const uint8_t* got = &frame[static_cast<size_t>(py * kSize + px) * 4];
                for (int c = 0; c < 3; ++c)
                    if (std::abs(got[c] - want[c]) > 2) {
                        if (wrong++ < 3)
                            first << " (" << px << ", " << py << ") got " << int(got[0]) << ","
                                  << int(got[1]) << "," << int(got[2]) << " want " << want[0] << ","
                                  << want[1] << "," << want[2] << ";";
                        break;
                    }
            }
        EXPECT_EQ(wrong, 0) << what << ":" << first.str();
        for (size_t q = 0; q < quads.size(); ++q)
            EXPECT_GT(insideCount[q], 20) << what << ": quad " << q << " barely on screen";
    }
};

// A wide and a tall particle, one turned by its two rotation values together.
const std::vector<ParticleCase> kPair = {
    {-0.45f, 0.4f, 0.35f, 0.1f, 0.0f, 0.0f, 255, 0, 0, 255.0f},
    {0.4f, -0.35f, 0.12f, 0.4f, 20.0f, 10.0f, 0, 255, 0, 128.0f},
};

// Where kPair lands, red and green blended over the background with the alpha bytes given.
std::vector<Expected> PairOnScreen(int redAlpha, int greenAlpha) {
    const auto over = [](Pixel colour, int alpha) {
        const Pixel& bg = ParticlesGL::kBackground;
        return Pixel{Blend(colour[0], alpha, bg[0]), Blend(colour[1], alpha, bg[1]),
                     Blend(colour[2], alpha, bg[2])};
    };
    return {{-0.45f, 0.4f, 0.35f, 0.1f, 0.0f, over({255, 0, 0}, redAlpha)},
            {0.4f, -0.35f, 0.12f, 0.4f, 30.0f, over({0, 255, 0}, greenAlpha)}};
}

// The container the draw pass placed: a move by (0.1, 0.05).
KRT_Matrix Container() {
    KRT_Matrix container = KRT_Matrix::IDENTITY;
    container.translate(0.1f, 0.05f, 0.0f);
    return container;
}

// The quads as Container() moves them.
std::vector<Expected> Shifted(std::vector<Expected> quads) {
    for (Expected& e : quads) {
        e.cx += 0.1f;
        e.cy += 0.05f;
    }
    return quads;
}

TEST_F(ParticlesGL, OneByOnePlacesTurnsAndColoursEachParticleInEveryMode) {
    // alpha 1: bytes 255 and 128; alpha 0.5: 127 and 64.
    const std::vector<Expected> full = PairOnScreen(255, 128);
    const std::vector<Expected> half = PairOnScreen(127, 64);

    // The container's space is the model-view matrix the draw pass loaded; the other modes
    // draw in their own space and leave that matrix as it was.
    const std::vector<Expected> shifted = Shifted(full);
    m_device.SetModelViewMatrix(Container(), false);
    const GLint depth = ModelViewDepth();

    const struct {
        KRT_Particle::RENDER_MODE mode;
        float alpha;
        const std::vector<Expected>* want;
    } cases[] = {
        {KRT_Particle::RENDER_CONTAINER, 1.0f, &shifted},
        {KRT_Particle::RENDER_WORLD, 1.0f, &full},
        {KRT_Particle::RENDER_WORLD, 0.5f, &half},
    };
    for (const auto& c : cases) {
        const std::string what =
            "mode " + std::to_string(c.mode) + " alpha " + std::to_string(c.alpha);
        Clear();
        EXPECT_EQ(m_device.RenderParticleNoArray(System(c.mode, kPair), true, c.alpha), 1);
        ExpectNoGLError(what.c_str());
        ExpectFrame(*c.want, what);
        EXPECT_EQ(ModelViewDepth(), depth) << what;
        GLfloat matrix[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
        EXPECT_FLOAT_EQ(matrix[12], 0.1f) << what;
        EXPECT_FLOAT_EQ(matrix[13], 0.05f) << what;
    }
}

TEST_F(ParticlesGL, BillboardModesTurnByTheBillboardAndScaleOnlyInContainerSpace) {
    KRT_Matrix billboard = KRT_Matrix::IDENTITY;
    billboard.rotate_z(15.0f);
    KRT_Matrix container = KRT_Matrix::IDENTITY;
    container.translate(-0.2f, 0.1f, 0.0f);
    const ParticleCase c = {0.1f, -0.1f, 0.2f, 0.08f, 25.0f, 5.0f, 255, 255, 0, 255.0f};

    // Container space with billboards: moved by the container, scaled by the world scale,
    // then turned by the particle and the billboard.
    auto contained = System(KRT_Particle::RENDER_CONTAINER_BILLBOARD, {c});
    contained->SetBillboardMatrix(billboard);
    contained->SetContainerMatrix(container);
    contained->SetAbsScale({2.0f, 1.5f, 1.0f});
    Clear();
    m_device.RenderParticleNoArray(contained, true, 1.0f);
    ExpectNoGLError("mode 1");
    ExpectFrame({{-0.1f, 0.0f, 0.4f, 0.12f, 45.0f, {255, 255, 0}}}, "mode 1");

    // World space with billboards: neither container nor scale.
    auto world = System(KRT_Particle::RENDER_WORLD_BILLBOARD, {c});
    world->SetBillboardMatrix(billboard);
    world->SetContainerMatrix(container);
    world->SetAbsScale({2.0f, 1.5f, 1.0f});
    Clear();
    m_device.RenderParticleNoArray(world, true, 1.0f);
    ExpectNoGLError("mode 3");
    ExpectFrame({{0.1f, -0.1f, 0.2f, 0.08f, 45.0f, {255, 255, 0}}}, "mode 3");
    EXPECT_EQ(ModelViewDepth(), 1);
}

TEST_F(ParticlesGL, WithoutTheColourFlagTheCurrentColourIsUsed) {
    glColor4ub(0, 200, 200, 255);
    Clear();
    m_device.RenderParticleNoArray(System(KRT_Particle::RENDER_WORLD, kPair), false, 1.0f);
    ExpectNoGLError("colour flag off");
    std::vector<Expected> want = {{-0.45f, 0.4f, 0.35f, 0.1f, 0.0f, {0, 200, 200}},
                                  {0.4f, -0.35f, 0.12f, 0.4f, 30.0f, {0, 200, 200}}};
    ExpectFrame(want, "colour flag off");
}

TEST_F(ParticlesGL, EmptySystemsAndUnknownModesDrawNothing) {
    const GLint depth = ModelViewDepth();
    auto unknown = System(static_cast<KRT_Particle::RENDER_MODE>(7), kPair);
    auto empty = System(KRT_Particle::RENDER_WORLD, {});
    auto emptyContainer = System(KRT_Particle::RENDER_CONTAINER, {});
    Clear();
    EXPECT_EQ(m_device.RenderParticleNoArray(unknown, true, 1.0f), 1);
    EXPECT_EQ(m_device.RenderParticleNoArray(empty, true, 1.0f), 1);
    EXPECT_EQ(m_device.RenderParticleNoArray(emptyContainer, true, 1.0f), 1);
    for (auto& system : {empty, emptyContainer}) {
        m_device.EnableColorArray(true);
        m_device.EnableTextureCoordArray(true);
        m_device.EnableVertexArray(true);
        EXPECT_EQ(m_device.RenderParticleWithArray(system), 1);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    }
    ExpectNoGLError("nothing drawn");
    ExpectFrame({}, "nothing drawn");
    EXPECT_EQ(ModelViewDepth(), depth);
}

TEST_F(ParticlesGL, ArraysDrawEveryParticleInOneGoAndSwitchTheArraysOff) {
    m_device.SetModelViewMatrix(Container(), false);

    const std::vector<uint8_t> alphas = {255, 100};
    const std::vector<Expected> world = PairOnScreen(alphas[0], alphas[1]);
    const std::vector<Expected> shifted = Shifted(world);
    const struct {
        KRT_Particle::RENDER_MODE mode;
        const std::vector<Expected>* want;
    } cases[] = {
        {KRT_Particle::RENDER_CONTAINER, &shifted},
        {KRT_Particle::RENDER_CONTAINER_BILLBOARD, &world},
        {KRT_Particle::RENDER_WORLD, &world},
        {KRT_Particle::RENDER_WORLD_BILLBOARD, &world},
    };
    for (const auto& c : cases) {
        const std::string what = "array mode " + std::to_string(c.mode);
        auto system = System(c.mode, kPair);
        FillArrays(*system, kPair, alphas);
        m_device.EnableColorArray(true);
        m_device.EnableTextureCoordArray(true);
        m_device.EnableVertexArray(true);
        Clear();
        EXPECT_EQ(m_device.RenderParticleWithArray(system), 1);
        ExpectNoGLError(what.c_str());
        ExpectFrame(*c.want, what);
        EXPECT_EQ(ModelViewDepth(), 1) << what;
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << what;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << what;
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << what;
    }
}

TEST_F(ParticlesGL, ArraysShorterThanTheListAreNotRead) {
    auto system = System(KRT_Particle::RENDER_WORLD, kPair);
    FillArrays(*system, {kPair[0]}, {255}); // one particle's worth for a list of two
    EXPECT_EQ(system->GetVertexDataPtr(), nullptr);
    EXPECT_EQ(system->GetTextureCoordDataPtr(), nullptr);
    EXPECT_EQ(system->GetColorDataPtr(), nullptr);
    m_device.EnableColorArray(true);
    m_device.EnableTextureCoordArray(true);
    m_device.EnableVertexArray(true);
    Clear();
    EXPECT_EQ(m_device.RenderParticleWithArray(system), 1);
    ExpectNoGLError("short arrays");
    ExpectFrame({}, "short arrays");

    FillArrays(*system, kPair, {255, 255});
    EXPECT_NE(system->GetVertexDataPtr(), nullptr);
    EXPECT_EQ(system->GetSortedCellPtr(2), nullptr);
    EXPECT_EQ(system->GetSortedCellPtr(-1), nullptr);
    EXPECT_EQ(system->GetSortedCellPtr(1)->m_spParticle->GetHalfHeight(), 0.4f);
}

} // namespace

} // namespace KRT_GraphicsOGLParticles_gl_test
