// The device's render states, checked through what Mesa draws (read back as pixels) and,
// for states that draw nothing by themselves, through OpenGL's own state queries.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "math/KRT_Matrix.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KRT_GraphicsOGLStates_gl_test {

namespace {

// The side of the context's surface and of both render buffers. A normalised coordinate c lands at
// pixel (c + 1) x 32, so an edge at 0 falls between pixels 31 and 32. The pixel positions probed
// in the tests are worked out from this size.
constexpr int kSize = 64;

using Rgba = std::array<float, 4>;

// Sets only the diffuse colour and the alpha. The alpha here is not the final one: RenderColor
// multiplies it by its own alpha argument, so the two have to be chosen together.
std::shared_ptr<KRT_ColorF> MakeColor(float r, float g, float b, float a) {
    auto color = std::make_shared<KRT_ColorF>();
    color->SetDiffuse({r, g, b});
    color->SetAlpha(a);
    return color;
}

// A device on an offscreen context, drawing into a frame buffer with colour, depth and an
// 8-bit stencil (the test context itself has no stencil bits).
class GraphicsOGLStates : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once and the test body is not run, but TearDown still is.
    // That is why the members start out empty and TearDown tests for it.
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << "no OpenGL context: " << m_context.Error();
        glGenFramebuffers(1, &m_frameBuffer);
        glGenRenderbuffers(2, m_renderBuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderBuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderBuffers[1]);
        // Depth and stencil share one packed buffer, so it is attached below at the combined
        // attachment point rather than at two separate ones.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  m_renderBuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_renderBuffers[1]);
        // Clears, draws and reads on an incomplete frame buffer only raise errors, so the fixture
        // stops here instead of letting each pixel check fail.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // Most tests never call PrepareViewport and rely on this viewport covering the whole frame
        // buffer.
        glViewport(0, 0, kSize, kSize);
        m_device = std::make_unique<KRT_GraphicsOGL>();
        // What the device does when it starts drawing into a window: the cache's records
        // go into the context, and depth compares as the window set-up leaves it.
        m_device->GlobalReset();
        // Tests that draw several quads at the same depth depend on this: with GL_LESS a second
        // quad at z = 0 would be rejected wherever the first had written its depth.
        glDepthFunc(GL_LEQUAL);
        // Takes up any error raised so far under its own label, so that the first check inside a
        // test does not get the blame for it.
        ExpectNoGlError("set-up");
    }

    // Errors are collected first, while they can still only come from the test body. The device
    // goes next, while the context it works on still exists, and the frame buffer objects last.
    void TearDown() override {
        ExpectNoGlError("end of test");
        m_device.reset();
        // The name is still zero when SetUp stopped before creating the buffers, and then there is
        // nothing to delete.
        if (m_frameBuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_frameBuffer);
            glDeleteRenderbuffers(2, m_renderBuffers);
        }
    }

    // glGetError hands out one recorded error per call and clears it, so the loop runs until none
    // is left. ADD_FAILURE does not end the test. A call therefore both checks and empties the
    // error state, and later checks report only newer errors.
    static void ExpectNoGlError(const std::string& where) {
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
            ADD_FAILURE() << "OpenGL error 0x" << std::hex << error << " at " << where;
    }

    // Clears colour only; depth and stencil keep their contents. glClear obeys the scissor box and
    // the colour write mask, which the scissor test uses on purpose.
    static void FillFrame(float r, float g, float b, float a) {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // A quad in normalised device coordinates, with identity matrices, at depth z.
    void DrawQuad(float x0, float y0, float x1, float y1, float z = 0.0f) {
        // With false the matrix replaces the top of its stack without a push, so repeated draws do
        // not use up the stack. Any model-view matrix a test has set is lost here. Light
        // directions and clip planes survive, because OpenGL transforms them when they are
        // specified, not when something is drawn.
        m_device->SetProjectionMatrix(KRT_Matrix(), false);
        m_device->SetModelViewMatrix(KRT_Matrix(), false);
        glBegin(GL_QUADS);
        // The normal faces the viewer along +z, which reduces n.l in the lighting test to the z
        // component of the light direction.
        glNormal3f(0.0f, 0.0f, 1.0f);
        // With x0 < x1 and y0 < y1 the corners run counter-clockwise, so the quad is front-facing
        // under GL_CCW and survives back-face culling. Swapped corners or GL_CW would turn it into
        // a back face.
        glVertex3f(x0, y0, z);
        glVertex3f(x1, y0, z);
        glVertex3f(x1, y1, z);
        glVertex3f(x0, y1, z);
        glEnd();
    }
    void DrawFullQuad() { DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f); }

    // Coordinates count from the bottom left, as in OpenGL. The buffer holds 8 bits per channel,
    // so a value comes back in steps of 1/255: 0.5 reads as 127/255 or 128/255, never exactly 0.5.
    static Rgba Pixel(int x, int y) {
        uint8_t rgba[4] = {0, 0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
    }
    static float Depth(int x, int y) {
        // A value outside the 0..1 range of depths, so a read that failed cannot pass for a real
        // depth.
        float depth = -1.0f;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }
    static int Stencil(int x, int y) {
        uint8_t stencil = 0;
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        return stencil;
    }
    // The default tolerance allows about two 8-bit steps for rounding in the blend and lighting
    // stages. For an expected 0.5, which is 127.5 in bytes, readings from 126 to 129 pass.
    static void ExpectPixel(int x, int y, const Rgba& expected, const std::string& what,
                            float tolerance = 2.5f / 255.0f) {
        const Rgba got = Pixel(x, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], tolerance)
                << what << " at (" << x << ", " << y << ") channel " << c;
    }
    // Only for states with a single value. glGetIntegerv writes as many values as the state has,
    // so the viewport (four) and the polygon mode (two) need arrays of their own. The initial -1
    // shows up when a query wrote nothing.
    static GLint Integer(GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    }
    static float Float(GLenum name) {
        GLfloat value = -1.0f;
        glGetFloatv(name, &value);
        return value;
    }

    // Declared first and therefore destroyed last, after the device pointer, so the context
    // outlives everything that uses it.
    quelm::test::EglTestContext m_context{kSize, kSize};
    GLuint m_frameBuffer = 0;
    GLuint m_renderBuffers[2] = {0, 0};
    // Created in SetUp rather than with the fixture, because it needs the context to be current,
    // and released in TearDown.
    std::unique_ptr<KRT_GraphicsOGL> m_device;
};

// --- viewport and scissor ---

