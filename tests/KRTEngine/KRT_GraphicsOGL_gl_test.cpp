/*
 * Tests the OpenGL device against a real GL context: what activating a window sets up, clears and
 * writes to disk, and whether the device's state cache agrees with what GL itself reports. The
 * fixture tests drive the device through ActiveRenderWindow, then compare its answers with direct
 * GL queries, read-back pixels, or the text of the device capability file and the console log. An
 * activation must come before any GL call, because it makes a window's context current. The last
 * tests do without a window and cover the constant table, the calls that must abort, and a device
 * that never had a context.
 */
#include <algorithm>
#include <epoxy/gl.h>

#include "GLCacheCheck.h"
#include "KRTLogFile.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTGLContext.h"
#include "TempDir.h"
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GLReleaseQueue.h"
#include "render/KRT_GraphicsOGL.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_GraphicsOGL_gl_test {

namespace {

using quelm::test::ExpectCacheMatchesContext;
using quelm::test::GLGetInt;

// A file that can't be opened gives an empty string rather than an error, so callers must check
// that the text they expect is really there.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
size_t CountOccurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class GraphicsOGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_error.SetConsoleOutput(true);
        m_device.Init();
    }
    // The GL error check runs before Release, while a test's context may still be current, so that
    // an error left by any call in the test body fails that test. A test that never activated a
    // window skips it, since glGetError needs a context.
    void TearDown() override {
        if (KRTGLContext::IsAnyContextCurrent()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        m_device.Release();
    }

    std::filesystem::path DeviceCapPath() const { return m_cache.path() / "devicecap.xml"; }
    std::string ConsoleLog() const {
        // Flushed first so that lines still held by the logger are in the file when it is read.
        KRTLogFile::Flush();
        return ReadFile(m_cache.path() / "quelm_console.log");
    }

    // The colour buffer of the window as RGBA bytes.
    std::vector<uint8_t> Pixels(KRT_RenderWindow& window) {
        std::vector<uint8_t> rgba;
        KRTGLContext* context = m_device.GetWindowContext(window);
        EXPECT_NE(context, nullptr);
        // Without a context the result stays empty; callers have to check the size before indexing
        // into it.
        if (context) {
            EXPECT_TRUE(context->ReadPixels(0, 0, context->Width(), context->Height(), rgba));
        }
        return rgba;
    }

    // Members are built in this order and destroyed in reverse, so the cache directory exists
    // before the error, config and device objects and outlives them.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    KRTConfig m_config;
    KRT_GraphicsOGL m_device;
    KRT_RenderWindow m_window1{1, 11, 64, 48};
    KRT_RenderWindow m_window2{2, 12, 32, 16};
};

TEST_F(GraphicsOGLTest, FirstActivationSetsUpTheWindowAndWritesDeviceCap) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    ASSERT_TRUE(KRTGLContext::IsAnyContextCurrent());
    EXPECT_TRUE(m_window1.GetReady());
    EXPECT_TRUE(m_device.IsDeviceInitialized());

    const std::string xml = ReadFile(DeviceCapPath());
    const std::string open = "<TEXTURESIZE>";
    const size_t at = xml.find(open);
    ASSERT_NE(at, std::string::npos) << xml;
    // The engine keeps pictures at its own largest side, the driver's when that is smaller.
    const int side = std::min(GLGetInt(GL_MAX_TEXTURE_SIZE), KRT_DeviceCapData::kKeptPictureSide);
    // std::stoi stops at the first character that is not a digit, so the closing tag after the
    // number does no harm.
    EXPECT_EQ(std::stoi(xml.substr(at + open.size())), side);
    EXPECT_NE(xml.find("<AUDIO>0</AUDIO>"), std::string::npos) << "no media engine: no audio";
    EXPECT_EQ(KRTConfig::getSingleton().m_pDeviceCapData->m_iTextureSize, side);

    // The window's fixed states.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_EQ(GLGetInt(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(GLGetInt(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_EQ(GLGetInt(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(GLGetInt(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(m_device.GetGLCache().IsFlagSet(KRT_GLCache::BIT_CULL_FACE));
    EXPECT_TRUE(m_device.GetGLCache().IsFlagSet(KRT_GLCache::BIT_ALPHA_TEST));
    // The flag checks above read only the cache; this one compares it with the context, so a flag
    // set in the cache but not in GL would show up here.
    ExpectCacheMatchesContext(m_device.GetGLCache(), "after set-up");
    EXPECT_EQ(m_device.GetWindowContext(m_window1)->SwapInterval(), 1);
    // Turning vertical sync off afterwards leaves the swap interval of this already created
    // context at 1.
    m_device.SetVerticalSync(false);
    EXPECT_EQ(m_device.GetWindowContext(m_window1)->SwapInterval(), 1);
}

