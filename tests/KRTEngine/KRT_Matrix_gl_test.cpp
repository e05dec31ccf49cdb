// Mesa's fixed-function matrix stack and GLU as the oracle for KRT_Matrix. Mesa keeps its
// matrices column-major, which is exactly our row-vector, row-major layout, so the 16 floats
// compare one to one.
#include <epoxy/gl.h>

#include <GL/glu.h>

#include "EglTestContext.h"
#include "math/KRT_Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace KRT_Matrix_gl_test {

namespace {

// One step applied both to Mesa's current matrix and to ours.
struct Step {
    std::string name;
    std::function<void()> gl;
    std::function<void(KRT_Matrix&)> ours;
};

Step Translate(float x, float y, float z) {
    return {"translate", [=] { glTranslatef(x, y, z); },
            [=](KRT_Matrix& m) { m.translate(x, y, z); }};
}
Step RotateX(float a) {
    return {"rotate_x", [=] { glRotatef(a, 1, 0, 0); }, [=](KRT_Matrix& m) { m.rotate_x(a); }};
}
Step RotateY(float a) {
    return {"rotate_y", [=] { glRotatef(a, 0, 1, 0); }, [=](KRT_Matrix& m) { m.rotate_y(a); }};
}
Step RotateZ(float a) {
    return {"rotate_z", [=] { glRotatef(a, 0, 0, 1); }, [=](KRT_Matrix& m) { m.rotate_z(a); }};
}
Step RotateAxis(float a, float x, float y, float z) {
    return {"rotate axis", [=] { glRotatef(a, x, y, z); },
            [=](KRT_Matrix& m) { m.rotate(a, x, y, z); }};
}
// Zero components differ on purpose (ours leaves the axis alone), so none are used here.
Step Scale(float x, float y, float z) {
    return {"scale", [=] { glScalef(x, y, z); },
            [=](KRT_Matrix& m) { m.scale(KRT_Vector3D(x, y, z)); }};
}
Step Multiply(const KRT_Matrix& B) {
    return {"multiply", [=] { glMultMatrixf(B.data()); }, [=](KRT_Matrix& m) { m *= B; }};
}

KRT_Matrix SomeMatrix() {
    // Not affine: exercises the fourth column of the product too.
    return KRT_Matrix(0.9f, -0.2f, 0.1f, 0.05f, 0.3f, 1.1f, -0.4f, -0.02f, -0.25f, 0.5f, 0.8f,
                      0.01f, 2.0f, -3.0f, 1.5f, 1.0f);
}

float MaxAbs(const float* m) {
    float largest = 0;
    for (int i = 0; i < 16; ++i)
        largest = std::max(largest, std::fabs(m[i]));
    return largest;
}

class KRTMatrixGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << "no OpenGL context: " << m_context.Error();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    static KRT_Matrix Read(GLenum which) {
        float m[16];
        glGetFloatv(which, m);
        return KRT_Matrix(m);
    }

    // Each element within `relative` of the expected matrix's largest magnitude: the
    // roundings of a product are bounded by the size of its largest terms, not of its result.
    static void ExpectClose(const KRT_Matrix& ours, const KRT_Matrix& mesa, float relative,
                            const std::string& what) {
        const float tolerance = relative * std::max(1.0f, MaxAbs(mesa.data()));
        for (unsigned long i = 0; i < 16; ++i)
            EXPECT_NEAR(ours[i], mesa[i], tolerance) << what << ", element " << i;
    }

    quelm::test::EglTestContext m_context;
};

TEST_F(KRTMatrixGL, TransformSequencesMatchTheModelviewStack) {
    const std::vector<std::vector<Step>> sequences = {
        {Translate(1, 2, 3), Translate(1, 0, 0)},
        {RotateX(30)},
        {RotateY(-45)},
        {RotateZ(90)},
        {RotateAxis(37, 1, 2, 3)},
        {RotateAxis(-120, 0, 0, -4)},
        {Scale(2, -3, 0.5f)},
        {Translate(5, -2, 1), RotateZ(33), Scale(1.5f, 2, 3), RotateX(-70), Translate(0, 4, -2)},
        {RotateY(15), RotateAxis(200, -1, 0.5f, 2), Translate(-3, 3, 3), Scale(0.25f, 4, 1)},
        {Multiply(SomeMatrix()), RotateZ(10), Multiply(SomeMatrix()), Translate(1, 1, 1)},
        {Scale(3, 3, 3), RotateX(45), RotateY(45), RotateZ(45), Translate(10, 20, 30)},
    };
    glMatrixMode(GL_MODELVIEW);
    for (size_t s = 0; s < sequences.size(); ++s) {
        glLoadIdentity();
        KRT_Matrix ours = KRT_Matrix::IDENTITY;
        std::string what = "sequence " + std::to_string(s) + ":";
        for (const Step& step : sequences[s]) {
            step.gl();
            step.ours(ours);
            what += " " + step.name;
        }
        // Mesa takes sine and cosine in double and rounds them; we take them in float. That
        // and the products' roundings stay within a few ulps per step.
        ExpectClose(ours, Read(GL_MODELVIEW_MATRIX), 2e-6f, what);
    }
}