TEST_F(GraphicsOGLStates, PrepareViewportCountsFromTheWindowTopAndClearsOnlyItsRectangle) {
    struct Case {
        std::shared_ptr<KRT_ColorF> background;
        bool clearsColor;
        const char* what;
    };
    // A background counts as one to paint as soon as one of red, green and blue is above zero,
    // here as little as 0.01. Pure black behaves like no background at all: the old colours stay,
    // while depth and stencil are cleared in all four cases.
    const Case cases[] = {
        {MakeColor(1.0f, 0.0f, 0.0f, 1.0f), true, "red background"},
        {MakeColor(0.0f, 0.0f, 0.01f, 0.5f), true, "nearly black background"},
        {MakeColor(0.0f, 0.0f, 0.0f, 1.0f), false, "black background"},
        {nullptr, false, "no background"},
    };
    KRT_RenderWindow window(1, 2, kSize, kSize);
    KRT_RenderViewport viewport;
    // The position is measured from the window's top edge, while OpenGL measures from the bottom,
    // so the y value has to be converted with the heights of both window and viewport.
    viewport.SetPosition(10, 20);
    viewport.SetSize(30, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Green, depth 0.5 and stencil 7 mark the whole frame first, so that pixels the clear
        // missed can be told from pixels it reached.
        FillFrame(0.0f, 1.0f, 0.0f, 1.0f);
        glClearDepth(0.5);
        glClearStencil(7);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The clear values return to 1 and 0, the values expected inside the rectangle. Otherwise
        // a clear could write the marker values again and look as if nothing had happened.
        glClearDepth(1.0);
        glClearStencil(0);
        // Whatever a mask container left as write mask, the clear reaches every bit.
        m_device->SetStencilWriteMask(4);
        // glClear leaves depth alone while depth writes are off, so PrepareViewport has to turn
        // them on before it clears. The check of GL_DEPTH_WRITEMASK below expects them to stay on.
        m_device->EnableDepthMask(false);

        EXPECT_EQ(m_device->PrepareViewport(window, viewport, c.background), 1);

        GLint rect[4];
        glGetIntegerv(GL_VIEWPORT, rect);
        // The bottom edge is window height minus top minus viewport height: 64 - 20 - 16 = 28. The
        // rectangle thus covers pixels 10 to 39 across and 28 to 43 up.
        EXPECT_EQ(std::vector<GLint>(rect, rect + 4), (std::vector<GLint>{10, 28, 30, 16}));
        // The viewport does not limit glClear, only the scissor box does. The test must be off
        // again afterwards, or later clears would be cut to this rectangle.
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
        const Rgba inside = c.clearsColor ? Rgba{c.background->GetRed(), c.background->GetGreen(),
                                                 c.background->GetBlue(), c.background->GetAlpha()}
                                          : Rgba{0.0f, 1.0f, 0.0f, 1.0f};
        // Two opposite corner pixels and one in the interior, so a rectangle one pixel too small
        // on any side is noticed.
        for (auto [x, y] : {std::pair{10, 28}, std::pair{39, 43}, std::pair{25, 35}}) {
            ExpectPixel(x, y, inside, "inside");
            EXPECT_EQ(Depth(x, y), 1.0f);
            EXPECT_EQ(Stencil(x, y), 0);
        }
        // One pixel beyond each of the four edges: left, right, below and above.
        for (auto [x, y] :
             {std::pair{9, 28}, std::pair{40, 43}, std::pair{10, 27}, std::pair{39, 44}}) {
            ExpectPixel(x, y, {0.0f, 1.0f, 0.0f, 1.0f}, "outside");
            EXPECT_NEAR(Depth(x, y), 0.5f, 1e-6f);
            EXPECT_EQ(Stencil(x, y), 7);
        }
    }

    // A viewport below the window's top: the bottom goes negative, as OpenGL allows.
    KRT_RenderWindow tall(1, 2, 400, 300);
    KRT_RenderViewport wide;
    wide.SetPosition(10, 20);
    wide.SetSize(100, 50);
    m_device->PrepareViewport(tall, wide, nullptr);
    int x, y, w, h;
    EXPECT_EQ(m_device->GetCurrentViewport(x, y, w, h), 1);
    // 300 - 20 - 50 = 230 for the bottom edge.
    EXPECT_EQ((std::array<int, 4>{x, y, w, h}), (std::array<int, 4>{10, 230, 100, 50}));
    wide.SetPosition(-5, 290);
    m_device->PrepareViewport(tall, wide, nullptr);
    m_device->GetCurrentViewport(x, y, w, h);
    // 300 - 290 - 50 = -40. The negative origin is passed on unchanged and neither it nor the size
    // is clipped to the window, since clipping would scale or shift the picture.
    EXPECT_EQ((std::array<int, 4>{x, y, w, h}), (std::array<int, 4>{-5, -40, 100, 50}));
}

