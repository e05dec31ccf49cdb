// The render-window context layer on Mesa's surfaceless EGL platform: sharing, switching,
// read-back, surface format and extension queries, with Mesa's own answers as the oracle.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "HeapInUse.h"
#include "KRTGLContext.h"
#include "KRTGLDisplay.h"
#include "KRTGLExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace KRTGLContext_gl_test {

namespace {

// A failed creation is recorded as a test failure but still returns null, so callers assert on the
// pointer before using it. The new window is not made current here; a test does that itself before
// drawing.
std::unique_ptr<KRTGLContext> MakeWindow(int32_t width = 32, int32_t height = 32,
                                         int32_t samples = 0) {
    std::string error;
    auto context = KRTGLContext::Create({width, height, samples}, &error);
    EXPECT_NE(context, nullptr) << error;
    return context;
}

// Acts on whichever context is current in the calling thread. An enabled scissor test confines the
// clear to its box, which several tests use on purpose.
void ClearTo(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Coordinates count from the lower left. A refused read yields four zeros, whose alpha of 0
// matches none of the opaque colours the tests expect, so the caller's comparison fails as well.
std::array<uint8_t, 4> PixelAt(KRTGLContext& context, int32_t x, int32_t y) {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
    if (rgba.size() != 4)
        return {};
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Every test leaves the thread without a context, whatever it made current, and fails on a
// pending GL error first.
class KRTGLContextTest : public testing::Test {
protected:
    void TearDown() override {
        // glGetError has a meaning only with a current context, so the check is conditional and
        // comes before the release.
        if (KRTGLContext::IsAnyContextCurrent()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        KRTGLContext::ReleaseCurrent();
    }
};

TEST_F(KRTGLContextTest, ObjectsMadeInOneWindowAreVisibleInAnother) {
    auto first = MakeWindow();
    auto second = MakeWindow();
    ASSERT_TRUE(first && second);

    ASSERT_TRUE(first->MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {200, 100, 50, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // A change made in one context is sure to be seen in another only once its commands have
    // completed and the object is bound there again. Hence the finish here and the new bind after
    // the switch.
    glFinish();

    ASSERT_TRUE(second->MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glBindTexture(GL_TEXTURE_2D, texture);
    uint8_t readBack[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, readBack);
    EXPECT_EQ(std::vector<uint8_t>(readBack, readBack + 4), std::vector<uint8_t>(texel, texel + 4));

    // Sharing goes through the root, so the object outlives the window that made it.
    first.reset();
    // Destroying a window that is not current must leave the current one alone.
    EXPECT_TRUE(second->IsCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    // The texture is deleted through the second window, since the one that made it is already
    // gone.
    glDeleteTextures(1, &texture);
}

TEST_F(KRTGLContextTest, SwitchingKeepsEachWindowsPixelsAndCurrentState) {
    auto red = MakeWindow();
    auto blue = MakeWindow();
    ASSERT_TRUE(red && blue);
    // Creating a window does not make it current.
    EXPECT_FALSE(red->IsCurrent());

    ASSERT_TRUE(red->MakeCurrent());
    EXPECT_TRUE(red->IsCurrent());
    EXPECT_FALSE(blue->IsCurrent());
    EXPECT_TRUE(KRTGLContext::IsAnyContextCurrent());
    ClearTo(1, 0, 0, 1);

    ASSERT_TRUE(blue->MakeCurrent());
    EXPECT_FALSE(red->IsCurrent());
    EXPECT_TRUE(blue->IsCurrent());
    ClearTo(0, 0, 1, 1);

    // Both windows are read only after both have been cleared. If they shared a colour buffer, the
    // blue clear would have overwritten the red one and this read would give blue.
    ASSERT_TRUE(red->MakeCurrent());
    EXPECT_EQ(PixelAt(*red, 5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    ASSERT_TRUE(blue->MakeCurrent());
    EXPECT_EQ(PixelAt(*blue, 5, 5), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    EXPECT_TRUE(KRTGLContext::ReleaseCurrent());
    EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent());
    EXPECT_FALSE(blue->IsCurrent());
}

TEST_F(KRTGLContextTest, DestroyingTheCurrentContextLeavesNoneCurrent) {
    auto window = MakeWindow();
    ASSERT_TRUE(window && window->MakeCurrent());
    window.reset();
    EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent());
}

TEST_F(KRTGLContextTest, ReadPixelsGivesTheClearedColourBottomRowFirst) {
    auto window = MakeWindow(8, 4);
    ASSERT_TRUE(window && window->MakeCurrent());
    ClearTo(0.2f, 0.4f, 0.6f, 1.0f);
    // Only the bottom row turns white: OpenGL's origin is the lower left.
    glEnable(GL_SCISSOR_TEST);
    // glClear honours the scissor box, so this second clear reaches row 0 alone and leaves rows 1
    // to 3 in the first colour.
    glScissor(0, 0, 8, 1);
    ClearTo(1, 1, 1, 1);
    glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> rgba;
    ASSERT_TRUE(window->ReadPixels(0, 0, 8, 4, rgba));
    ASSERT_EQ(rgba.size(), 8u * 4u * 4u);
    for (size_t row = 0; row < 4; ++row) {
        for (size_t column = 0; column < 8; ++column) {
            // Rows are packed tightly, four bytes a pixel: row 1, column 2 starts at byte (8 + 2)
            // * 4 = 40. Row 0 of the result is the bottom row. The other rows hold 0.2, 0.4 and
            // 0.6 of 255, which is 51, 102 and 153.
            const uint8_t* p = &rgba[(row * 8 + column) * 4];
            const std::array<uint8_t, 4> expected = row == 0
                                                        ? std::array<uint8_t, 4>{255, 255, 255, 255}
                                                        : std::array<uint8_t, 4>{51, 102, 153, 255};
            EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), expected)
                << "row " << row << " column " << column;
        }
    }
}

TEST_F(KRTGLContextTest, AFrameReadsBackOpaqueWhateverAlphaTheBufferHolds) {
    for (const int32_t samples : {0, 4}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        auto window = MakeWindow(4, 2, samples);
        ASSERT_TRUE(window && window->MakeCurrent());
        // An alpha of 0.25 is stored as 64, from 63.75 rounded. ReadPixels must return that 64,
        // while ReadFrame must return 255 with the same colours.
        ClearTo(0.2f, 0.4f, 0.6f, 0.25f);
        std::vector<uint8_t> buffer, frame;
        ASSERT_TRUE(window->ReadPixels(0, 0, 4, 2, buffer));
        ASSERT_TRUE(window->ReadFrame(0, 0, 4, 2, frame));
        ASSERT_EQ(frame.size(), buffer.size());
        for (size_t i = 0; i < frame.size(); i += 4) {
            EXPECT_EQ(buffer[i + 3], 64) << "the buffer keeps its alpha";
            EXPECT_EQ((std::array<uint8_t, 4>{frame[i], frame[i + 1], frame[i + 2], frame[i + 3]}),
                      (std::array<uint8_t, 4>{51, 102, 153, 255}));
        }
        // The same refusals as ReadPixels.
        EXPECT_FALSE(window->ReadFrame(0, 0, 5, 2, frame));
        // The vector still held the eight pixels of the successful read, so being empty shows that
        // a refusal clears it.
        EXPECT_TRUE(frame.empty());
        KRTGLContext::ReleaseCurrent();
    }
}

// A window shows its last presented picture while the next frame is drawn beside it, until
// that frame is presented too; the colour buffer drawn into is what ReadPixels reads.
TEST_F(KRTGLContextTest, ThePresentedPictureStaysWhileTheNextFrameIsDrawn) {
    // Reads pixel (2, 1) of the picture the window shows. That pixel lies outside the one-pixel
    // scissor box set further down, so a copy clipped by the scissor test would miss it.
    const auto frameAt = [](KRTGLContext& window) {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(window.ReadFrame(2, 1, 1, 1, rgba));
        return rgba.size() == 4 ? std::array<uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}
                                : std::array<uint8_t, 4>{};
    };
    constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255},
        kBlue{0, 0, 255, 255};
    for (const int32_t samples : {0, 4}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        auto window = MakeWindow(4, 2, samples);
        // BeginFrame also makes the window's context current, so no MakeCurrent is needed before
        // drawing.
        ASSERT_TRUE(window && window->BeginFrame());
        ClearTo(1, 0, 0, 1);
        EXPECT_EQ(frameAt(*window), kRed) << "before the first presentation: what is drawn";
        ASSERT_TRUE(window->Present());
        EXPECT_EQ(window->PresentCount(), 1u);
        // A single-sampled window's next frame draws into its other surface; a multisampled
        // one draws into its other colour buffer, its context current on its one surface.
        void* const presented = window->Surface();
        ASSERT_TRUE(window->BeginFrame());
        // The surface must differ from the presented one exactly when the window is
        // single-sampled: true for 0 samples, false for 4.
        EXPECT_EQ(window->Surface() != presented, samples == 0);

        struct Step {
            const char* what;
            bool present;
            std::array<uint8_t, 4> drawn;
            std::array<uint8_t, 4> shown;
        };
        // Each step goes on from the state the last one left. Red has been presented at the start,
        // so green drawn without presenting still shows red. Blue is then drawn and presented, and
        // shows blue. A step that does not present must show the picture of the latest step that
        // did.
        const Step steps[] = {
            {"a frame not presented", false, kGreen, kRed},
            {"the same frame drawn again and presented", true, kBlue, kBlue},
            {"a frame drawn over the one before last", true, kGreen, kGreen},
            {"a frame not presented after it", false, kRed, kGreen},
            {"then one presented", true, kBlue, kBlue},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            ASSERT_TRUE(window->BeginFrame());
            ClearTo(step.drawn[0] / 255.0f, step.drawn[1] / 255.0f, step.drawn[2] / 255.0f, 1);
            if (step.present) {
                ASSERT_TRUE(window->Present());
            }
            // The scissor test is switched on after the clear, which it would otherwise confine to
            // one pixel, and before the reads, which must neither be clipped by it nor leave it
            // changed.
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 1, 1);
            EXPECT_EQ(frameAt(*window), step.shown);
            // ReadPixels follows the buffer drawn into, so it gives the drawn colour whether or
            // not the step presented. In the first step it reads green while the shown picture is
            // still red.
            EXPECT_EQ(PixelAt(*window, 3, 1), step.drawn);
            // Reading the picture leaves drawing where it was.
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
            glDisable(GL_SCISSOR_TEST);
            // The shown picture may lie in another surface or buffer than the one drawn into. Both
            // EGL bindings must be back on the window's current surface afterwards, or the next
            // drawing would land in the wrong place.
            EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), window->Surface());
            EXPECT_EQ(eglGetCurrentSurface(EGL_READ), window->Surface());
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }

        // A resize drops the picture of the old size: the new surface is read until a
        // presentation.
        ASSERT_TRUE(window->Resize(6, 3));
        ASSERT_TRUE(window->BeginFrame());
        ClearTo(1, 0, 0, 1);
        // Nothing of the new size has been presented yet, so the frame read is the one being
        // drawn.
        EXPECT_EQ(frameAt(*window), kRed);
        ASSERT_TRUE(window->Present());
        ASSERT_TRUE(window->BeginFrame());
        ClearTo(0, 1, 0, 1);
        // Now there is a presented picture of the new size, so red stays visible while green is
        // drawn beside it.
        EXPECT_EQ(frameAt(*window), kRed);
        KRTGLContext::ReleaseCurrent();
    }
}

// What keeping a window's picture costs over its surface: a single-sampled window's second
// surface (colour and depth-stencil, about 9 bytes a pixel as the heap shows it), and for a
// multisampled one a second multisampled colour buffer (about 17 with 4 samples), never a
// second multisampled surface (about 41 with 4 samples).
TEST_F(KRTGLContextTest, KeepingThePictureCostsNoSecondMultisampledSurface) {
    constexpr int32_t kSide = 512;
    constexpr double kPixels = double{kSide} * kSide;
    // The lambda returns void because a failed ASSERT leaves the function with a plain return. It
    // ends the lambda alone, not the test. The closing glFinish makes the driver complete its work
    // before the heap is measured.
    const auto frames = [](KRTGLContext& window, int count) {
        for (int frame = 0; frame < count; ++frame) {
            ASSERT_TRUE(window.BeginFrame());
            ClearTo(frame % 2, 0, 1, 1);
            ASSERT_TRUE(window.Present());
        }
        glFinish();
    };
    for (const int32_t samples : {0, 4}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        // The driver's first use of each kind of buffer and copy.
        auto first = MakeWindow(kSide, kSide, samples);
        ASSERT_TRUE(first);
        // Three frames go through each of the buffers the window alternates between, so what the
        // driver sets up once is already on the heap before the measurement.
        frames(*first, 3);
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(first->ReadFrame(0, 0, 1, 1, rgba));

        auto window = MakeWindow(kSide, kSide, samples);
        ASSERT_TRUE(window && window->MakeCurrent());
        // The window's own surface is drawn into before the baseline is taken, so its memory is
        // not counted. What the four frames then add is the cost of keeping a picture.
        ClearTo(0, 0, 1, 1);
        glFinish();
        const size_t before = quelm::test::HeapInUse();
        frames(*window, 4);
        // Both sizes become double before the subtraction, because an unsigned difference would
        // wrap to a huge number if the heap had shrunk.
        const double perPixel = (double(quelm::test::HeapInUse()) - double(before)) / kPixels;
        // For 512 by 512 pixels this allows 5 MiB. The bound lies above the 9 and 17 bytes
        // expected and well below the 41 of a second multisampled surface.
        EXPECT_LT(perPixel, 20.0) << "bytes a pixel";
        KRTGLContext::ReleaseCurrent();
    }
}

TEST_F(KRTGLContextTest, ReadPixelsRefusesRectanglesOutsideTheSurface) {
    auto window = MakeWindow(8, 4);
    ASSERT_TRUE(window);
    // Filled beforehand, so that the check for an empty vector proves the refusal cleared it.
    std::vector<uint8_t> rgba{1, 2, 3};
    EXPECT_FALSE(window->ReadPixels(0, 0, 1, 1, rgba)) << "not current";
    EXPECT_TRUE(rgba.empty());

    ASSERT_TRUE(window->MakeCurrent());
    struct Rect {
        int32_t x, y, width, height;
    };
    // The surface is 8 by 4. A start at column 7 with a width of 2 ends at 9, one past the edge.
    // The INT32_MAX entries catch a bounds check that adds in 32 bits: start plus size would
    // overflow and could come out as a small or negative end that seems to fit.
    const Rect refused[] = {{-1, 0, 1, 1},
                            {0, -1, 1, 1},
                            {0, 0, 0, 1},
                            {0, 0, 1, 0},
                            {0, 0, -4, 1},
                            {0, 0, 9, 1},
                            {0, 0, 1, 5},
                            {7, 0, 2, 1},
                            {0, 3, 1, 2},
                            {INT32_MAX, 0, 2, 1},
                            {0, INT32_MAX, 1, INT32_MAX}};
    for (const Rect& r : refused) {
        EXPECT_FALSE(window->ReadPixels(r.x, r.y, r.width, r.height, rgba))
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_TRUE(rgba.empty());
    }
    // The top right pixel is the last valid one, so the bounds are not too strict either.
    EXPECT_TRUE(window->ReadPixels(7, 3, 1, 1, rgba));
}

TEST_F(KRTGLContextTest, ReadPixelsIgnoresAndRestoresTheCallersPackState) {
    auto window = MakeWindow(4, 4);
    ASSERT_TRUE(window && window->MakeCurrent());
    ClearTo(0, 1, 0, 1);

    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    // While a pack buffer is bound, glReadPixels takes its pointer as an offset into that buffer.
    // ReadPixels has to unbind it for its own read, or the pixels would not reach the vector.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, 256, nullptr, GL_STREAM_READ);
    // Values that would each disturb a tight read: padded rows, a row length other than the width,
    // and a start shifted by one pixel.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 1);

    std::vector<uint8_t> rgba;
    // Three green pixels must arrive as exactly twelve bytes, without a gap or a shift.
    ASSERT_TRUE(window->ReadPixels(0, 0, 3, 1, rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));

    GLint value = 0;
    // The binding and the three settings are read from the context itself, to see that ReadPixels
    // put back what it found.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(buffer));
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 7);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &value);
    EXPECT_EQ(value, 1);