TEST_F(GraphicsOGLTest, EachWindowRewritesDeviceCapButTheLogLinesComeOnce) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    // Deleting the file first makes its later existence proof of a new write, not a leftover from
    // the first window.
    ASSERT_TRUE(std::filesystem::remove(DeviceCapPath()));
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window2), 1);
    EXPECT_TRUE(std::filesystem::exists(DeviceCapPath()));
    EXPECT_NE(m_device.GetWindowContext(m_window1), m_device.GetWindowContext(m_window2));

    // A ready window is not set up again.
    ASSERT_TRUE(std::filesystem::remove(DeviceCapPath()));
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window2, m_window1), 1);
    EXPECT_FALSE(std::filesystem::exists(DeviceCapPath()));

    const std::string log = ConsoleLog();
    const std::string size =
        "Maximum texture size " +
        std::to_string(std::min(GLGetInt(GL_MAX_TEXTURE_SIZE), KRT_DeviceCapData::kKeptPictureSide)) +
        ".";
    for (const std::string& line :
         {std::string("Mipmap is supported."), std::string("Additive rendering is supported."),
          std::string("Sphere mapping is supported."), std::string("Linear mapping is supported."),
          size, std::string("VideoMemory Size 256 MB.")}) {
        // Two windows were set up by now, so a line logged per window would be counted twice.
        EXPECT_EQ(CountOccurrences(log, line), 1u) << line << "\n" << log;
    }
}

// A window already flagged as inited takes the short path: it becomes ready, but the device stays
// uninitialised and no capability file is written.
TEST_F(GraphicsOGLTest, InitedWindowIsMarkedReadyWithoutSetUp) {
    m_window1.SetInited(true);
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    EXPECT_TRUE(m_window1.GetReady());
    EXPECT_FALSE(m_device.IsDeviceInitialized());
    EXPECT_FALSE(std::filesystem::exists(DeviceCapPath()));
}

TEST_F(GraphicsOGLTest, ActivationAndClearScreenClearTheWholeWindowWithAlphaZero) {
    m_window1.SetWindowColor(KRT_Vector3D(0.2f, 0.4f, 0.6f));
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    struct Case {
        const char* what;
        uint8_t r, g, b;
    };
    // Expected bytes are the colour times 255: 0.2, 0.4 and 0.6 give 51, 102 and 153. The order
    // matters, because the grey clear in the middle overwrites the window colour and the last
    // activation has to bring it back.
    for (const Case& c : {Case{"first activation", 51, 102, 153}, Case{"clear screen", 51, 51, 51},
                          Case{"later activation", 51, 102, 153}}) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "clear screen") {
            EXPECT_EQ(m_device.ClearScreen(KRT_Vector3D(0.2f, 0.2f, 0.2f)), 1);
        } else if (std::string(c.what) == "later activation") {
            // A small scissor rectangle left on must not limit the clear.
            m_device.GetGLCache().EnableScissorTest();
            glScissor(0, 0, 1, 1);
            ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
        }
        const std::vector<uint8_t> rgba = Pixels(m_window1);
        ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
        size_t wrong = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const int dr = rgba[i] - c.r, dg = rgba[i + 1] - c.g, db = rgba[i + 2] - c.b;
            // Colour channels may be off by one for rounding, but alpha must be exactly 0. Bad
            // pixels are counted so that a failure gives one number instead of up to 3072
            // messages.
            wrong += (std::abs(dr) > 1 || std::abs(dg) > 1 || std::abs(db) > 1 || rgba[i + 3] != 0);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        ExpectCacheMatchesContext(m_device.GetGLCache(), c.what);
    }
}