TEST_F(GraphicsOGLStates, ScissorBoxLimitsClearingAndRefusesNegativeSizes) {
    // Painted before the scissor test goes on, so the whole frame is black and only the next fill
    // is limited.
    FillFrame(0.0f, 0.0f, 0.0f, 1.0f);
    m_device->EnableScissorTest(true);
    m_device->SetScissor(5, 6, 10, 12);
    FillFrame(1.0f, 1.0f, 1.0f, 1.0f);
    int lit = 0, minX = kSize, minY = kSize, maxX = -1, maxY = -1;
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (pixels[(y * kSize + x) * 4] == 255) {
                ++lit;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // 10 x 12 = 120 pixels. The count and the bounds belong together: 120 lit pixels within
    // columns 5 to 14 and rows 6 to 17 leave no room for a gap or for a stray pixel.
    EXPECT_EQ(lit, 120);
    EXPECT_EQ((std::array<int, 4>{minX, minY, maxX, maxY}), (std::array<int, 4>{5, 6, 14, 17}));

    // A mask rectangle from scene data can come out negative: an empty box, no error.
    m_device->SetScissor(5, 6, -3, 12);
    FillFrame(0.0f, 0.0f, 1.0f, 1.0f);
    ExpectNoGlError("negative scissor");
    ExpectPixel(6, 7, {1.0f, 1.0f, 1.0f, 1.0f}, "nothing cleared");
    m_device->EnableScissorTest(false);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// --- stencil masks ---

TEST_F(GraphicsOGLStates, MaskContainersWriteStencilOnlyAndMaskedOnesDrawInsideOrOutside) {
    KRT_RenderWindow window(1, 2, kSize, kSize);
    KRT_RenderViewport viewport;
    viewport.SetSize(kSize, kSize);
    // Round 0 draws the masked quad where the mask bit is clear, round 1 where it is set. The mask
    // itself is written in the same way both times.
    for (int invert = 0; invert <= 1; ++invert) {
        SCOPED_TRACE(invert ? "reference 1" : "reference 0");
        m_device->LocalReset();
        // Besides painting the blue background this clears the stencil to 0, so the mask of the
        // first round does not leak into the second.
        m_device->PrepareViewport(window, viewport, MakeColor(0.0f, 0.0f, 0.5f, 1.0f));
        m_device->SetDefaultExpert();

        m_device->BeginStencilRendering();
        // Only the bit with value 2 may change, so masks kept in other bits of the same stencil
        // buffer would not disturb each other.
        m_device->SetStencilWriteMask(2);
        // Index 23 stands for GL_ALWAYS, as the record test below confirms. Each fragment passes,
        // and the reference 2 is what the left half holds afterwards.
        m_device->SetStencilFunction(23, 2, 2);
        m_device->SetDefaultColorMaterial(0.0f, 1.0f, 0.0f, 1.0f);
        // Ends at x = 0, so it covers pixel columns 0 to 31. Column 10 then serves as the inside
        // of the mask and column 50 as the outside.
        DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f); // left half
        m_device->EndStencilRendering();
        // The stencil test stays on after the pass, since the containers that follow compare
        // against the mask. The depth test, which the pass had switched off, is back.
        EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(Stencil(10, 10), 2);
        EXPECT_EQ(Stencil(50, 10), 0);
        ExpectPixel(10, 10, {0.0f, 0.0f, 0.5f, 1.0f}, "mask drew no colour");

        // A masked container compares the mask's bits with the reference.
        m_device->SetStencilFunction(21, invert * 2, 2);
        m_device->SetDefaultColorMaterial(1.0f, 0.0f, 0.0f, 1.0f);
        DrawFullQuad();
        const Rgba red{1.0f, 0.0f, 0.0f, 1.0f}, blue{0.0f, 0.0f, 0.5f, 1.0f};
        ExpectPixel(10, 10, invert ? red : blue, "inside the mask");
        ExpectPixel(50, 10, invert ? blue : red, "outside the mask");

        // Any other container ignores the mask.
        m_device->SetStencilFunction(23, 255, 255);
        m_device->SetDefaultColorMaterial(1.0f, 1.0f, 1.0f, 1.0f);
        // This quad has the same depth as the red one, so it covers it only because depth compares
        // with GL_LEQUAL.
        DrawFullQuad();
        ExpectPixel(10, 10, {1.0f, 1.0f, 1.0f, 1.0f}, "unmasked, inside");
        ExpectPixel(50, 10, {1.0f, 1.0f, 1.0f, 1.0f}, "unmasked, outside");
    }
}

TEST_F(GraphicsOGLStates, StencilWriteMaskRecordStaysTrueToOpenGL) {
    m_device->LocalReset();
    // Unchanged mask: no call, so a mask set behind the device's back survives.
    glStencilMask(0x0F);
    // After LocalReset the record holds 255. The request matches it, so the 0x0F put there
    // directly must still be in place.
    m_device->SetStencilWriteMask(255);
    EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 0x0F);
    m_device->SetStencilWriteMask(4);
    EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 4);

    // The stencil pass opens with all bits writable; a mask container's own mask that
    // equals the one before must still reach OpenGL.
    m_device->BeginStencilRendering();
    EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 255);
    // The record held 4 before the pass and OpenGL now holds 255. Had the pass changed OpenGL
    // without changing the record, this request would be dropped as a repeat and the mask would be
    // written into all eight bits.
    m_device->SetStencilWriteMask(4);
    EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 4);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    GLboolean colorMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    // The bitwise or is false only if all four channels are off. After the pass the bitwise and is
    // used instead, which is true only if all four are on.
    EXPECT_EQ(colorMask[0] | colorMask[1] | colorMask[2] | colorMask[3], GL_FALSE);

    // The stencil function is recorded like the write mask. The pass opened with its own
    // function, so the first one a container asks for reaches OpenGL; the same one again
    // makes no call (one set behind the device's back survives), another one does.
    m_device->SetStencilFunction(23, 255, 255);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_REF), 255);
    EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), 255);
    // Planted directly, past the record. If the repeated request below made a call, GL_NEVER would
    // be replaced by GL_ALWAYS.
    glStencilFunc(GL_NEVER, 1, 1);
    m_device->SetStencilFunction(23, 255, 255);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_NEVER);
    m_device->SetStencilFunction(21, 1, 3);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(Integer(GL_STENCIL_REF), 1);
    EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), 3);
    m_device->EndStencilRendering();
    // The pass ends by putting back the function that lets everything through, so drawing after it
    // is not limited by the last function a container asked for.
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_REF), 255);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_EQ(colorMask[0] & colorMask[1] & colorMask[2] & colorMask[3], GL_TRUE);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    // A new context knows nothing of this one's function.
    glStencilFunc(GL_NEVER, 1, 1);
    m_device->GlobalReset();
    // These are the same values the end of the pass left in force. A record that outlived
    // GlobalReset would treat them as a repeat, and GL_NEVER would remain.
    m_device->SetStencilFunction(23, 255, 255);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
}

// --- clip planes ---