TEST_F(KRTMatrixGL, ProductsMatchMultMatrix) {
    KRT_Matrix A = SomeMatrix();
    A.rotate(KRT_Vector3D(10, 20, 30));
    KRT_Matrix B;
    B.rotate(50, -1, 1, 2);
    B.translate(4, -5, 6);
    B(2, 3) = 0.125f;
    glMatrixMode(GL_MODELVIEW);

    // glMultMatrixf(B) on A is A *= B.
    glLoadMatrixf(A.data());
    glMultMatrixf(B.data());
    KRT_Matrix compound = A;
    compound *= B;
    ExpectClose(compound, Read(GL_MODELVIEW_MATRIX), 1e-6f, "A *= B");

    // A * B is glMultMatrixf(A) on B.
    glLoadMatrixf(B.data());
    glMultMatrixf(A.data());
    ExpectClose(A * B, Read(GL_MODELVIEW_MATRIX), 1e-6f, "A * B");
}

TEST_F(KRTMatrixGL, FrustumRHMatchesGlFrustum) {
    struct Bounds {
        float l, r, b, t, n, f;
    } const cases[] = {{-1, 1, -0.75f, 0.75f, 1, 100}, {-0.3f, 0.7f, -0.2f, 0.5f, 0.1f, 20}};
    glMatrixMode(GL_PROJECTION);
    for (const auto& k : cases) {
        glLoadIdentity();
        glFrustum(k.l, k.r, k.b, k.t, k.n, k.f);
        KRT_Matrix ours;
        ours.frustumRH(k.l, k.r, k.b, k.t, k.n, k.f);
        // Same formulas; Mesa evaluates them in double from the double arguments.
        ExpectClose(ours, Read(GL_PROJECTION_MATRIX), 1e-6f, "frustum");
    }
}

TEST_F(KRTMatrixGL, PerspectiveMatchesGluPerspective) {
    struct Lens {
        float fovy, aspect, n, f;
    } const cases[] = {{45, 4.0f / 3, 0.1f, 1000}, {90, 1, 1, 10}, {20, 16.0f / 9, 5, 50}};
    glMatrixMode(GL_PROJECTION);
    for (const auto& k : cases) {
        glLoadIdentity();
        gluPerspective(k.fovy, k.aspect, k.n, k.f);
        KRT_Matrix ours;
        ours.perspective(k.fovy, k.aspect, k.n, k.f);
        // GLU works in double; our tangent is a float one.
        ExpectClose(ours, Read(GL_PROJECTION_MATRIX), 1e-6f,
                    "perspective " + std::to_string(k.fovy));
    }
}

TEST_F(KRTMatrixGL, OrthoRHMatchesGlOrthoButForHalfTheDepthScale) {
    const float l = -4, r = 6, b = -3, t = 2, n = 0.5f, f = 50;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(l, r, b, t, n, f);
    const KRT_Matrix mesa = Read(GL_PROJECTION_MATRIX);
    KRT_Matrix ours;
    ours.orthoRH(l, r, b, t, n, f);
    // Element 10 is deliberately 1/(n - f) where glOrtho has 2/(n - f).
    EXPECT_NEAR(2 * ours[10], mesa[10], 1e-7);
    EXPECT_FLOAT_EQ(ours[10], 1 / (n - f));
    KRT_Matrix withGlDepth = ours;
    withGlDepth[10] = mesa[10];
    ExpectClose(withGlDepth, mesa, 1e-6f, "ortho");
}

TEST_F(KRTMatrixGL, ProjectMatchesGluProject) {
    KRT_Matrix view;
    view.rotate_y(20);
    view.rotate_x(-10);
    view.translate(-1, -2, -15);
    KRT_Matrix projection;
    projection.perspective(50, 640.0f / 480, 0.5f, 100);
    const KRT_Matrix combined = view * projection; // a point meets the view first

    double model[16], proj[16];
    std::copy(view.data(), view.data() + 16, model);
    std::copy(projection.data(), projection.data() + 16, proj);
    const GLint viewport[4] = {0, 0, 640, 480};

    const KRT_Vector3D points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 1, -2}, {3, -2, 5}, {0.5f, 6, -8}};
    for (const KRT_Vector3D& p : points) {
        GLdouble wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, model, proj, viewport, &wx, &wy, &wz), GL_TRUE);
        KRT_Vector3D out;
        ASSERT_TRUE(combined.Project(p, out, 640 / 2, 480 / 2));
        // GLU projects in double; ours goes through one float product of the two matrices.
        // Pixels: a thousandth of a pixel on a 640-wide viewport; depth near 1 is compressed,
        // so it gets a float-sized absolute bound.
        EXPECT_NEAR(out.x, wx, 1e-3) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(out.y, wy, 1e-3) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(out.z, wz, 2e-6) << p.x << "," << p.y << "," << p.z;
    }
}

TEST_F(KRTMatrixGL, InverseTimesMatrixIsMinusIdentityInMesa) {
    KRT_Matrix M;
    M.translate(3, -7, 2);
    M.rotate(65, 1, 1, 0);
    M.scale(KRT_Vector3D(2, 0.5f, 4));
    M(1, 3) = 0.1f; // a projective column as well
    KRT_Matrix inv = M;
    ASSERT_TRUE(inv.inverse());
    glMatrixMode(GL_MODELVIEW);
    for (const auto& [first, second] : {std::pair{M, inv}, std::pair{inv, M}}) {
        glLoadMatrixf(first.data());
        glMultMatrixf(second.data());
        // Our inverse carries the negative sign, so the product is -I.
        const KRT_Matrix product = Read(GL_MODELVIEW_MATRIX);
        for (unsigned long i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i], i % 5 == 0 ? -1.0f : 0.0f, 1e-5) << "element " << i;
    }
}

} // namespace

} // namespace KRT_Matrix_gl_test
