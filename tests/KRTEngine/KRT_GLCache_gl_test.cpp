/*
 * Compares a cache of OpenGL state with real contexts, counting the calls that get through to
 * OpenGL and reading the state back. The cache keeps a record of what it last set and drops
 * requests that match it. Resetting changes the record without touching OpenGL, and flushing
 * writes the record out, so the order at a context switch is reset, make current, flush. The tests
 * run fixed steps, then random ones, and end with the limits on indices and on the number of live
 * instances.
 */
#include <epoxy/gl.h>

#include "GLCacheCheck.h"
#include "GlCallRecorder.h"
#include "KRTGLContext.h"
#include "render/KRT_GLCache.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace KRT_GLCache_gl_test {

namespace {

using quelm::test::GlCallRecorder;

using quelm::test::ExpectCacheMatchesContext;
using GetIntFn = GLint (*)(GLenum);
constexpr GetIntFn GetInt = quelm::test::GLGetInt;

class GLCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& context : m_contexts) {
            std::string error;
            context = KRTGLContext::Create(KRTGLSurfaceFormat{}, &error);
            ASSERT_NE(context, nullptr) << error;
        }
        // Tests start in context 0; the random test relies on this when it tracks which one is
        // current.
        ASSERT_TRUE(m_contexts[0]->MakeCurrent());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override {
        // glGetError needs a current context, so the check is skipped when a test ends without
        // one.
        if (KRTGLContext::IsAnyContextCurrent()) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }

    std::array<std::unique_ptr<KRTGLContext>, 2> m_contexts;
};

TEST_F(GLCacheTest, ConstructingCallsNothingAndFlushWritesTheDefaults) {
    GlCallRecorder recorder;
    // These three states are moved away from what the flush writes, so a flush that skipped them
    // would show up as a mismatch.
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Drops the setup calls above from the count, so the zero below speaks for the constructor
    // alone.
    recorder.Clear();

    KRT_GLCache cache;
    EXPECT_EQ(recorder.Count(), 0u);
    cache.FlushCache();
    // 8 scalar writes and 28 switches, blending included.
    EXPECT_EQ(recorder.Count(), 8u + 28u);
    ExpectCacheMatchesContext(cache, "after flush");
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // OpenGL itself starts with two-sided lighting off, so the 1 has to come from the flush.
    EXPECT_EQ(GetInt(GL_LIGHT_MODEL_TWO_SIDE), 1);
}