TEST_F(GraphicsOGLStates, ClipPlaneKeepsTheHalfSpaceItFaces) {
    FillFrame(0.0f, 0.0f, 0.0f, 1.0f);
    m_device->SetDefaultWhiteColor();
    // OpenGL transforms a clip plane by the model-view matrix current when it is specified. With
    // identity here, the plane's coordinates are those of the quad.
    m_device->SetModelViewMatrix(KRT_Matrix(), false);
    // A plane (a, b, c, d) keeps the points where ax + by + cz + d >= 0. For the second plane that
    // is -y + 0.5 >= 0, or y <= 0.5, which is pixel row 48. Using numbers 0 and 3 also shows that
    // each number reaches its own plane.
    EXPECT_EQ(m_device->SetClipPlane(0, 1.0f, 0.0f, 0.0f, 0.0f), 1);  // x >= 0
    EXPECT_EQ(m_device->SetClipPlane(3, 0.0f, -1.0f, 0.0f, 0.5f), 1); // y <= 0.5
    m_device->EnableClipPlane(0, true);
    m_device->EnableClipPlane(3, true);
    DrawFullQuad();
    const Rgba white{1.0f, 1.0f, 1.0f, 1.0f}, black{0.0f, 0.0f, 0.0f, 1.0f};
    // A pixel must satisfy both planes to be drawn. (20, 10) fails only the first and (40, 60)
    // only the second, so each plane is seen to work alone.
    ExpectPixel(40, 10, white, "kept");
    ExpectPixel(20, 10, black, "x < 0");
    ExpectPixel(40, 60, black, "y > 0.5");

    // Clipper numbers come from scene files: planes beyond the sixth are refused.
    EXPECT_EQ(m_device->SetClipPlane(6, 1.0f, 0.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(m_device->SetClipPlane(-1, 1.0f, 0.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(m_device->EnableClipPlane(6, true), 0);
    ExpectNoGlError("refused planes");

    m_device->EnableClipPlane(0, false);
    m_device->EnableClipPlane(3, false);
    FillFrame(0.0f, 0.0f, 0.0f, 1.0f);
    DrawFullQuad();
    // This point was outside both planes, so it turns white only if both are really off.
    ExpectPixel(20, 60, white, "planes off");
}

// --- blending ---

// dst' = src x sf + dst x df (or the subtractions), each clamped to 0..1.
float Blend(unsigned equation, float src, float srcAlpha, float dst) {
    float out = 0.0f;
    // Applied to one channel at a time; for the alpha channel the caller passes the source alpha
    // as src as well. With src 0.6, alpha 0.5 and dst 0.5, equation 4 gives 0.3 - 0.5, clamped to
    // 0, and equation 5 gives 0.5 - 0.3 = 0.2.
    switch (equation) {
    case 0:
        out = src * srcAlpha + dst * (1.0f - srcAlpha);
        break;
    case 1:
        out = src * srcAlpha + dst;
        break;
    case 2:
        out = dst * src;
        break;
    case 3:
        out = dst * (1.0f - src);
        break;
    case 4:
        out = src * srcAlpha - dst;
        break;
    case 5:
        out = dst - src * srcAlpha;
        break;
    }
    // An 8-bit colour buffer cannot hold values outside 0..1. Equation 1 can exceed 1 and the two
    // subtractions can fall below 0, so the formula has to be cut the same way before it is
    // compared.
    return std::clamp(out, 0.0f, 1.0f);
}

TEST_F(GraphicsOGLStates, TwoTranslucentQuadsBlendInDrawingOrder) {
    // The fourth value is the alpha that reaches the blender, the product of the colour's own
    // alpha and the alpha passed to RenderColor: 1.0 x 0.5 for red and 0.5 x 1.5 = 0.75 for blue.
    const Rgba red{1.0f, 0.0f, 0.0f, 0.5f}, blue{0.0f, 0.2f, 1.0f, 0.75f};
    for (bool redFirst : {true, false}) {
        SCOPED_TRACE(redFirst ? "red first" : "blue first");
        FillFrame(0.0f, 0.0f, 0.0f, 1.0f);
        m_device->SetDefaultExpert();
        m_device->EnableCullFace(false);
        m_device->EnableBlending(true);
        // Red covers pixel columns 0 to 39 and blue 24 to 63. Column 32 therefore lies in the
        // overlap, and column 5 shows red alone.
        const auto drawRed = [&] {
            m_device->RenderColor(MakeColor(red[0], red[1], red[2], 1.0f), red[3], false);
            DrawQuad(-1.0f, -1.0f, 0.25f, 1.0f);
        };
        const auto drawBlue = [&] {
            m_device->RenderColor(MakeColor(blue[0], blue[1], blue[2], 0.5f), 1.5f, false);
            DrawQuad(-0.25f, -1.0f, 1.0f, 1.0f);
        };
        redFirst ? (drawRed(), drawBlue()) : (drawBlue(), drawRed());
        const Rgba& first = redFirst ? red : blue;
        const Rgba& second = redFirst ? blue : red;
        Rgba overlap;
        // The first quad is blended onto black and the second onto that result. For the red
        // channel, red first gives 0.5 and then 0.5 x 0.25 = 0.125; blue first gives 0 and then
        // 0.5. The two orders are far enough apart that a swapped order cannot pass.
        for (int c = 0; c < 3; ++c)
            overlap[c] = Blend(0, second[c], second[3], Blend(0, first[c], first[3], 0.0f));
        // Alpha is blended with the same factors as colour, starting from the background's 1. Red
        // first gives 0.5 x 0.5 + 1 x 0.5 = 0.75, and blue on top gives 0.5625 + 0.1875 = 0.75.
        overlap[3] = Blend(0, second[3], second[3], Blend(0, first[3], first[3], 1.0f));
        ExpectPixel(32, 32, overlap, "overlap");
        ExpectPixel(5, 32, {Blend(0, 1.0f, 0.5f, 0.0f), 0.0f, 0.0f, Blend(0, 0.5f, 0.5f, 1.0f)},
                    "red only");
        m_device->EnableBlending(false);
    }
}

TEST_F(GraphicsOGLStates, ExpertBlendEquationsMatchTheirFormulas) {
    const Rgba src{1.0f, 0.6f, 0.2f, 0.5f};
    const Rgba dst{0.25f, 0.5f, 0.75f, 1.0f};
    auto expert = std::make_shared<KRT_Expert>();
    // Showing back faces switches culling off, so the winding of the quad plays no part in this
    // test.
    expert->SetBackface(true);
    m_device->EnableBlending(true);
    // Values beyond the table leave the last equation in place.
    for (unsigned equation : {0u, 1u, 2u, 3u, 4u, 5u, 1u, 99u}) {
        SCOPED_TRACE("blend equation " + std::to_string(equation));
        FillFrame(dst[0], dst[1], dst[2], dst[3]);
        expert->SetBlendEquation(equation);
        m_device->RenderExpert(expert);
        m_device->RenderColor(MakeColor(src[0], src[1], src[2], src[3]), 1.0f, false);
        DrawFullQuad();
        const unsigned applied = equation > 5 ? 1u : equation;
        ExpectPixel(32, 32,
                    {Blend(applied, src[0], src[3], dst[0]), Blend(applied, src[1], src[3], dst[1]),
                     Blend(applied, src[2], src[3], dst[2]),
                     Blend(applied, src[3], src[3], dst[3])},
                    "blended");
    }
}

// --- lighting ---

// The fixed-function equation for one infinite light and a non-local viewer, evaluated here
// in double precision: emission + global ambient x ambient + light ambient x ambient
// + max(n.l, 0) x diffuses + max(n.h, 0)^shininess x speculars.
TEST_F(GraphicsOGLStates, LitQuadMatchesTheLightingEquation) {
    KRT_LightSturct light;
    light.m_iType = KRT_LightSturct::LIGHT_INFINITE;
    // The direction points from the surface towards the light and already has unit length (0.36 +
    // 0.64 = 1), so the sums below need no normalising.
    const double l[3] = {0.0, 0.6, 0.8};
    light.m_afDirection[0] = 0.0f;
    light.m_afDirection[1] = 0.6f;
    light.m_afDirection[2] = 0.8f;
    // With the fourth component 0, OpenGL takes the vector as a direction and applies no
    // attenuation by distance.
    light.m_afDirection[3] = 0.0f;
    const float lightAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    const float lightDiffuse[4] = {0.8f, 0.7f, 0.6f, 1.0f};
    const float lightSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::copy_n(lightAmbient, 4, light.m_afAmbient);
    std::copy_n(lightDiffuse, 4, light.m_afDiffuse);
    std::copy_n(lightSpecular, 4, light.m_afSpecular);

    auto material = std::make_shared<KRT_MaterialF>();
    const KRT_Vector3D ambient{0.2f, 0.3f, 0.4f}, diffuse{0.5f, 0.6f, 0.7f},
        specular{0.3f, 0.3f, 0.3f}, emission{0.05f, 0.0f, 0.1f};
    material->SetAmbient(ambient);
    material->SetDiffuse(diffuse);
    material->SetSpecular(specular);
    material->SetEmission(emission);
    material->SetShininess(0.25f);
    material->SetAlpha(0.8f);

    const double nDotL = l[2];
    // For a non-local viewer the half vector is l + (0, 0, 1), here (0, 0.6, 1.8) with length
    // sqrt(3.6). So n.h is about 0.949, and raised to the power 32 it is about 0.185.
    const double hLength = std::sqrt(l[0] * l[0] + l[1] * l[1] + (l[2] + 1.0) * (l[2] + 1.0));
    const double nDotH = (l[2] + 1.0) / hLength;
    // The material's shininess runs from 0 to 1 and is scaled to OpenGL's 0 to 128, so 0.25
    // becomes the exponent 32.
    const double specularFactor = std::pow(nDotH, 0.25 * 128.0);
    // Reading the three components through a pointer to x relies on x, y and z lying next to each
    // other as floats.
    const float* amb = &ambient.x;
    const float* dif = &diffuse.x;
    const float* spe = &specular.x;
    const float* emi = &emission.x;

    for (float alpha : {1.0f, 0.5f}) {
        SCOPED_TRACE("alpha " + std::to_string(alpha));
        FillFrame(0.0f, 0.0f, 0.0f, 0.0f);
        // Must come before SetLight, because OpenGL transforms the light's direction by the
        // model-view matrix current at that call.
        m_device->SetModelViewMatrix(KRT_Matrix(), false);
        EXPECT_EQ(m_device->SetLight(0, light), 1);
        m_device->EnableLight(0, true);
        // The material also turns lighting on, as the next check shows. Enabling a single light is
        // not enough for that.
        m_device->RenderMaterial(material, alpha);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        DrawFullQuad();
        Rgba expected;
        for (int c = 0; c < 3; ++c) {
            // The 0.2 is OpenGL's default global ambient light. For red the terms are 0.05 + 0.04
            // + 0.02 + 0.32 + 0.056, about 0.486.
            const double value = emi[c] + 0.2 * amb[c] + lightAmbient[c] * amb[c] +
                                 nDotL * lightDiffuse[c] * dif[c] +
                                 specularFactor * lightSpecular[c] * spe[c];
            expected[c] = static_cast<float>(std::min(value, 1.0));
        }
        // In fixed-function lighting the alpha comes from the diffuse material alone; the lights
        // do not change it. Blending is off, so it is stored as it is.
        expected[3] = 0.8f * alpha;
        ExpectPixel(32, 32, expected, "lit");
        // Turns off both lighting as a whole and the individual light, so the second round has to
        // enable them again.
        m_device->DisableAllLight();
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    }
}

TEST_F(GraphicsOGLStates, LightsTakeTheirTypeAndOnlyValuesOpenGLAccepts) {
    // OpenGL stores light positions in eye coordinates and returns them that way. With identity
    // the values read back equal the ones sent.
    m_device->SetModelViewMatrix(KRT_Matrix(), false);
    struct Case {
        int type;
        float cutOff, exponent;
        float expectedCutOff, expectedExponent;
    };
    // OpenGL accepts cut-offs from 0 to 90 or exactly 180, and exponents from 0 to 128. Spot
    // values are pulled to the nearest limit, so 120 becomes 90 and 200 becomes 128; 180 is kept
    // and a NaN exponent becomes 0. The other light types get 180, meaning no cone, whatever their
    // own cut-off says.
    const Case cases[] = {
        {KRT_LightSturct::LIGHT_SPOT, 45.0f, 10.0f, 45.0f, 10.0f},
        {KRT_LightSturct::LIGHT_SPOT, 120.0f, 200.0f, 90.0f, 128.0f},
        {KRT_LightSturct::LIGHT_SPOT, -10.0f, -1.0f, 0.0f, 0.0f},
        {KRT_LightSturct::LIGHT_SPOT, 180.0f, std::numeric_limits<float>::quiet_NaN(), 180.0f,
         0.0f},
        {KRT_LightSturct::LIGHT_LOCAL, 45.0f, 10.0f, 180.0f, 0.0f},
        {KRT_LightSturct::LIGHT_INFINITE, 45.0f, 10.0f, 180.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " cut-off " + std::to_string(c.cutOff));
        // Each case starts from exponent 0. For local and infinite lights the expected 0 therefore
        // also holds if SetLight does not touch the exponent.
        glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 0.0f);
        KRT_LightSturct light;
        light.m_iType = c.type;
        const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
        const float direction[4] = {0.0f, 0.0f, -1.0f, 0.0f};
        std::copy_n(position, 4, light.m_afPosition);
        std::copy_n(direction, 4, light.m_afDirection);
        light.m_fSpotCutOff = c.cutOff;
        light.m_fSpotExponent = c.exponent;
        EXPECT_EQ(m_device->SetLight(2, light), 1);
        // A value out of range would raise an error and leave the old setting, so this check tells
        // a refused value from a corrected one.
        ExpectNoGlError("SetLight");
        GLfloat value[4];
        glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, value);
        EXPECT_EQ(value[0], c.expectedCutOff);
        glGetLightfv(GL_LIGHT2, GL_SPOT_EXPONENT, value);
        EXPECT_EQ(value[0], c.expectedExponent);
        glGetLightfv(GL_LIGHT2, GL_POSITION, value);
        // OpenGL has one slot for both: an infinite light puts its direction there, with 0 as
        // fourth component, and the others their position, with 1.
        const float* expected = c.type == KRT_LightSturct::LIGHT_INFINITE ? direction : position;
        EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>(expected, expected + 4));
    }
    // Light ids come from scene files: beyond the eighth nothing happens.
    EXPECT_EQ(m_device->SetLight(8, KRT_LightSturct{}), 0);
    EXPECT_EQ(m_device->EnableLight(8, true), 0);
    EXPECT_EQ(m_device->EnableLight(-1, true), 0);
}

// --- colour and material ---

TEST_F(GraphicsOGLStates, ColourAndMaterialValuesAreScaledAndClamped) {
    struct Case {
        float colorAlpha, alpha, expectedAlpha;
    };
    // The two alphas are multiplied and the product is limited to 0..1: 0.8 x 0.5 = 0.4, 0.75 x 2
    // = 1.5 becomes 1, and 0.5 x -1 becomes 0. The extremes reach the limits only after
    // multiplication.
    for (const Case& c : {Case{0.8f, 0.5f, 0.4f}, Case{0.8f, 1.0f, 0.8f}, Case{0.75f, 2.0f, 1.0f},
                          Case{0.5f, -1.0f, 0.0f}}) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha));
        // From the second round on, lighting is still on from RenderMaterial below, so the check
        // that it is off shows that this call switches it.
        m_device->RenderColor(MakeColor(0.1f, 0.2f, 0.3f, c.colorAlpha), c.alpha, true);
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_FLOAT_EQ(current[2], 0.3f);
        EXPECT_FLOAT_EQ(current[3], c.expectedAlpha);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

        auto material = std::make_shared<KRT_MaterialF>();
        material->SetDiffuse({0.4f, 0.5f, 0.6f});
        material->SetAlpha(c.colorAlpha);
        m_device->RenderMaterial(material, c.alpha);
        GLfloat diffuse[4];
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
        EXPECT_FLOAT_EQ(diffuse[3], c.expectedAlpha);
        // Both faces must carry the material, since two-sided lighting uses the back one.
        glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[3], c.expectedAlpha);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    }
    // Shininess is multiplied by 128 and kept within 0..128, the range glMaterial accepts: 0.25
    // gives 32, 2.0 would give 256 and ends at 128, and -0.5 ends at 0.
    for (auto [shininess, expected] : {std::pair{0.25f, 32.0f}, std::pair{1.0f, 128.0f},
                                       std::pair{2.0f, 128.0f}, std::pair{-0.5f, 0.0f}}) {
        auto material = std::make_shared<KRT_MaterialF>();
        material->SetShininess(shininess);
        m_device->RenderMaterial(material, 1.0f);
        GLfloat value = -1.0f;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &value);
        EXPECT_EQ(value, expected) << "shininess " << shininess;
    }
    // The last material left lighting on; the check below expects this call to turn it off, so the
    // plain colour is what gets drawn.
    m_device->SetDefaultColorMaterial(0.5f, 0.5f, 0.5f, 3.0f);
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 0.5f);
    EXPECT_FLOAT_EQ(current[3], 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(GraphicsOGLStates, ColourOverwrittenByVertexColoursIsPutBackAtTheNextLightingSwitch) {
    auto material = std::make_shared<KRT_MaterialF>();
    material->SetDiffuse({0.4f, 0.5f, 0.6f});
    material->SetAlpha(0.5f);
    // The alpha in force is 0.5 x 0.5 = 0.25, and that product, not the material's own 0.5, has to
    // come back later.
    m_device->RenderMaterial(material, 0.5f);
    EXPECT_TRUE(m_device->IsColorRecordValid());

    // What colour material does while a vertex-coloured mesh is drawn.
    const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
    glColor4fv(red);
    // Marks the recorded values as no longer matching OpenGL but does not discard them, as they
    // are needed for putting the state back.
    m_device->InvalidateColorRecord();

    // The draw pass keeps the same material for the next container and only switches
    // lighting.
    m_device->EnableLighting(true);
    GLfloat diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4),
              (std::vector<float>{0.4f, 0.5f, 0.6f, 0.25f}));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(m_device->IsColorRecordValid());

    // A colour, likewise; lighting stays as the caller asks.
    const auto color = MakeColor(0.1f, 0.2f, 0.3f, 1.0f);
    m_device->RenderColor(color, 1.0f, false);
    glColor4fv(red);
    m_device->InvalidateColorRecord();
    m_device->EnableLighting(false);
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(std::vector<float>(current, current + 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // The record keeps the values as they were sent, not the object: what was in force
    // comes back even when the object has gone since.
    {
        // The block ends the life of this object before the colour has to be restored.
        auto gone = MakeColor(0.7f, 0.7f, 0.7f, 1.0f);
        m_device->RenderColor(gone, 1.0f, false);
    }
    glColor4fv(red);
    m_device->InvalidateColorRecord();
    m_device->EnableLighting(false);
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(std::vector<float>(current, current + 4),
              (std::vector<float>{0.7f, 0.7f, 0.7f, 1.0f}));

    // With nothing applied since the last context change, nothing is put back.
    m_device->GlobalReset();
    glColor4fv(red);
    m_device->InvalidateColorRecord();
    m_device->EnableLighting(false);
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 1.0f);
}

