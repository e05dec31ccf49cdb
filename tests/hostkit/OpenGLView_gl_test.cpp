// The OpenGL view on Mesa: what it draws reads back as pixels, its surface follows the frame,
// the bundle's antialiasing picks a multisampled surface, and views share their objects
// through the root context, not through each other.
#include <epoxy/gl.h>

#include "OpenGLView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace OpenGLView_gl_test {

namespace {

using hostkit::OpenGLPixelFormat;
using hostkit::OpenGLView;

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// A pixel of a bottom-up read-back, addressed from the top-left corner as the view counts.
Pixel At(const std::vector<uint8_t>& rgba, int width, int height, int x, int yFromTop) {
    const size_t i = (static_cast<size_t>(height - 1 - yFromTop) * width + x) * 4;
    return Pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::unique_ptr<OpenGLView> MakeView(int width, int height, const OpenGLPixelFormat& format) {
    auto view = std::make_unique<OpenGLView>();
    std::string error;
    EXPECT_TRUE(view->initWithFrame(width, height, format, &error)) << error;
    return view;
}

// Two colours split by a scissored rectangle in the view's top-left quarter.
void DrawQuarter(int width, int height) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height / 2, width / 2, height / 2); // GL counts rows from the bottom
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

TEST(OpenGLViewGL, WhatTheViewDrawsReadsBackAndTheSurfaceFollowsTheFrame) {
    auto view = MakeView(32, 24, OpenGLPixelFormat::Plain());
    ASSERT_TRUE(view->makeCurrentContext());
    EXPECT_TRUE(view->isFlipped());
    DrawQuarter(32, 24);
    ASSERT_TRUE(view->flushBuffer());
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(view->readPixels(0, 0, 32, 24, rgba));
    ASSERT_EQ(rgba.size(), 32u * 24u * 4u);
    EXPECT_EQ(At(rgba, 32, 24, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 32, 24, 15, 11), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 32, 24, 16, 11), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(At(rgba, 32, 24, 15, 12), (Pixel{0, 0, 255, 255}));
    EXPECT_FALSE(view->readPixels(0, 0, 33, 24, rgba));

    view->setFrameSize(48, 16); // reshape updates the context
    EXPECT_EQ(view->frameWidth(), 48);
    ASSERT_TRUE(view->makeCurrentContext());
    DrawQuarter(48, 16);
    ASSERT_TRUE(view->readPixels(0, 0, 48, 16, rgba));
    EXPECT_EQ(At(rgba, 48, 16, 23, 7), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 48, 16, 47, 15), (Pixel{0, 0, 255, 255}));

    // An empty frame (a tag without width and height) still has a surface to draw on.
    view->setFrameSize(0, 0);
    EXPECT_EQ(view->frameWidth(), 0);
    ASSERT_TRUE(view->makeCurrentContext());
    ASSERT_TRUE(view->readPixels(0, 0, 1, 1, rgba));
}

// The colours of a white triangle over black, one diagonal edge crossing the view.
std::set<int> EdgeShades(OpenGLView& view, int side) {
    EXPECT_TRUE(view.makeCurrentContext());
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 0.9f);
    glEnd();
    view.flushBuffer();
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(view.readPixels(0, 0, side, side, rgba));
    std::set<int> shades;
    for (size_t i = 0; i < rgba.size(); i += 4)
        shades.insert(rgba[i]);
    return shades;
}

TEST(OpenGLViewGL, AntialiasingAboveZeroGivesAMultisampledSurface) {
    OpenGLPixelFormat format;
    std::string error;
    ASSERT_TRUE(hostkit::ChoosePixelFormat(4, &format, &error)) << error;
    ASSERT_TRUE(format.IsMultisampled()) << "Mesa lists GL_ARB_multisample";
    auto smooth = MakeView(32, 32, format);
    EXPECT_GE(smooth->samples(), 2);
    // Edge pixels partly covered get shades between black and white.
    EXPECT_GT(EdgeShades(*smooth, 32).size(), 2u);

    for (const int sampleCount : {0, -1}) {
        ASSERT_TRUE(hostkit::ChoosePixelFormat(sampleCount, &format, &error)) << error;
        EXPECT_FALSE(format.IsMultisampled()) << sampleCount;
        auto plain = MakeView(32, 32, format);
        EXPECT_EQ(plain->samples(), 0);
        EXPECT_EQ(EdgeShades(*plain, 32), (std::set<int>{0, 255}));
    }
}

TEST(OpenGLViewGL, TwoViewsShareObjectsThroughTheRootContext) {
    auto first = MakeView(8, 8, OpenGLPixelFormat::Plain());
    auto second = MakeView(8, 8, OpenGLPixelFormat::Plain());
    ASSERT_TRUE(first->makeCurrentContext());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glFinish();

    // The first view goes: its texture lives on in the shared objects.
    first.reset();
    ASSERT_TRUE(second->makeCurrentContext());
    ASSERT_TRUE(glIsTexture(texture));
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(second->readPixels(0, 0, 8, 8, rgba));
    EXPECT_EQ(At(rgba, 8, 8, 4, 4), (Pixel{0, 255, 0, 255}));

    // A view made after the first is gone shares the same objects.
    auto third = MakeView(8, 8, OpenGLPixelFormat::Plain());
    ASSERT_TRUE(third->makeCurrentContext());
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
}

} // namespace

} // namespace OpenGLView_gl_test
