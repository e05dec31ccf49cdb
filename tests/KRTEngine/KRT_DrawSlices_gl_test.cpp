// The pixels a drawing's slices price one primitive at, against the fragments Mesa makes for
// it (an occlusion query counts every one when nothing is tested): never fewer, for filled
// triangles, triangles drawn as wide edges and lines, any winding, reaching past the view or
// behind the eye; and a triangle priced as facing away is one that face culling leaves
// without a fragment, whichever winding is the front.
#include <epoxy/gl.h>

#include "EglTestContext.h"

#include "render/KRT_DrawSlices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace KRT_DrawSlices_gl_test {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;

// The fragments of one primitive of count corners (clip space), drawn as mode.
GLuint Fragments(const float corners[3][4], int count) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    glBegin(count == 2 ? GL_LINES : GL_TRIANGLES);
    for (int k = 0; k < count; ++k)
        glVertex4fv(corners[k]);
    glEnd();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return samples;
}

class DrawSlicesGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << m_context.Error();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glCullFace(GL_BACK);
    }

    quelm::test::EglTestContext m_context{kWidth, kHeight};
};

// Random corners: mostly inside the view, some far past it, some on or behind the eye.
void RandomCorner(std::mt19937& random, float out[4]) {
    std::uniform_real_distribution<float> inside(-1.2f, 1.2f);
    std::uniform_real_distribution<float> far(-40.0f, 40.0f);
    std::uniform_real_distribution<float> eye(-0.5f, 2.0f);
    const int kind = static_cast<int>(random() % 10);
    out[0] = kind == 0 ? far(random) : inside(random);
    out[1] = kind == 1 ? far(random) : inside(random);
    out[2] = 0.0f;
    out[3] = kind == 2 ? eye(random) : 1.0f;
    // Perspective: the corner scaled by its w stays where it was on the screen.
    if (out[3] > 0.0f) {
        out[0] *= out[3];
        out[1] *= out[3];
    }
}

TEST_F(DrawSlicesGL, APrimitiveNeverMakesMoreFragmentsThanItsPriceAndACulledOneNone) {
    std::mt19937 random(20261215);
    struct Raster {
        const char* name;
        int corners;
        bool edges;
        float lineWidth;
    };
    const Raster rasters[] = {{"filled", 3, false, 1.0f},
                              {"edges 9 wide", 3, true, 9.0f},
                              {"lines 1 wide", 2, false, 1.0f},
                              {"lines 30 wide", 2, false, 30.0f}};
    int culled = 0;
    int drawn = 0;
    for (const Raster& r : rasters) {
        glPolygonMode(GL_FRONT_AND_BACK, r.edges ? GL_LINE : GL_FILL);
        glLineWidth(r.lineWidth);
        for (const bool counterClockwise : {true, false}) {
            glFrontFace(counterClockwise ? GL_CCW : GL_CW);
            for (int i = 0; i < 300; ++i) {
                float corners[3][4];
                for (auto& corner : corners)
                    RandomCorner(random, corner);
                draw_slices::ScreenCorner at[3];
                for (int k = 0; k < 3; ++k)
                    at[k] = draw_slices::OnScreen(corners[k], kWidth, kHeight);
                const uint64_t priced = draw_slices::PrimitivePixels(
                    at, r.corners, r.edges, r.lineWidth, kWidth, kHeight);
                glDisable(GL_CULL_FACE);
                const GLuint all = Fragments(corners, r.corners);
                EXPECT_LE(all, priced) << r.name << ", primitive " << i;
                drawn += all > 0 ? 1 : 0;
                if (r.corners != 3 || r.edges)
                    continue;
                glEnable(GL_CULL_FACE);
                const GLuint kept = Fragments(corners, r.corners);
                if (draw_slices::FacesAway(at, counterClockwise)) {
                    ++culled;
                    EXPECT_EQ(kept, 0u) << "priced as facing away: primitive " << i;
                }
            }
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    // The cases reach what they are for.
    EXPECT_GT(culled, 150);
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A random placement in front of a perspective camera, column-major to clip space: turned
// about a random axis, moved anywhere from far ahead to around the eye.
void RandomClip(std::mt19937& random, float clip[16]) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> depth(-30.0f, 2.0f);
    float axis[3] = {unit(random), unit(random), unit(random)};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (float& a : axis)
        a = length > 0.01f ? a / length : (&a == axis ? 1.0f : 0.0f);
    const float t = angle(random), c = std::cos(t), s = std::sin(t), k = 1.0f - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    const float place[16] = {c + x * x * k,     y * x * k + z * s, z * x * k - y * s, 0.0f,
                             x * y * k - z * s, c + y * y * k,     z * y * k + x * s, 0.0f,
                             x * z * k + y * s, y * z * k - x * s, c + z * z * k,     0.0f,
                             unit(random) * 4,  unit(random) * 3,  depth(random),     1.0f};
    // A frustum 0.1 to 100 deep, about 60 degrees high, as wide as the view.
    const float f = 1.7f, aspect = static_cast<float>(kWidth) / kHeight;
    const float n = 0.1f, d = 100.0f;
    const float projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (d + n) / (n - d), -1,
                                  0, 0, 2 * d * n / (n - d), 0};
    draw_slices::Multiply(projection, place, clip);
}

TEST_F(DrawSlicesGL, NoPrimitiveInsideABoxMakesMoreFragmentsThanTheBoxsPrice) {
    std::mt19937 random(20261216);
    std::uniform_real_distribution<float> side(0.05f, 3.0f);
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    int drawn = 0;
    int wholeView = 0;
    for (const float lineWidth : {1.0f, 9.0f}) {
        glPolygonMode(GL_FRONT_AND_BACK, lineWidth > 1.0f ? GL_LINE : GL_FILL);
        glLineWidth(lineWidth);
        for (int i = 0; i < 400; ++i) {
            float clip[16];
            RandomClip(random, clip);
            glLoadMatrixf(clip);
            const float low[3] = {-side(random), -side(random), -side(random)};
            const float high[3] = {side(random), side(random), side(random)};
            const uint64_t priced =
                draw_slices::BoxPixels(clip, low, high, lineWidth, kWidth, kHeight);
            wholeView += priced == uint64_t{kWidth} * kHeight ? 1 : 0;
            // Triangles with corners on the box's corners and anywhere inside it.
            for (int t = 0; t < 4; ++t) {
                float corners[3][4];
                for (auto& corner : corners) {
                    for (int a = 0; a < 3; ++a) {
                        const float at = t == 0 ? static_cast<float>(random() % 2) : share(random);
                        corner[a] = low[a] + (high[a] - low[a]) * at;
                    }
                    corner[3] = 1.0f;
                }
                const GLuint fragments = Fragments(corners, 3);
                EXPECT_LE(fragments, priced) << "box " << i << ", triangle " << t;
                drawn += fragments > 0 ? 1 : 0;
            }
        }
    }
    glLoadIdentity();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    // The cases reach what they are for: boxes on the screen and boxes round the eye.
    EXPECT_GT(drawn, 1000);
    EXPECT_GT(wholeView, 20);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

} // namespace KRT_DrawSlices_gl_test