// --- render settings ---

struct ExpertCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores, and
    // no two cases may share one.
    const char* name;
    bool backface;
    unsigned mirror;
    bool twoSided;
    unsigned drawMode;
    bool zDraw;
    bool smooth;
    // expected
    bool cull;
    // Kept as a float because the state is read back with glGetFloatv.
    float twoSidedValue;
    GLenum frontFace, frontMode, backMode, shadeModel;
};

// Listed and reported by its values, not as raw bytes.
void PrintTo(const ExpertCase& c, std::ostream* os) {
    *os << c.name << " {backface " << c.backface << ", mirror " << c.mirror << ", two-sided "
        << c.twoSided << ", draw mode " << c.drawMode << ", z draw " << c.zDraw << ", smooth "
        << c.smooth << "}";
}

// Each case runs as a test of its own with a fresh context and device, so no setting carries over
// from one case to the next.
class GraphicsOGLExpert : public GraphicsOGLStates,
                          public ::testing::WithParamInterface<ExpertCase> {};

TEST_P(GraphicsOGLExpert, AppliesCullingFacesShadingDepthAndPolygonMode) {
    const ExpertCase& c = GetParam();
    auto expert = std::make_shared<KRT_Expert>();
    expert->SetBackface(c.backface);
    expert->SetMirrorType(c.mirror);
    expert->SetTwosidedLighting(c.twoSided);
    expert->SetDrawMode(c.drawMode);
    expert->SetZDraw(c.zDraw);
    expert->SetSmoothShaded(c.smooth);
    EXPECT_EQ(m_device->RenderExpert(expert), 1);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.cull ? GL_TRUE : GL_FALSE);
    // Two-sided lighting takes effect only when back faces are shown as well: the Default case
    // asks for it with back faces hidden and gets 0.
    EXPECT_EQ(Float(GL_LIGHT_MODEL_TWO_SIDE), c.twoSidedValue);
    EXPECT_EQ(Integer(GL_FRONT_FACE), static_cast<GLint>(c.frontFace));
    // OpenGL returns two values here, the mode for front faces and then the one for back faces.
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], static_cast<GLint>(c.frontMode));
    EXPECT_EQ(modes[1], static_cast<GLint>(c.backMode));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), c.zDraw ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), static_cast<GLint>(c.shadeModel));
}

