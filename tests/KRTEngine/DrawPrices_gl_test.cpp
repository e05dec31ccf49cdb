// A mesh draw's price is kept while what it is worked out from stays, and worked out again as
// soon as any of it changes: a mesh first drawn small and cheap, then made to cover the view
// many times over (its positions, its indices, the model-view or the projection matrix, the
// view) or textured (a textured pixel costs the rasteriser more), must be priced anew, or its
// draw would be submitted whole, unmeasured, on the cheap price. Drawn by the device on Mesa
// with a scene's account whose share runs out once the drawing begins: a draw that does not
// fit what is left is cut at the first wait, so the triangles Mesa counts (an OpenGL query)
// tell the price the draw was given. A drawing of little work does not wait for the
// rasteriser at its end, however many such drawings came before it (the fences the device
// makes are counted).
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "FenceCounter.h"
#include "TempDir.h"

#include "KRTError.h"
#include "math/KRT_Matrix.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DrawPrices_gl_test {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
// Triangles of the mesh: each filling the view, far past what is left of the share; each a
// speck, well within it.
constexpr uint64_t kTriangles = 20000;
constexpr float kGrowth = 3000.0f;

// A speck round the middle of the view, and the same grown to a triangle over the whole view
// (normalised device coordinates, through identity matrices).
const std::vector<float> kSpeck = {-0.001f, -0.001f, 0, 0.002f, -0.001f, 0, -0.001f, 0.002f, 0};

std::vector<float> Grown(const std::vector<float>& xyz) {
    std::vector<float> grown = xyz;
    for (size_t i = 0; i < grown.size(); i += 3) {
        grown[i] *= kGrowth;
        grown[i + 1] *= kGrowth;
    }
    return grown;
}

KRT_Matrix Scale(float s) {
    KRT_Matrix m;
    m.data()[0] = s;
    m.data()[5] = s;
    return m;
}

int64_t g_now = 0;
int64_t TestNow() {
    return g_now;
}

class DrawPricesGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << m_context.Error();
        m_device.Init();
        for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
            glMatrixMode(mode);
            glLoadIdentity();
        }
        glMatrixMode(GL_MODELVIEW);
        m_device.GetGLCache().CACHEglMatrixMode(GL_MODELVIEW);
        m_device.EnableLighting(false);
        m_device.EnableTexture(false);
        m_device.EnableCullFace(false);
        m_device.GetGLCache().DisableDepthTest();
        m_device.SetProjectionMatrix(KRT_Matrix(), false);
        m_device.SetModelViewMatrix(KRT_Matrix(), false);

        // Three specks' corners, then the same grown; the speck's triangle drawn kTriangles times.
        std::vector<float> xyz = kSpeck;
        const std::vector<float> grown = Grown(kSpeck);
        xyz.insert(xyz.end(), grown.begin(), grown.end());
        m_mesh->SetVertexPointer(xyz);
        m_mesh->SetIndexPointer(Repeated(0));
        m_mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
        ASSERT_EQ(m_device.CreateGeometry(m_mesh), 1);

        KRT_FrameTime::SetClock(&TestNow);
        m_viewport.SetSize(kWidth, kHeight);
    }
    void TearDown() override {
        KRT_FrameTime::SetClock(nullptr);
        m_device.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

public:
    // The speck's corners (first 0) or the grown ones' (first 3), kTriangles times.
    static std::vector<uint16_t> Repeated(uint16_t first) {
        std::vector<uint16_t> indices;
        for (uint64_t t = 0; t < kTriangles; ++t)
            for (uint16_t k = 0; k < 3; ++k)
                indices.push_back(static_cast<uint16_t>(first + k));
        return indices;
    }

protected:
    // Draws the mesh in a page frame in which the scene has 40 ms of its share left as its
    // drawing begins and none once it draws; answers the triangles Mesa was handed. The
    // drawing ends as the engine ends a scene's: what it left unmeasured is measured.
    uint64_t TrianglesDrawn() {
        g_now = 0;
        KRT_FrameTime::StartFrame();
        KRT_FrameTime account;
        const KRT_FrameTime::Span span(account);
        // 40 ms left below the scene's limit as the drawing starts.
        g_now = (account.Left(L"drawing") - std::chrono::milliseconds(40)).count();
        m_device.PrepareViewport(m_window, m_viewport, nullptr);
        g_now = std::chrono::nanoseconds(2 * KRT_FrameTime::SCENE_CAP).count();
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        EXPECT_EQ(m_device.RenderGeometry(m_mesh, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint64 triangles = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &triangles);
        glDeleteQueries(1, &query);
        m_device.MeasureDrawing();
        m_device.TakeCut();
        return triangles;
    }

    KRTError m_log;
    quelm::test::ScopedCacheDir m_cache;
    quelm::test::EglTestContext m_context{kWidth, kHeight};
    KRT_GraphicsOGL m_device;
    KRT_RenderWindow m_window{0, 0, kWidth, kHeight};
    KRT_RenderViewport m_viewport;
    std::shared_ptr<KRT_GeometryFGL> m_mesh = std::make_shared<KRT_GeometryFGL>();
};

// What a draw is priced from, as a change reaches it.
struct Draw {
    KRT_GraphicsOGL& device;
    KRT_GeometryFGL& mesh;
    KRT_RenderViewport& view;
};

// A way of making the same draw dear after it was priced cheap: the cheap draw's set-up
// beyond the fixture's (none for most), and the change.
struct Change {
    std::string name;
    std::function<void(Draw&)> cheap;
    std::function<void(Draw&)> dear;
};

void PrintTo(const Change& c, std::ostream* out) {
    *out << c.name;
}

const auto kNone = [](Draw&) {};
const auto kGrownCorners = [](Draw& d) { d.mesh.SetIndexPointer(DrawPricesGL::Repeated(3)); };

const Change kChanges[] = {
    {"Positions", kNone,
     [](Draw& d) {
         const std::vector<float> grown = Grown(kSpeck);
         std::vector<float> xyz = grown;
         xyz.insert(xyz.end(), grown.begin(), grown.end());
         d.mesh.SetVertexPointer(xyz);
     }},
    {"Indices", kNone, kGrownCorners},
    {"ModelView", kNone, [](Draw& d) { d.device.SetModelViewMatrix(Scale(kGrowth), false); }},
    {"Projection", kNone, [](Draw& d) { d.device.SetProjectionMatrix(Scale(kGrowth), false); }},
    // The grown triangles in a view of four pixels, then of the whole window.
    {"View",
     [](Draw& d) {
         kGrownCorners(d);
         d.view.SetSize(2, 2);
     },
     [](Draw& d) { d.view.SetSize(kWidth, kHeight); }},
    // The grown triangles in a view of 49 pixels: untextured they fit what is left whole, a
    // textured pixel is priced dearer.
    {"Texture",
     [](Draw& d) {
         kGrownCorners(d);
         d.view.SetSize(7, 7);
     },
     [](Draw& d) { d.device.EnableTexture(true); }},
};

class ChangedDrawsGL : public DrawPricesGL, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedDrawsGL, ADrawMadeDearIsPricedAnewAndCutAtTheShare) {
    Draw draw{m_device, *m_mesh, m_viewport};
    GetParam().cheap(draw);
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(TrianglesDrawn(), kTriangles) << "cheap, drawn whole: frame " << frame;

    GetParam().dear(draw);
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t triangles = TrianglesDrawn();
        EXPECT_GT(triangles, 0u) << "the first slice: frame " << frame;
        EXPECT_LT(triangles, kTriangles / 2) << "cut at the first wait: frame " << frame;
    }
}

TEST_F(DrawPricesGL, ADrawingWaitsAtItsEndForItsOwnWorkOnly) {
    // A hundred specks: about a tenth of what a drawing may leave unmeasured at its end.
    auto small = std::make_shared<KRT_GeometryFGL>();
    small->SetVertexPointer(kSpeck);
    small->SetIndexPointer(std::vector<uint16_t>(300, 0));
    small->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    ASSERT_EQ(m_device.CreateGeometry(small), 1);
    const auto drawing = [&](const std::shared_ptr<KRT_GeometryFGL>& mesh) {
        g_now = 0;
        KRT_FrameTime::StartFrame();
        KRT_FrameTime account;
        const KRT_FrameTime::Span span(account);
        m_device.PrepareViewport(m_window, m_viewport, nullptr);
        EXPECT_EQ(m_device.RenderGeometry(mesh, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
        m_device.MeasureDrawing();
    };
    const quelm::test::FenceCounter fences;
    for (int frame = 0; frame < 40; ++frame)
        drawing(small);
    EXPECT_EQ(fences.Fences(), 0) << "small drawings waited";
    // Twenty thousand specks: a drawing's end waits for them.
    drawing(m_mesh);
    EXPECT_EQ(fences.Fences(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedDrawsGL, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace DrawPrices_gl_test
