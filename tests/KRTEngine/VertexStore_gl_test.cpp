// Mesa as the oracle for primitive assembly: each strip or fan is drawn once by OpenGL
// itself and once as the vertex store's triangle list, and the pixels must be identical.
// Front faces are drawn red and back faces green, so a wrongly wound triangle shows.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "scene/VertexStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace VertexStore_gl_test {

namespace {

constexpr int kSize = 96;

struct Point {
    float x, y;
};

class VertexStoreGL : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << "no OpenGL context: " << m_context.Error();
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glShadeModel(GL_FLAT);
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
    }

    // Draws twice, front faces red then back faces green, and reads the pixels back.
    template <typename DrawCall> std::vector<uint8_t> Render(DrawCall draw) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glCullFace(GL_BACK);
        glColor3f(1, 0, 0);
        draw();
        glCullFace(GL_FRONT);
        glColor3f(0, 1, 0);
        draw();
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return rgba;
    }

    void ExpectSamePixels(GLenum mode, const std::vector<Point>& points) {
        // Immediate mode: Mesa assembles the primitive itself. (Client-side arrays would do
        // as well, but leave driver allocations that outlive the driver module.)
        const std::vector<uint8_t> expected = Render([&] {
            glBegin(mode);
            for (const Point& p : points)
                glVertex2f(p.x, p.y);
            glEnd();
        });

        VertexStore store;
        store.BeginExport();
        store.BeginMesh(static_cast<int>(mode));
        for (const Point& p : points)
            ASSERT_TRUE(store.AddVertex(p.x, p.y, 0));
        store.EndMesh();
        const std::vector<float> vertices = store.GetVertices();
        const std::vector<uint16_t> indices = store.GetIndices();
        ASSERT_FALSE(indices.empty());
        const std::vector<uint8_t> ours = Render([&] {
            glBegin(GL_TRIANGLES);
            for (uint16_t index : indices) {
                ASSERT_LT(size_t{index} * 3 + 2, vertices.size());
                glVertex3fv(&vertices[size_t{index} * 3]);
            }
            glEnd();
        });

        int covered = 0;
        for (size_t i = 0; i < expected.size(); i += 4)
            covered += expected[i] != 0 || expected[i + 1] != 0;
        EXPECT_GT(covered, kSize * kSize / 10) << "the shape should cover the frame";
        EXPECT_TRUE(expected == ours) << "pixels differ";
    }

    quelm::test::EglTestContext m_context{kSize, kSize};
};

// A zigzag whose triangles differ in shape, and whose y drift flips some of them.
std::vector<Point> Zigzag(int count) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({-0.95f + i * 0.17f, (i % 2 ? 0.7f : -0.6f) + 0.03f * i * (i % 3 - 1)});
    return points;
}

TEST_F(VertexStoreGL, StripMatchesOpenGL) {
    ExpectSamePixels(GL_TRIANGLE_STRIP, Zigzag(12));
}

TEST_F(VertexStoreGL, StripThatCrossesItselfMatchesOpenGL) {
    // Crossing edges give triangles of both windings.
    ExpectSamePixels(GL_TRIANGLE_STRIP, {{-0.9f, -0.8f},
                                         {-0.7f, 0.8f},
                                         {0.1f, 0.6f},
                                         {-0.3f, -0.7f},
                                         {0.8f, -0.5f},
                                         {0.6f, 0.9f},
                                         {0.2f, 0.1f}});
}

TEST_F(VertexStoreGL, StripsJoinedByRepeatedVerticesMatchOpenGL) {
    std::vector<Point> points = {{-0.9f, -0.9f}, {-0.9f, -0.1f}, {-0.2f, -0.8f}, {-0.3f, -0.2f}};
    const std::vector<Point> second = {
        {0.1f, 0.1f}, {0.2f, 0.9f}, {0.5f, 0.15f}, {0.6f, 0.85f}, {0.92f, 0.3f}};
    points.push_back(points.back());
    points.push_back(second.front());
    points.insert(points.end(), second.begin(), second.end());
    ExpectSamePixels(GL_TRIANGLE_STRIP, points);
}

TEST_F(VertexStoreGL, ClosedFanMatchesOpenGL) {
    std::vector<Point> points = {{0.05f, -0.02f}};
    const float radii[] = {0.8f, 0.6f, 0.9f, 0.7f, 0.85f, 0.5f, 0.95f, 0.65f, 0.75f};
    for (int i = 0; i < 9; ++i) {
        const float a = static_cast<float>(i) * 0.698f;
        points.push_back({radii[i] * std::cos(a), radii[i] * std::sin(a)});
    }
    points.push_back(points[1]); // back to the first ring vertex
    ExpectSamePixels(GL_TRIANGLE_FAN, points);
}

TEST_F(VertexStoreGL, FanWithFoldsMatchesOpenGL) {
    // Ring points that turn back give triangles of both windings.
    ExpectSamePixels(GL_TRIANGLE_FAN, {{0.0f, 0.0f},
                                       {0.9f, 0.1f},
                                       {0.5f, 0.8f},
                                       {0.8f, 0.6f},
                                       {-0.7f, 0.7f},
                                       {-0.8f, -0.6f},
                                       {0.3f, -0.9f}});
}

} // namespace

} // namespace VertexStore_gl_test