// Culling is on only in cases with hidden back faces and no mirroring, and a nonzero mirror type
// turns the front face to clockwise. Draw mode 1 draws front faces as lines but back faces only if
// they are shown, otherwise those stay filled. Mode 2 fills like mode 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, GraphicsOGLExpert,
    ::testing::Values(ExpertCase{"Default", false, 0, true, 0, true, true, true, 0.0f, GL_CCW,
                                 GL_FILL, GL_FILL, GL_SMOOTH},
                      ExpertCase{"MirroredNoBackface", false, 1, false, 0, true, true, false, 0.0f,
                                 GL_CW, GL_FILL, GL_FILL, GL_SMOOTH},
                      ExpertCase{"BackfaceTwoSidedWire", true, 0, true, 1, true, true, false, 1.0f,
                                 GL_CCW, GL_LINE, GL_LINE, GL_SMOOTH},
                      ExpertCase{"FrontOnlyWire", false, 0, false, 1, false, false, true, 0.0f,
                                 GL_CCW, GL_LINE, GL_FILL, GL_FLAT},
                      ExpertCase{"MirroredBackfaceOneSided", true, 3, false, 2, false, true, false,
                                 0.0f, GL_CW, GL_FILL, GL_FILL, GL_SMOOTH}),
    [](const ::testing::TestParamInfo<ExpertCase>& info) { return info.param.name; });