TEST_F(GLCacheTest, CallsOpenGLOnlyOnChange) {
    KRT_GLCache cache;
    // Brings record and context into agreement before the recorder starts, so that a step's calls
    // come from that step alone.
    cache.FlushCache();
    GlCallRecorder recorder;
    using Calls = std::vector<std::string>;
    // One action and the exact calls it may cause; the name labels failures and also picks out the
    // last step for its own check.
    struct Step {
        const char* what;
        void (*run)(KRT_GLCache&);
        Calls expected;
    };
    // The steps share one cache and depend on their order. Switching all lights off yields a
    // single glDisable(0x4007) because light 7, enabled just before, is the only one on.
    const Step steps[] = {
        {"enable blending", [](KRT_GLCache& c) { c.EnableBlending(); }, {"glEnable(0x0BE2)"}},
        {"enable blending again", [](KRT_GLCache& c) { c.EnableBlending(); }, {}},
        {"disable blending", [](KRT_GLCache& c) { c.DisableBlending(); }, {"glDisable(0x0BE2)"}},
        {"enable vertex array",
         [](KRT_GLCache& c) { c.EnableVertexArray(); },
         {"glEnableClientState(0x8074)"}},
        {"light 7", [](KRT_GLCache& c) { c.EnableLight(7); }, {"glEnable(0x4007)"}},
        {"all lights off", [](KRT_GLCache& c) { c.DisableAllLight(); }, {"glDisable(0x4007)"}},
        {"clip plane 5", [](KRT_GLCache& c) { c.EnableClipPlane(5); }, {"glEnable(0x3005)"}},
        {"depth test twice",
         [](KRT_GLCache& c) {
             // Both calls are expected to arrive: unlike blending, enabling the depth test is not
             // filtered against the record.
             c.EnableDepthTest();
             c.EnableDepthTest();
         },
         {"glEnable(0x0B71)", "glEnable(0x0B71)"}},
        {"front line then front-and-back fill",
         [](KRT_GLCache& c) {
             // Front line and front-and-back fill each change something; the repeated fill matches
             // the record and is dropped, leaving two calls out of three.
             c.CACHEglFrontPolygonMode(GL_LINE);
             c.CACHEglFrontBackPolygonMode(GL_FILL);
             c.CACHEglFrontBackPolygonMode(GL_FILL);
         },
         {"glPolygonMode(0x0404,0x1B01)", "glPolygonMode(0x0408,0x1B02)"}},
        // The front-and-back call above also set the front to fill in OpenGL.
        {"front line again",
         [](KRT_GLCache& c) { c.CACHEglFrontPolygonMode(GL_LINE); },
         {"glPolygonMode(0x0404,0x1B01)"}},
        {"light model two side 0 twice",
         [](KRT_GLCache& c) {
             // The flush left this parameter at 1, so the first 0 is a change and the second is
             // not.
             c.CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
             c.CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
         },
         {"glLightModelf(0x0B52,0x0000)"}},
        {"alternating light-model parameters",
         [](KRT_GLCache& c) {
             // The cache remembers one parameter with its value, not a value per parameter. The
             // record holds two-side 0 from the step before, so local-viewer 0 replaces it, and
             // two-side 0 is then sent again although OpenGL already has it.
             c.CACHEglLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0.0f);
             c.CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
         },
         {"glLightModelf(0x0B51,0x0000)", "glLightModelf(0x0B52,0x0000)"}},
        {"same scalars",
         [](KRT_GLCache& c) {
             // These are the values the first flush left in the record, so none of the four calls
             // goes through.
             c.CACHEglFrontFace(GL_CCW);
             c.CACHEglShadeModel(GL_SMOOTH);
             c.CACHEglMatrixMode(GL_MODELVIEW);
             c.CACHEglDepthMask(GL_TRUE);
         },
         {}},
        {"bind 0 after reset",
         [](KRT_GLCache& c) {
             // After a reset the bound texture counts as unknown and the flush does not bind one.
             // The first bind of 0 must therefore reach OpenGL, and the second must not.
             c.ResetCache();
             c.FlushCache();
             c.BindTexture(0);
             c.BindTexture(0);
         },
         {}},
    };
    for (const Step& step : steps) {
        recorder.Clear();
        step.run(cache);
        Calls calls = recorder.Calls();
        if (std::string(step.what) == "bind 0 after reset") {
            // Only the bind matters here: the reset and the flush write many states.
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "glBindTexture(0x0DE1,0x0000)");
            // The call before the last must not be a bind, which proves that two requests gave one
            // call. Here rfind with position 0 returns 0 just when the text starts with the
            // prefix.
            EXPECT_NE(calls.end()[-2].rfind("glBindTexture", 0), 0u);
        } else {
            EXPECT_EQ(calls, step.expected) << step.what;
        }
        ExpectCacheMatchesContext(cache, step.what);
    }
}

TEST_F(GLCacheTest, ResetForgetsBlendingAndFlushSwitchesItOff) {
    KRT_GLCache cache;
    cache.FlushCache();
    cache.EnableBlending();
    GlCallRecorder recorder;
    // The reset puts blending back to off in the record but leaves it on in the context, so the
    // disable that follows looks redundant and is dropped.
    cache.ResetCache();
    EXPECT_TRUE(recorder.Calls().empty());
    cache.DisableBlending();
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_TRUE(glIsEnabled(GL_BLEND)); // the record and the context differ until the flush
    // The flush writes the switch whatever the record says, which is what brings the two back
    // together.
    cache.FlushCache();
    ExpectCacheMatchesContext(cache, "after flush");
    recorder.Clear();
    // The record now says off, so enabling is a change again and gives exactly one call.
    cache.EnableBlending();
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"glEnable(0x0BE2)"});
}