// Window switches as the render engine makes them (activation, then a global reset on a
// change of window), with state changes in between: the cache always describes the
// context that is current, including right after an activation.
TEST_F(GraphicsOGLTest, CacheFollowsTheCurrentWindowContext) {
    KRT_GLCache& cache = m_device.GetGLCache();
    KRT_RenderWindow* windows[] = {&m_window1, &m_window2};
    KRT_RenderWindow* last = nullptr;
    // A fixed seed gives the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(4132);
    for (int step = 0; step < 200 && !HasFailure(); ++step) {
        KRT_RenderWindow& next = *windows[random() % 2];
        // On the first step there is no previous window, so the next one is passed as both
        // arguments.
        ASSERT_EQ(m_device.ActiveRenderWindow(last ? *last : next, next), 1);
        ExpectCacheMatchesContext(cache, "after activation " + std::to_string(step));
        // Also true on the first step, when last is still null, so the first window gets its
        // global reset too.
        if (&next != last) {
            m_device.GlobalReset();
            last = &next;
        }
        for (int i = 0; i < 5; ++i) {
            switch (random() % 6) {
            case 0:
                random() % 2 ? cache.EnableCullFace() : cache.DisableCullFace();
                break;
            case 1:
                random() % 2 ? cache.EnableBlending() : cache.DisableBlending();
                break;
            case 2:
                // Indices 0 to 7 are the eight lights that fixed-function OpenGL guarantees.
                cache.EnableLight(random() % 8);
                break;
            case 3:
                cache.CACHEglFrontFace(random() % 2 ? GL_CW : GL_CCW);
                break;
            case 4:
                cache.CACHEglFrontBackPolygonMode(random() % 2 ? GL_LINE : GL_FILL);
                break;
            default:
                m_device.LocalReset();
                break;
            }
        }
        ExpectCacheMatchesContext(cache, "after changes " + std::to_string(step));
    }
}

TEST_F(GraphicsOGLTest, ReleasedWindowGetsAFreshContextThatTheCacheFollows) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    // Blending and line mode are moved away from GL's defaults before the release, so values
    // carried over from the old context would not match the new one.
    m_device.GetGLCache().EnableBlending();
    m_device.GetGLCache().CACHEglFrontPolygonMode(GL_LINE);
    EXPECT_EQ(m_device.ReleaseRenderWindow(m_window1), 1);
    EXPECT_EQ(m_device.GetWindowContext(m_window1), nullptr);
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    ASSERT_NE(m_device.GetWindowContext(m_window1), nullptr);
    ExpectCacheMatchesContext(m_device.GetGLCache(), "new context");
}

TEST_F(GraphicsOGLTest, LocalResetRestoresPerSceneDefaults) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    KRT_GLCache& cache = m_device.GetGLCache();
    cache.CACHEglDepthMask(GL_FALSE);
    cache.EnableStencilTest();
    cache.EnableScissorTest();
    cache.EnableClipPlane(3);
    cache.CACHEglFrontPolygonMode(GL_LINE);
    glStencilMask(0x0F);
    m_device.SetStencilWriteMask(0x0F);
    // Like the masks above, this is a value other than the expected default, so the 0 checked
    // below can only come from the reset.
    glClearStencil(7);

    EXPECT_EQ(m_device.LocalReset(), 1);
    EXPECT_EQ(GLGetInt(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(GLGetInt(GL_STENCIL_WRITEMASK), 255);
    EXPECT_EQ(GLGetInt(GL_STENCIL_CLEAR_VALUE), 0);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE3));
    ExpectCacheMatchesContext(cache, "after local reset");
}