TEST_F(GraphicsOGLStates, WireWidthStaysWithinWhatOpenGLDraws) {
    GLfloat range[2];
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    auto expert = std::make_shared<KRT_Expert>();
    // glLineWidth raises an error for zero and negative widths, so these and NaN become 1. Larger
    // widths are limited to the top of the range queried above, which depends on the driver; hence
    // the min for the expected 3.
    for (auto [width, expected] :
         {std::pair{3.0f, std::min(3.0f, range[1])}, std::pair{0.0f, 1.0f}, std::pair{-2.0f, 1.0f},
          std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f}, std::pair{1e9f, range[1]}}) {
        expert->SetWireFrameWidth(width);
        m_device->RenderExpert(expert);
        ExpectNoGlError("line width");
        EXPECT_EQ(Float(GL_LINE_WIDTH), expected) << "width " << width;
    }
    // The last width in the loop was the maximum, so reading 1 shows that the default settings
    // reset it.
    m_device->SetDefaultExpert();
    EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f);
}

TEST_F(GraphicsOGLStates, MaskPassKeepsCullingAndDepthWritesOff) {
    auto expert = std::make_shared<KRT_Expert>();
    // While the pass is open, the device has to hold back the culling and depth writes that render
    // settings would normally switch on. The same call to SetDefaultExpert is made inside and
    // after the pass to show the difference.
    m_device->BeginStencilRendering();
    m_device->SetDefaultExpert();
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    m_device->RenderExpert(expert);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    m_device->EndStencilRendering();
    m_device->SetDefaultExpert();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    // The default blending is the one of equation 0 in the table above: source alpha against one
    // minus source alpha, added.
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
}

TEST_F(GraphicsOGLStates, ConstantIndicesSelectFacesShadingAndBlendFactors) {
    // Clockwise comes first because counter-clockwise is OpenGL's initial state. In this order
    // both calls have to change something to pass.
    m_device->SetFrontFace(1);
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CW);
    m_device->SetFrontFace(0);
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
    m_device->SetShadeModel(4);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
    m_device->SetShadeModel(3);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    m_device->SetBlendFactor(11, 12);
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    // Destination colour times source plus zero, the same product that blend equation 2 describes.
    m_device->SetBlendFactor(9, 5);
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_DST_COLOR);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ZERO);
    // 0 is OpenGL's initial value, so 1 is set first to make the second call matter.
    m_device->SetTwoSideLightingValue(1.0f);
    m_device->SetTwoSideLightingValue(0.0f);
    EXPECT_EQ(Float(GL_LIGHT_MODEL_TWO_SIDE), 0.0f);
}

// --- matrices ---

TEST_F(GraphicsOGLStates, MatricesLoadAsStoredAndPopBack) {
    // The values are not symmetric across the diagonal, so a transposed load would be noticed. The
    // last four are the translation, which is where OpenGL's column order expects it.
    const KRT_Matrix m(1.0f, 2.0f, 3.0f, 0.0f, 4.0f, 5.0f, 6.0f, 0.0f, 7.0f, 8.0f, 9.5f, 0.0f,
                       10.0f, 11.0f, 12.0f, 1.0f);
    // Pointers to member functions let one loop run the same steps on all three matrix stacks,
    // whose functions share their signatures.
    struct Stack {
        int (KRT_GraphicsOGL::*set)(const KRT_Matrix&, bool);
        int (KRT_GraphicsOGL::*pop)();
        GLenum matrix, depth;
    };
    const Stack stacks[] = {
        {&KRT_GraphicsOGL::SetProjectionMatrix, &KRT_GraphicsOGL::PopProjectionMatrix,
         GL_PROJECTION_MATRIX, GL_PROJECTION_STACK_DEPTH},
        {&KRT_GraphicsOGL::SetModelViewMatrix, &KRT_GraphicsOGL::PopModelViewMatrix,
         GL_MODELVIEW_MATRIX, GL_MODELVIEW_STACK_DEPTH},
        {&KRT_GraphicsOGL::SetTextureMatrix, &KRT_GraphicsOGL::PopTextureMatrix, GL_TEXTURE_MATRIX,
         GL_TEXTURE_STACK_DEPTH},
    };
    const KRT_Matrix unit;
    const std::vector<float> identity(unit.data(), unit.data() + 16);
    const std::vector<float> expected(m.data(), m.data() + 16);
    for (const Stack& s : stacks) {
        GLfloat loaded[16];
        (m_device.get()->*s.set)(KRT_Matrix(), false);
        (m_device.get()->*s.set)(m, true);
        glGetFloatv(s.matrix, loaded);
        EXPECT_EQ(std::vector<float>(loaded, loaded + 16), expected);
        // The first call replaced the only entry and the second, with true, pushed before loading,
        // so the depth is 2. The pop must bring back the identity below it.
        EXPECT_EQ(Integer(s.depth), 2);
        EXPECT_EQ((m_device.get()->*s.pop)(), 1);
        glGetFloatv(s.matrix, loaded);
        EXPECT_EQ(std::vector<float>(loaded, loaded + 16), identity);
        EXPECT_EQ(Integer(s.depth), 1);
    }

    // The projection carries the camera's view as well; the model-view is left alone.
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetPosition({1.0f, 2.0f, 10.0f});
    camera->SetAspect(1.5f);
    m_device->SetModelViewMatrix(m, false);
    m_device->SetCamera(camera);
    GLfloat loaded[16];
    glGetFloatv(GL_PROJECTION_MATRIX, loaded);
    const KRT_Matrix& projectionView = camera->ProjectionViewMatrix();
    EXPECT_EQ(std::vector<float>(loaded, loaded + 16),
              std::vector<float>(projectionView.data(), projectionView.data() + 16));
    glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
    EXPECT_EQ(std::vector<float>(loaded, loaded + 16), expected);
    // SetCamera leaves the projection stack selected, so direct matrix calls made after it act on
    // that stack until the mode is changed.
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_PROJECTION);
}

// --- texture unit ---