    // Back to the defaults of OpenGL, so the state does not reach into later reads.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

TEST_F(KRTGLContextTest, SurfaceIsRgba8WithDepth24AndStencil8) {
    auto window = MakeWindow();
    ASSERT_TRUE(window && window->MakeCurrent());
    EXPECT_EQ(window->DepthBits(), 24);
    EXPECT_EQ(window->StencilBits(), 8);
    const std::pair<GLenum, GLint> bits[] = {{GL_RED_BITS, 8},    {GL_GREEN_BITS, 8},
                                             {GL_BLUE_BITS, 8},   {GL_ALPHA_BITS, 8},
                                             {GL_DEPTH_BITS, 24}, {GL_STENCIL_BITS, 8}};
    for (const auto& [name, expected] : bits) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        EXPECT_EQ(value, expected) << std::hex << name;
    }

    // The compatibility profile keeps the fixed-function pipeline the renderer draws with.
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // The mask holds a bit for each profile, so the core bit alone is tested. The two matrix calls
    // after it exist only outside the core profile and would raise a GL error there.
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

TEST_F(KRTGLContextTest, MultisamplingWhenAskedWithTheCountReported) {
    struct Case {
        int32_t asked;
        bool multisampled;
    };
    // Asking for more than the driver has falls back to the most it has, and says so.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{64, true}}) {
        auto window = MakeWindow(16, 16, c.asked);
        ASSERT_TRUE(window && window->MakeCurrent());
        GLint sampleBuffers = -1, samples = -1;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_EQ(sampleBuffers, c.multisampled ? 1 : 0) << "asked " << c.asked;
        // The count the window reports must be the one GL gives for the surface, which may differ
        // from the count asked for.
        EXPECT_EQ(samples, window->Samples()) << "asked " << c.asked;
        if (c.asked > 0 && c.asked <= samples) {
            EXPECT_GE(window->Samples(), c.asked);
        }
        EXPECT_EQ(window->StencilBits(), 8);

        // A multisampled surface still reads back resolved pixels.
        ClearTo(1, 0, 1, 1);
        EXPECT_EQ(PixelAt(*window, 15, 15), (std::array<uint8_t, 4>{255, 0, 255, 255}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A white triangle over black whose long edge crosses the surface diagonally: a
// multisampled surface reads back the edge in shades between the two, a single-sampled one
// in black and white only. The scissor test and a bound draw framebuffer stay as they were.
TEST_F(KRTGLContextTest, AMultisampledSurfaceReadsBackResolved) {
    for (const int32_t samples : {4, 0}) {
        auto window = MakeWindow(32, 32, samples);
        ASSERT_TRUE(window && window->MakeCurrent());
        // The scissor test must be off here, or the black clear would not cover the whole surface.
        glDisable(GL_SCISSOR_TEST);
        ClearTo(0, 0, 0, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(1.0f, -1.0f);
        // The long edge falls from 0.9 at the left to the lower right corner, so it climbs 30.4 of
        // the 32 rows and cuts through pixels all along its length.
        glVertex2f(-1.0f, 0.9f);
        glEnd();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        // Noted before the read, so that the check afterwards compares with whatever was bound,
        // not with an assumed 0.
        GLint drawnInto = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawnInto);
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(window->ReadPixels(0, 0, 32, 32, rgba));
        // The picture is grey, so the red byte of each pixel is enough. A pixel with two of its
        // four samples covered resolves to about 128, which gives a third shade beside 0 and 255.
        // With one sample a pixel is either covered or not.
        std::set<int> shades;
        for (size_t i = 0; i < rgba.size(); i += 4)
            shades.insert(rgba[i]);
        if (samples > 0)
            EXPECT_GT(shades.size(), 2u);
        else
            EXPECT_EQ(shades, (std::set<int>{0, 255}));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        GLint drawFramebuffer = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        EXPECT_EQ(drawFramebuffer, drawnInto);
        glDisable(GL_SCISSOR_TEST);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(KRTGLContextTest, FailedCreationIsAnErrorResult) {
    // Zero and negative sides, a height one past 16384, a side of INT32_MAX and a negative sample
    // count. Each must give null and an error text, not a crash or a smaller surface.
    const KRTGLSurfaceFormat refused[] = {{0, 16, 0},     {16, 0, 0},        {-5, 16, 0},
                                          {16, 16385, 0}, {INT32_MAX, 1, 0}, {16, 16, -1}};
    for (const KRTGLSurfaceFormat& format : refused) {
        std::string error;
        EXPECT_EQ(KRTGLContext::Create(format, &error), nullptr)
            << format.width << "x" << format.height << " samples " << format.samples;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(KRTGLContext::Create({0, 0, 0}), nullptr) << "no error text wanted";
}

TEST_F(KRTGLContextTest, ADriverThatCannotStartIsAnErrorResult) {
    // A fresh process, so that no display of this one is already up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the changed environment variable and the failed driver
    // do not reach the other tests. The exit code is 0 only if the window is refused, an error
    // text is given and a direct Acquire fails too.
    EXPECT_EXIT(
        {
            setenv("GALLIUM_DRIVER", "no-such-driver", 1);
            std::string error;
            auto window = KRTGLContext::Create({16, 16, 0}, &error);
            const bool refused = !window && !error.empty() && !KRTGLDisplay::Acquire();
            // _Exit: Mesa leaks inside a driver it has already unloaded again, which the leak
            // check at a normal exit would blame on us.
            std::_Exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(KRTGLContextTest, ResizeKeepsTheContextAndItsObjects) {
    auto window = MakeWindow(8, 8);
    ASSERT_TRUE(window && window->MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // The binding is state of the context and not of the surface. Finding it again after the
    // resize shows that the context itself was kept and not replaced by a new one sharing its
    // objects.
    glBindTexture(GL_TEXTURE_2D, texture);

    ASSERT_TRUE(window->Resize(40, 20));
    EXPECT_TRUE(window->IsCurrent());
    EXPECT_EQ(window->Width(), 40);
    EXPECT_EQ(window->Height(), 20);
    EXPECT_TRUE(glIsTexture(texture));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));

    // GL sets the viewport when a context is first made current and does not follow a later change
    // of the surface, so the caller sets it after a resize.
    glViewport(0, 0, 40, 20);
    ClearTo(0, 0, 0, 1);
    // Pixel (39, 19) lies outside the old 8 by 8 surface, so reading it shows that the new one is
    // in use. The refused width of 41 shows that the bounds moved along with it.
    EXPECT_EQ(PixelAt(*window, 39, 19), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(window->ReadPixels(0, 0, 41, 20, rgba));

    std::string error;
    // A refused resize must leave the window as it was, with its old size and still current.
    EXPECT_FALSE(window->Resize(0, 20, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(window->Width(), 40);
    EXPECT_TRUE(window->IsCurrent());
    glDeleteTextures(1, &texture);

    // A context that is not current only changes its surface.
    ASSERT_TRUE(KRTGLContext::ReleaseCurrent());
    ASSERT_TRUE(window->Resize(4, 4));
    EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent());
    ASSERT_TRUE(window->MakeCurrent());
    ClearTo(1, 1, 0, 1);
    // The corner of the 4 by 4 surface reads back, so the size changed while the context was not
    // current takes effect at the next MakeCurrent.
    EXPECT_EQ(PixelAt(*window, 3, 3), (std::array<uint8_t, 4>{255, 255, 0, 255}));
}

TEST_F(KRTGLContextTest, SurfaceLimitsAgreeWithTheDeviceAndKeepTheCurrentContext) {
    auto window = MakeWindow(8, 8);
    ASSERT_TRUE(window && window->MakeCurrent());
    GLint viewport[2] = {0, 0};
    // The device's own limits are read through the test's window before the query, and serve as
    // upper bounds for its answer.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint renderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);

    KRTGLSurfaceLimits limits;
    std::string error;
    ASSERT_TRUE(KRTGLContext::QuerySurfaceLimits(limits, &error)) << error;
    EXPECT_TRUE(window->IsCurrent()) << "the caller's context is current again";
    EXPECT_GE(limits.maxWidth, 1);
    // The width may not exceed 16384, the viewport limit or the renderbuffer limit, whichever is
    // least. The height is held to the same rule.
    EXPECT_LE(limits.maxWidth, std::min({16384, viewport[0], renderbuffer}));
    EXPECT_LE(limits.maxHeight, std::min({16384, viewport[1], renderbuffer}));
    EXPECT_GE(limits.maxPixels, 1);
    EXPECT_LE(limits.maxPixels, int64_t{limits.maxWidth} * limits.maxHeight);

    // A wide strip at the limit is a surface the device makes.
    auto strip = KRTGLContext::Create({limits.maxWidth, 1, 0}, &error);
    EXPECT_NE(strip, nullptr) << error;

    ASSERT_TRUE(KRTGLContext::ReleaseCurrent());
    // Asked again with no context current: the query must work without one and must not leave one
    // behind.
    ASSERT_TRUE(KRTGLContext::QuerySurfaceLimits(limits, &error)) << error;
    EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent()) << "nothing was current, nothing is";
}

TEST_F(KRTGLContextTest, FlushNeedsTheContextAndSwapIntervalChangesNothing) {
    auto window = MakeWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->Flush());
    ASSERT_TRUE(window->MakeCurrent());
    EXPECT_TRUE(window->Flush());

    // The interval starts at 1. Setting it changes the number reported, while the context stays
    // current.
    EXPECT_EQ(window->SwapInterval(), 1);
    EXPECT_TRUE(window->SetSwapInterval(0));
    EXPECT_EQ(window->SwapInterval(), 0);
    EXPECT_TRUE(window->IsCurrent());
}

TEST_F(KRTGLContextTest, ExtensionListsMatchWholeTokensOnly) {
    struct Case {
        const char* name;
        const char* list;
        bool found;
    };
    // A hit counts only if it is bounded by spaces or the ends of the list. In the third case the
    // first hit is the start of GL_ARB_texture_float, so the search has to go on to the whole
    // token behind it. An empty name, or one containing a space, is not a token and is not found
    // even where the text occurs in the list.
    const Case cases[] = {
        {"GL_ARB_texture", "GL_ARB_texture_float GL_EXT_abgr", false},
        {"GL_ARB_texture_float", "GL_ARB_texture", false},
        {"GL_ARB_texture", "GL_EXT_abgr GL_ARB_texture_float GL_ARB_texture", true},
        {"GL_ARB_texture", "GL_ARB_texture GL_EXT_abgr", true},
        {"GL_ARB_texture", "GL_EXT_abgr GL_ARB_texture GL_EXT_bgra", true},
        {"GL_ARB_texture", "GL_ARB_texture", true},
        {"GL_ARB_texture", "GL_EXT_abgr  GL_ARB_texture ", true},
        {"texture", "GL_ARB_texture", false},
        {"GL_EXT_abgr", "", false},
        {"", "GL_EXT_abgr", false},
        {"", "GL_EXT_abgr ", false},
        {"GL_EXT_abgr GL_EXT_bgra", "GL_EXT_abgr GL_EXT_bgra", false},
        {"GL_EXT_abgr ", "GL_EXT_abgr", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRTGLExtensions::IsInList(c.name, c.list), c.found)
            << '"' << c.name << "\" in \"" << c.list << '"';
}

TEST_F(KRTGLContextTest, ExtensionsAreAskedOfTheCurrentContext) {
    EXPECT_FALSE(KRTGLExtensions::IsSupported("GL_ARB_multitexture")) << "no context current";

    auto window = MakeWindow();
    ASSERT_TRUE(window && window->MakeCurrent());
    // The expected answers come from asking GL for each extension by index, which needs no
    // splitting of a string and so cannot share a mistake with a token search.
    std::set<std::string> mesa;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        mesa.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))));
    // With an empty set the first loop below would check nothing and still pass.
    ASSERT_FALSE(mesa.empty());

    for (const std::string& name : mesa)
        EXPECT_TRUE(KRTGLExtensions::IsSupported(name)) << name;
    // Names the device asks about, and prefixes of real extensions that are not extensions.
    for (const char* name :
         {"GL_ARB_pixel_buffer_object", "GL_EXT_texture_compression_s3tc",
          "GL_ARB_texture_compression", "GL_ARB_texture", "GL_ARB_texture_compression_", "GL_EXT",
          "GL_ARB_vertex_buffer_object GL_ARB_multitexture", ""})
        EXPECT_EQ(KRTGLExtensions::IsSupported(name), mesa.count(name) == 1) << name;
}

TEST_F(KRTGLContextTest, TheRootContextServesWhenNoWindowIsLeft) {
    std::string error;
    // Held for the whole test, so the display and its root context outlast the window made below.
    auto display = KRTGLDisplay::Acquire(&error);
    ASSERT_NE(display, nullptr) << error;
    EXPECT_EQ(KRTGLDisplay::Acquire(), display) << "one display per process";

    GLuint texture = 0;
    {
        // The window lives only in this block. Its end destroys the window while it is current,
        // which leaves the thread without a context but keeps the shared texture.
        auto window = MakeWindow();
        ASSERT_TRUE(window && window->MakeCurrent());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent());
    ASSERT_TRUE(display->MakeRootCurrent());
    EXPECT_TRUE(KRTGLContext::IsAnyContextCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
    // Deleting frees the name at once here: the window that had the texture bound is gone, and the
    // root context has not bound it.
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(KRTGLDisplay::ReleaseCurrent());
}

TEST_F(KRTGLContextTest, DisplayComesBackAfterTheLastUserWent) {
    // The window is the one thing in this test that uses the display, and it goes at the end of
    // each round. The next round therefore has to bring up a display that draws and reads
    // correctly again.
    for (int round = 0; round < 3; ++round) {
        auto window = MakeWindow(4, 4);
        ASSERT_TRUE(window && window->MakeCurrent());
        ClearTo(0, 1, 1, 1);
        EXPECT_EQ(PixelAt(*window, 0, 0), (std::array<uint8_t, 4>{0, 255, 255, 255}));
    }
}

TEST_F(KRTGLContextTest, MultisampledWindowsThatComeAndGoLeaveNothingBehind) {
    // As a page's views do: each window made, made current and drawn, and destroyed; some
    // while another window stays, some as the last one of the process. The driver kept about
    // a megabyte of every multisampled one.
    auto comeAndGo = [](int count) {
        for (int i = 0; i < count; ++i) {
            auto window = MakeWindow(64, 64, 4);
            ASSERT_TRUE(window && window->MakeCurrent());
            ClearTo(0, 0, 1, 1);
            glFinish();
        }
    };
    for (const bool another : {true, false}) {
        // In the second pass this is null, so each window of the loop is the only one this test
        // holds.
        std::unique_ptr<KRTGLContext> stays = another ? MakeWindow(16, 16, 4) : nullptr;
        comeAndGo(5); // the driver's first use of each kind
        const size_t before = quelm::test::HeapInUse();
        // If each window left about a megabyte behind, thirty would add some 30 MiB, far above the
        // bound of 6. The rest of that allowance is for ordinary movement of the heap.
        comeAndGo(30);
        const double grown = (static_cast<double>(quelm::test::HeapInUse()) - before) / (1 << 20);
        EXPECT_LT(grown, 6.0) << "MiB after 30 windows, another one staying: " << another;
        EXPECT_FALSE(KRTGLContext::IsAnyContextCurrent());
    }
}

TEST_F(KRTGLContextTest, MakingAndDestroyingAWindowLeavesTheCurrentContextAsItWas) {
    auto current = MakeWindow(8, 8, 4);
    ASSERT_TRUE(current && current->MakeCurrent());
    ClearTo(1, 0, 0, 1);
    // Making, resizing and destroying the other window may each need a context of their own for a
    // moment. The caller's context must be current again after each step, so it is checked three
    // times.
    for (const int samples : {0, 4}) {
        auto other = MakeWindow(8, 8, samples);
        EXPECT_TRUE(current->IsCurrent()) << "made with " << samples << " samples";
        ASSERT_TRUE(other && other->Resize(16, 16));
        EXPECT_TRUE(current->IsCurrent()) << "resized";
        other.reset();
        EXPECT_TRUE(current->IsCurrent()) << "destroyed";
    }
    // The red clear was made before the other windows came and went, so its pixels must have
    // survived as well as the binding.
    EXPECT_EQ(PixelAt(*current, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(KRTGLContextTest, WindowsOnSeveralThreadsAtOnce) {
    auto shared = MakeWindow(4, 4);
    ASSERT_TRUE(shared && shared->MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture); // a name becomes an object when first bound
    // The texture must be complete before other threads look for it through their own contexts.
    glFinish();

    constexpr int kThreads = 4;
    // Each thread writes its own element and the test reads them after the joins, so no lock is
    // needed.
    std::array<std::string, kThreads> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop counter and the texture name are copied, since the counter changes while the
        // threads run. The array is taken by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&failures, texture, t] {
            std::string failure;
            if (KRTGLContext::IsAnyContextCurrent())
                failure = "a fresh thread has a current context";
            // The window is destroyed at the end of each round, also of one that failed, so the
            // thread should end with no current context.
            for (int round = 0; round < 3 && failure.empty(); ++round) {
                std::string error;
                auto window = KRTGLContext::Create({8, 8, 0}, &error);
                std::vector<uint8_t> rgba;
                if (!window)
                    failure = "create: " + error;
                else if (!window->MakeCurrent())
                    failure = "make current";
                else if (!glIsTexture(texture))
                    failure = "shared texture not visible";
                else {
                    // Each thread clears to its own shade of red, 0, 51, 102 or 153, so pixels
                    // from another thread's surface would show as a wrong value.
                    ClearTo(static_cast<float>(t * 51) / 255.0f, 0, 0, 1);
                    // rgba[0] is looked at only after a successful read, since a refused one
                    // leaves the vector empty.
                    if (!window->ReadPixels(7, 7, 1, 1, rgba) || rgba[0] != t * 51)
                        failure = "read-back";
                    else if (glGetError() != GL_NO_ERROR)
                        failure = "GL error";
                }
            }
            if (failure.empty() && KRTGLContext::IsAnyContextCurrent())
                failure = "context left current";
            failures[static_cast<size_t>(t)] = failure;
        });
    }
    // The joins must come before the array is read, and before it and the threads go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    EXPECT_TRUE(shared->IsCurrent()) << "other threads do not touch this thread's context";
    // This thread's context is still current here, as the check above confirms, and the deletion
    // needs it.
    glDeleteTextures(1, &texture);
}

} // namespace

} // namespace KRTGLContext_gl_test
