// The pixels a draw is estimated to fill, against the pixels Mesa fills for it (an
// occlusion query counts every fragment when nothing is tested): never fewer (but for the
// pixels along edges), and within about twice as many, for cards, stacked layers, a closed
// shape, sparse triangles, what reaches past the view or behind the eye.
#include <epoxy/gl.h>

#include "EglTestContext.h"

#include "math/KRT_Matrix.h"
#include "scene/KRT_DrawCost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace DrawCost_gl_test {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;

struct Mesh {
    std::vector<float> xyz;
    std::vector<uint16_t> indices;
};

// A square of side 2 round the origin in the plane z, as two triangles.
void AddSquare(Mesh& mesh, float z, float half = 1.0f) {
    const auto base = static_cast<uint16_t>(mesh.xyz.size() / 3);
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (const auto& c : corners)
        mesh.xyz.insert(mesh.xyz.end(), {c[0], c[1], z});
    for (const int i : {0, 1, 2, 0, 2, 3})
        mesh.indices.push_back(static_cast<uint16_t>(base + i));
}

Mesh Card() {
    Mesh mesh;
    AddSquare(mesh, 0.0f);
    return mesh;
}

Mesh Layers(int count, float half) {
    Mesh mesh;
    for (int i = 0; i < count; ++i)
        AddSquare(mesh, 0.0f, half);
    return mesh;
}

Mesh Cube() {
    Mesh mesh;
    for (int corner = 0; corner < 8; ++corner)
        mesh.xyz.insert(mesh.xyz.end(), {(corner & 4) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                                         (corner & 1) ? 1.0f : -1.0f});
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces)
        for (const int i : {0, 1, 2, 0, 2, 3})
            mesh.indices.push_back(static_cast<uint16_t>(f[i]));
    return mesh;
}

// Small triangles at the corners of a 20 x 20 grid over a wide box: they cover little of it.
Mesh Sparse() {
    Mesh mesh;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const auto base = static_cast<uint16_t>(mesh.xyz.size() / 3);
            const float px = -3.0f + 0.3f * x, py = -3.0f + 0.3f * y;
            mesh.xyz.insert(mesh.xyz.end(),
                            {px, py, 0.0f, px + 0.1f, py, 0.0f, px, py + 0.1f, 0.0f});
            for (int i = 0; i < 3; ++i)
                mesh.indices.push_back(static_cast<uint16_t>(base + i));
        }
    return mesh;
}

KRT_Matrix Rotated(float degrees, float x, float y, float z) {
    KRT_Matrix m;
    m.rotate(degrees, x, y, z);
    return m;
}

struct CostCase {
    std::string name;
    Mesh mesh;
    KRT_Matrix world;
    // The estimate over what is filled, at most.
    double most;
};

void PrintTo(const CostCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<CostCase> Cases() {
    return {
        {"CardFacingTheEye", Card(), KRT_Matrix(), 1.3},
        {"CardTurnedInItsPlane", Card(), Rotated(45.0f, 0, 0, 1), 2.3},
        {"CardTiltedAway", Card(), Rotated(60.0f, 1, 0, 0), 1.5},
        {"FortyLayersOverTheView", Layers(40, 40.0f), KRT_Matrix(), 1.01},
        {"TurnedCube", Cube(), Rotated(30.0f, 1, 1, 0), 1.5},
        {"CardWiderThanTheView", Layers(1, 9.0f), KRT_Matrix(), 1.3},
        {"SparseTriangles", Sparse(), KRT_Matrix(), 1.5},
        {"CardThroughTheEye", Layers(3, 20.0f), Rotated(80.0f, 1, 0, 0), 2.0},
    };
}

class DrawCostGL : public ::testing::TestWithParam<CostCase> {};

TEST_P(DrawCostGL, EstimatedPixelsCoverWhatMesaFillsWithinAFewTimes) {
    const CostCase& c = GetParam();
    quelm::test::EglTestContext context(kWidth, kHeight);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();

    // A camera 10 units from the origin, as the scenes of the engine tests see it.
    KRT_Matrix projection;
    projection.perspective(45.0f, static_cast<float>(kWidth) / kHeight, 1.0f, 100.0f);
    KRT_Matrix view;
    view.translate(0.0f, 0.0f, -10.0f);
    const KRT_Matrix toClip = c.world * view * projection;

    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(toClip.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, c.mesh.xyz.data());
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.mesh.indices.size()), GL_UNSIGNED_SHORT,
                   c.mesh.indices.data());
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint64 filled = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &filled);
    glDeleteQueries(1, &query);
    glDisableClientState(GL_VERTEX_ARRAY);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_GT(filled, 0u);

    const KRT_Coverage coverage = draw_cost::OfTriangles(
        c.mesh.xyz.data(), static_cast<int>(c.mesh.xyz.size() / 3), c.mesh.indices.data(),
        static_cast<int64_t>(c.mesh.indices.size()), GL_TRIANGLES);
    const KRT_DrawCost cost = draw_cost::Estimate(coverage, toClip, kWidth, kHeight);
    EXPECT_EQ(cost.vertices, c.mesh.indices.size());
    // Edge pixels are the rasteriser's to take or leave: a pixel of slack per unit of edge.
    EXPECT_GE(static_cast<double>(cost.pixels) * 1.05 + 40.0, static_cast<double>(filled));
    EXPECT_LE(static_cast<double>(cost.pixels), c.most * static_cast<double>(filled) + 40.0);
    // The bound without projection never falls below the estimate.
    EXPECT_GE(draw_cost::Bound(coverage, kWidth, kHeight).pixels, cost.pixels);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DrawCostGL, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace DrawCost_gl_test