// Random operations with context switches (ResetCache, make the other current,
// FlushCache): after every step the cache equals the current context, and a step reaches
// OpenGL exactly when it changes a record.
TEST_F(GLCacheTest, RandomSequencesKeepCacheAndContextsEqual) {
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(3, textures); // shared: the same names exist in both contexts

    KRT_GLCache cache;
    cache.FlushCache();
    GlCallRecorder recorder;
    // The fixed seed and the plain modulo in pick replay the same sequence on every run, so a
    // failing step number can be reproduced.
    std::mt19937 random(20261212);
    auto pick = [&](unsigned int n) { return static_cast<unsigned int>(random() % n); };
    const GLenum faces[] = {GL_CW, GL_CCW};
    const GLenum shades[] = {GL_FLAT, GL_SMOOTH};
    const GLenum matrixModes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
    const GLenum polygonModes[] = {GL_FILL, GL_LINE, GL_POINT};
    const GLenum lightParameters[] = {GL_LIGHT_MODEL_TWO_SIDE, GL_LIGHT_MODEL_LOCAL_VIEWER};
    using Toggle = void (KRT_GLCache::*)();
    // Pairs of enable and disable, chosen by operations 0 and 1. The depth test is left out
    // because its repeated calls do reach OpenGL, which would break the rule of one call per
    // changed flag.
    const std::pair<Toggle, Toggle> toggles[] = {
        {&KRT_GLCache::EnableLighting, &KRT_GLCache::DisableLighting},
        {&KRT_GLCache::EnableColorArray, &KRT_GLCache::DisableColorArray},
        {&KRT_GLCache::EnableVertexArray, &KRT_GLCache::DisableVertexArray},
        {&KRT_GLCache::EnableColorMaterial, &KRT_GLCache::DisableColorMaterial},
        {&KRT_GLCache::EnableTextureCoordArray, &KRT_GLCache::DisableTextureCoordArray},
        {&KRT_GLCache::EnableNormalArray, &KRT_GLCache::DisableNormalArray},
        {&KRT_GLCache::EnableTexture2d, &KRT_GLCache::DisableTexture2d},
        {&KRT_GLCache::EnableTextureGenS, &KRT_GLCache::DisableTextureGenS},
        {&KRT_GLCache::EnableTextureGenT, &KRT_GLCache::DisableTextureGenT},
        {&KRT_GLCache::EnableCullFace, &KRT_GLCache::DisableCullFace},
        {&KRT_GLCache::EnableScissorTest, &KRT_GLCache::DisableScissorTest},
        {&KRT_GLCache::EnableAlphaTest, &KRT_GLCache::DisableAlphaTest},
        {&KRT_GLCache::EnableStencilTest, &KRT_GLCache::DisableStencilTest},
        {&KRT_GLCache::EnableBlending, &KRT_GLCache::DisableBlending},
    };

    unsigned int current = 0;
    // Stops at the first failure, since later steps build on the state that went wrong.
    for (int step = 0; step < 3000 && !HasFailure(); ++step) {
        // Values 0 to 12 have their own cases; 13 falls to the default and switches context.
        const unsigned int op = pick(14);
        // Switches are judged by comparing the flags before and after the call. The scalar cases
        // below have to work out their expectation before the call, because afterwards the getter
        // already returns the new value.
        const uint32_t flagsBefore = cache.GetEnableFlags();
        size_t expectedCalls = 0;
        recorder.Clear();
        switch (op) {
        case 0:
        case 1: {
            const auto& toggle = toggles[pick(std::size(toggles))];
            (cache.*(op == 0 ? toggle.first : toggle.second))();
            expectedCalls = cache.GetEnableFlags() != flagsBefore ? 1 : 0;
            break;
        }
        case 2: {
            const unsigned int i = pick(KRT_GLCache::MAX_LIGHT);
            // The index stays below the limit, as a larger one would trip the assertion tested
            // further down.
            pick(2) ? cache.EnableLight(i) : cache.DisableLight(i);
            expectedCalls = cache.GetEnableFlags() != flagsBefore ? 1 : 0;
            break;
        }
        case 3: {
            const unsigned int i = pick(KRT_GLCache::MAX_CLIP_PLANE);
            pick(2) ? cache.EnableClipPlane(i) : cache.DisableClipPlane(i);
            expectedCalls = cache.GetEnableFlags() != flagsBefore ? 1 : 0;
            break;
        }
        case 4: {
            const GLenum mode = faces[pick(2)];
            expectedCalls = mode != cache.GetFrontFace();
            cache.CACHEglFrontFace(mode);
            break;
        }
        case 5: {
            const GLenum mode = shades[pick(2)];
            expectedCalls = mode != cache.GetShadeModel();
            cache.CACHEglShadeModel(mode);
            break;
        }
        case 6: {
            const GLenum mode = matrixModes[pick(3)];
            expectedCalls = mode != cache.GetMatrixMode();
            cache.CACHEglMatrixMode(mode);
            break;
        }
        case 7: {
            const GLenum mode = polygonModes[pick(3)];
            // The front mode alone decides here; the front-and-back record plays no part.
            expectedCalls = mode != cache.GetFrontPolygonMode();
            cache.CACHEglFrontPolygonMode(mode);
            break;
        }
        case 8: {
            const GLenum mode = polygonModes[pick(3)];
            // Both records count. After front-and-back fill and then front line, the
            // front-and-back record still says fill, yet another fill must go through to restore
            // the front.
            expectedCalls =
                mode != cache.GetFrontPolygonMode() || mode != cache.GetFrontBackPolygonMode();
            cache.CACHEglFrontBackPolygonMode(mode);
            break;
        }
        case 9: {
            const GLenum parameter = lightParameters[pick(2)];
            const GLfloat value = static_cast<GLfloat>(pick(2));
            // A change of either half of the remembered pair is enough to cause a call.
            expectedCalls =
                parameter != cache.GetLightModelParameter() || value != cache.GetLightModelValue();
            cache.CACHEglLightModelf(parameter, value);
            break;
        }
        case 10: {
            const GLboolean flag = pick(2) ? GL_TRUE : GL_FALSE;
            expectedCalls = flag != cache.GetDepthMask();
            cache.CACHEglDepthMask(flag);
            break;
        }
        case 11: {
            // Picks 0 a quarter of the time and one of the three textures otherwise, so the four
            // names come up about equally often and repeated binds do occur.
            const GLuint name = pick(4) == 0 ? 0 : textures[pick(3)];
            expectedCalls = name != cache.GetBoundTexture();
            cache.BindTexture(name);
            break;
        }
        case 12:
            pick(2) ? cache.DisableAllLight() : cache.DisableAllClipPlane();
            // One call is expected per flag that was on. With lights 2 and 5 lit, switching all
            // lights off changes two bits and so needs two calls; with none lit it needs none.
            expectedCalls =
                static_cast<size_t>(std::popcount(flagsBefore ^ cache.GetEnableFlags()));
            break;
        default:
            // Window change.
            cache.ResetCache();
            current = 1 - current;
            ASSERT_TRUE(m_contexts[current]->MakeCurrent());
            cache.FlushCache();
            ExpectCacheMatchesContext(cache, "after switch at step " + std::to_string(step));
            // Skips the call count below, because a flush writes many states and does not follow
            // the one-call rule.
            continue;
        }
        EXPECT_EQ(recorder.Count(), expectedCalls) << "step " << step << " op " << op;
        ExpectCacheMatchesContext(cache, "step " + std::to_string(step));
    }
    glDeleteTextures(3, textures);
}