TEST_F(GraphicsOGLTest, ReleaseDeletesTheDeviceTextures) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    // The names are saved before Release, because the getters return 0 afterwards.
    const GLuint font = m_device.GetFontTexture();
    const GLuint dummy = m_device.GetDummyTexture();
    EXPECT_EQ(m_device.Release(), 1);
    EXPECT_EQ(m_device.GetFontTexture(), 0u);
    EXPECT_EQ(m_device.GetDummyTexture(), 0u);
    // Zero is never a texture name, so glIsTexture would be false whatever Release did.
    if (font != 0) {
        EXPECT_FALSE(glIsTexture(font));
    }
    if (dummy != 0) {
        EXPECT_FALSE(glIsTexture(dummy));
    }
    EXPECT_EQ(m_device.Init(), 1); // TearDown releases again
}

TEST_F(GraphicsOGLTest, ActivationFreesNamesOfDestroyedResources) {
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; glIsTexture reports true once the name has been bound,
    // so without this bind the assertion below would fail.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(texture));
    // As an image destroyed off the render thread hands over its names.
    KRT_GLReleaseQueue::Instance().Push({{KRT_GLObjectKind::Texture, texture}});
    // Activating the window that is already current is enough to drain the queue and delete the
    // texture.
    ASSERT_EQ(m_device.ActiveRenderWindow(m_window1, m_window1), 1);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_TRUE(KRT_GLReleaseQueue::Instance().TakeAll().empty());
}

TEST(GraphicsOGLConstTest, RenderConstantsTranslateToOpenGL) {
    // The position in the table is the engine's constant, so GetGLConst(3) must return 0x1D01. A
    // new constant needs its entry at the same index, since a short list would be padded with
    // zeros.
    const GLenum expected[KRT_GraphicsOGL::GL_CONST_COUNT] = {
        0x0901, 0x0900, 0x0901, 0x1D01, 0x1D00, 0,      1,      0x0300,
        0x0301, 0x0306, 0x0307, 0x0302, 0x0303, 0x0304, 0x0305, 0x0308,
        0x0200, 0x0201, 0x0203, 0x0204, 0x0206, 0x0202, 0x0205, 0x0207,
    };
    for (int i = 0; i < KRT_GraphicsOGL::GL_CONST_COUNT; ++i) {
        EXPECT_EQ(KRT_GraphicsOGL::GetGLConst(i), expected[i]) << i;
    }
}

TEST(GraphicsOGLDeathTest, UnsupportedCallsAndBadIndicesAreProgrammingErrors) {
    // The table has 24 entries, so 23 is the last valid index and 24 the first bad one.
    EXPECT_DEATH(KRT_GraphicsOGL::GetGLConst(24), "index < GL_CONST_COUNT");
    EXPECT_DEATH(KRT_GraphicsOGL::GetGLConst(-1), "index >= 0");
    // Each death statement runs in a child process, so this device survives them all and is still
    // alive when the second one is constructed below.
    KRT_GraphicsOGL device;
    EXPECT_DEATH(device.SetViewMatrix(KRT_Matrix::IDENTITY, true), "SetViewMatrix");
    EXPECT_DEATH(device.SetWorldMatrix(KRT_Matrix::IDENTITY), "SetWorldMatrix");
    // The device owns the one GL state cache.
    EXPECT_DEATH(KRT_GraphicsOGL second, "s_lpSingleton");
}

TEST(GraphicsOGLWithoutWindow, ReleaseWithoutAnyContextIsHarmless) {
    KRT_GraphicsOGL device;
    EXPECT_EQ(device.Init(), 1);
    EXPECT_EQ(device.Release(), 1);
    // With nothing pushed, the pop reports 0 instead of aborting.
    EXPECT_EQ(device.PopViewMatrix(), 0);
    EXPECT_EQ(device.RenderDebug(KRT_TimeEntry{{L"draw", 0.5f}}), 0);
    // The three results are checked as one sum, which is 3 when each call returns 1.
    EXPECT_EQ(device.BeginScene() + device.EndScene() + device.Present(nullptr), 3);
}

} // namespace

} // namespace KRT_GraphicsOGL_gl_test