TEST_F(GraphicsOGLStates, TextureSettingsReachTheBoundTextureAndTheUnit) {
    // Filter and wrap settings belong to the bound texture object, not to the unit, so a real
    // texture has to be bound before RenderTexture can be checked.
    GLuint name = 0;
    glGenTextures(1, &name);
    m_device->SetCurrentTexture(KRT_TextureName{name});
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));

    auto video = std::make_shared<KRT_Image>();
    // An image with a frame buffer name gets plain linear filtering even in mode 3, which
    // otherwise uses mipmaps. No frame buffer of that name is created here.
    video->SetFrameBufferName(5);
    struct FilterCase {
        int mode, mipmap;
        bool video;
        GLint min, mag;
    };
    // GL_NEAREST beforehand shows which cases leave the minification filter alone.
    for (const FilterCase& c : {FilterCase{1, 0, false, GL_NEAREST, GL_NEAREST},
                                FilterCase{3, 0, false, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
                                FilterCase{3, 1, false, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
                                FilterCase{3, 7, false, GL_NEAREST, GL_LINEAR},
                                FilterCase{3, 0, true, GL_LINEAR, GL_LINEAR},
                                FilterCase{2, 0, false, GL_LINEAR, GL_LINEAR}}) {
        SCOPED_TRACE("filter " + std::to_string(c.mode) + "/" + std::to_string(c.mipmap));
        // Both filters are reset for every case, since they stay with the texture and would
        // otherwise carry over. An unknown mipmap filter such as 7 changes only the magnification
        // filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        auto texture = std::make_shared<KRT_TextureF>();
        texture->SetFilterMode(c.mode);
        texture->SetMipmapFilter(c.mipmap);
        if (c.video)
            texture->SetImage(video);
        EXPECT_EQ(m_device->RenderTexture(texture), 1);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, c.min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(value, c.mag);
    }

    // Coordinate generation: object x and y divided by 100, turned by the rotation.
    struct GenCase {
        int mode;
        float rx, ry;
        std::vector<float> planeS, planeT;
    };
    // S is turned by the y angle and T by the x angle. With x = 30 and y = 60 degrees, the S plane
    // is (0.005, 0, 0.00866, 0) and the T plane (0, 0.00866, 0.005, 0). Two different angles show
    // if the axes were mixed up.
    for (const GenCase& c : {GenCase{1, 0.0f, 0.0f, {0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}},
                             GenCase{1,
                                     30.0f,
                                     60.0f,
                                     {std::cos(60.0f * 3.14159265f / 180.0f) / 100.0f, 0,
                                      std::sin(60.0f * 3.14159265f / 180.0f) / 100.0f, 0},
                                     {0, std::cos(30.0f * 3.14159265f / 180.0f) / 100.0f,
                                      std::sin(30.0f * 3.14159265f / 180.0f) / 100.0f, 0}}}) {
        auto texture = std::make_shared<KRT_TextureF>();
        texture->SetTexCoordGenMode(c.mode);
        texture->SetTextureMatrixRotation({c.rx, c.ry, 0.0f});
        m_device->SetModelViewMatrix(KRT_Matrix(), false);
        m_device->RenderTexture(texture);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
        GLint mode = 0;
        glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_OBJECT_LINEAR);
        GLfloat plane[4];
        glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(plane[i], c.planeS[i], 1e-7f) << "S " << i;
        glGetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(plane[i], c.planeT[i], 1e-7f) << "T " << i;
    }
    auto sphere = std::make_shared<KRT_TextureF>();
    sphere->SetTexCoordGenMode(2);
    m_device->RenderTexture(sphere);
    GLint mode = 0;
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    // A texture with default settings must switch generation off again, or it would inherit the
    // sphere map of the one before.
    m_device->RenderTexture(std::make_shared<KRT_TextureF>());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));

    // Wrapping: repeat, clamp, or left alone.
    for (auto [wrapMode, expected] : {std::pair{1, GL_CLAMP_TO_EDGE}, std::pair{0, GL_REPEAT},
                                      std::pair{5, GL_MIRRORED_REPEAT}}) {
        // Mirrored repeat is neither of the two modes the device is expected to set, so finding it
        // afterwards means the wrapping was not touched.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
        auto texture = std::make_shared<KRT_TextureF>();
        texture->SetWrapMode(wrapMode);
        m_device->RenderTexture(texture);
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, expected) << "wrap " << wrapMode;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(value, expected) << "wrap " << wrapMode;
    }
    // Unbound through the device before the deletion, so the device does not go on recording a
    // name that no longer exists.
    m_device->SetCurrentTexture(KRT_TextureName{0});
    glDeleteTextures(1, &name);
}

TEST_F(GraphicsOGLStates, TextureEnvironmentModes) {
    const auto env = [](GLenum name) {
        GLint value = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
        return value;
    };
    const auto envColor = [] {
        GLfloat color[4];
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
        return std::vector<float>(color, color + 4);
    };
    auto texture = std::make_shared<KRT_TextureF>();
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The environment colour is zero by default. White beforehand makes sure that the zeros
    // expected for mode 0 were really written.
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    texture->SetEnvMode(0);
    m_device->RenderTexture(texture);
    EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), GL_BLEND);
    EXPECT_EQ(envColor(), (std::vector<float>{0, 0, 0, 0}));
    // Mode 8 is not among the modes handled; it comes right after mode 3 and is expected to leave
    // GL_ADD to be read.
    for (auto [mode, expected] : {std::pair{1, GL_DECAL}, std::pair{2, GL_MODULATE},
                                  std::pair{3, GL_ADD}, std::pair{8, GL_ADD}}) {
        texture->SetEnvMode(mode);
        m_device->RenderTexture(texture);
        EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), expected) << "mode " << mode;
    }

    texture->SetEnvMode(4);
    m_device->RenderTexture(texture);
    EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), GL_COMBINE);
    // Signed addition computes previous + texture - 0.5 for the colour, so a mid-grey texel leaves
    // it as it is. Alpha is multiplied instead.
    EXPECT_EQ(env(GL_COMBINE_RGB), GL_ADD_SIGNED);
    EXPECT_EQ(env(GL_COMBINE_ALPHA), GL_MODULATE);
    EXPECT_EQ((std::vector<GLint>{env(GL_SOURCE0_RGB), env(GL_OPERAND0_RGB), env(GL_SOURCE1_RGB),
                                  env(GL_OPERAND1_RGB)}),
              (std::vector<GLint>{GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR}));
    EXPECT_EQ((std::vector<GLint>{env(GL_SOURCE0_ALPHA), env(GL_OPERAND0_ALPHA),
                                  env(GL_SOURCE1_ALPHA), env(GL_OPERAND1_ALPHA)}),
              (std::vector<GLint>{GL_PREVIOUS, GL_SRC_ALPHA, GL_TEXTURE, GL_SRC_ALPHA}));

    texture->SetEnvMode(5);
    texture->SetBlendValue(0.25f);
    m_device->RenderTexture(texture);
    EXPECT_EQ(env(GL_COMBINE_RGB), GL_INTERPOLATE);
    EXPECT_EQ(env(GL_COMBINE_ALPHA), GL_INTERPOLATE);
    // Interpolation weighs the first source by the constant and the second by one minus it, here
    // 0.25 and 0.75. The blend value fills all four components because colour reads the constant's
    // RGB and alpha reads its alpha.
    EXPECT_EQ(envColor(), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ((std::vector<GLint>{env(GL_SOURCE2_RGB), env(GL_OPERAND2_RGB), env(GL_SOURCE2_ALPHA),
                                  env(GL_OPERAND2_ALPHA)}),
              (std::vector<GLint>{GL_CONSTANT, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_ALPHA}));
}

} // namespace

} // namespace KRT_GraphicsOGLStates_gl_test