TEST_F(GLCacheTest, AfterBindingBehindTheCacheInvalidateMakesTheNextBindReachOpenGL) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    KRT_GLCache cache;
    cache.FlushCache();
    cache.BindTexture(texture);
    // Changes the binding without telling the cache, whose record still names the texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Without this the next bind would match the stale record, be dropped, and leave 0 bound.
    cache.InvalidateBoundTexture();
    cache.BindTexture(texture);
    EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    glDeleteTextures(1, &texture);
}

TEST(GLCacheDeathTest, IndexOutOfRangeAndSecondInstanceAreProgrammingErrors) {
    KRT_GLCache cache; // no GL call is reached before the assertions
    // Indices 8 and 6 are the first ones out of range: light 7 and clip plane 5 are used without
    // trouble in the step table above.
    EXPECT_DEATH(cache.EnableLight(8), "index < MAX_LIGHT");
    EXPECT_DEATH(cache.DisableClipPlane(6), "index < MAX_CLIP_PLANE");
    // The first instance is still alive here, and it is the one that occupies the singleton slot.
    EXPECT_DEATH(KRT_GLCache second, "s_lpSingleton");
}

TEST(GLCacheLifetime, DestroyedCacheLeavesTheSlotEmpty) {
    {
        KRT_GLCache cache;
        EXPECT_EQ(KRT_GLCache::getSingletonPtr(), &cache);
    }
    EXPECT_EQ(KRT_GLCache::getSingletonPtr(), nullptr);
    // The slot was emptied by the destructor, so building another instance does not trip the
    // assertion.
    KRT_GLCache again;
    EXPECT_EQ(KRT_GLCache::getSingletonPtr(), &again);
}

} // namespace

} // namespace KRT_GLCache_gl_test
