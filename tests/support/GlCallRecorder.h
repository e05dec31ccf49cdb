/*
 * Hooks epoxy's global function pointers. The constructor first calls the functions so that their
 * pointers are resolved, then saves the pointers in one static State and installs lambdas that add
 * a line to State::calls and pass the call on; the destructor puts the saved pointers back. Calls,
 * Count and Clear work on that same list. The state has no lock, so hooked calls made while a
 * recorder lives must come from one thread at a time.
 */
#pragma once
// Counts the OpenGL state calls made through libepoxy while it lives, by putting thin
// recording wrappers in place of epoxy's entry points for glEnable, glDisable,
// glEnableClientState, glDisableClientState, glFrontFace, glShadeModel, glMatrixMode,
// glPolygonMode, glLightModelf, glDepthMask and glBindTexture, and the copies between
// framebuffers, glBlitFramebuffer (by its mask). Every call still reaches OpenGL. Construct
// it with a context current; one recorder at a time. Header-only so that the benchmarks can
// use it too.
#include <epoxy/gl.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quelm::test {

// A second recorder built while one lives would save the first one's wrappers as the real
// functions, and a wrapper would then call itself without end.
class GlCallRecorder {
public:
    GlCallRecorder() {
        // Resolve every entry point first: epoxy's first call replaces the pointer, which
        // would silently remove a wrapper put in before it. Each call writes back the value
        // the context already holds.
        const auto get = [](GLenum name) {
            GLint value = 0;
            glGetIntegerv(name, &value);
            return value;
        };
        // Both functions have to be called, so the capability is flipped and flipped back in the
        // order that ends where it began: an enabled one goes off then on, a disabled one on then
        // off.
        if (glIsEnabled(GL_DITHER)) {
            glDisable(GL_DITHER);
            glEnable(GL_DITHER);
        } else {
            glEnable(GL_DITHER);
            glDisable(GL_DITHER);
        }
        if (glIsEnabled(GL_EDGE_FLAG_ARRAY)) {
            glDisableClientState(GL_EDGE_FLAG_ARRAY);
            glEnableClientState(GL_EDGE_FLAG_ARRAY);
        } else {
            glEnableClientState(GL_EDGE_FLAG_ARRAY);
            glDisableClientState(GL_EDGE_FLAG_ARRAY);
        }
        glFrontFace(static_cast<GLenum>(get(GL_FRONT_FACE)));
        glShadeModel(static_cast<GLenum>(get(GL_SHADE_MODEL)));
        glMatrixMode(static_cast<GLenum>(get(GL_MATRIX_MODE)));
        GLint polygonMode[2] = {GL_FILL, GL_FILL};
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        // Front and back can differ, so both get the back mode and the front is then corrected:
        // with front GL_FILL and back GL_LINE, both pass through GL_LINE first.
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[1]));
        glPolygonMode(GL_FRONT, static_cast<GLenum>(polygonMode[0]));
        glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, static_cast<GLfloat>(get(GL_LIGHT_MODEL_TWO_SIDE)));
        glDepthMask(static_cast<GLboolean>(get(GL_DEPTH_WRITEMASK)));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(get(GL_TEXTURE_BINDING_2D)));
        // An empty copy within the surface (a multisampled framebuffer bound for drawing
        // would refuse any copy).
        const GLint draw = get(GL_DRAW_FRAMEBUFFER_BINDING), read = get(GL_READ_FRAMEBUFFER_BINDING);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, 0, 0, 0, 0, 0, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Put back one by one: drawing and reading may have been bound to different framebuffers,
        // and binding GL_FRAMEBUFFER replaced both.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));

        State& s = Get();
        // The list is static and outlives a recorder, so a new one starts by emptying it. The
        // calls above are not in it, as no wrapper was in place yet.
        s.calls.clear();
        s.enable = epoxy_glEnable;
        s.disable = epoxy_glDisable;
        s.enableClient = epoxy_glEnableClientState;
        s.disableClient = epoxy_glDisableClientState;
        s.frontFace = epoxy_glFrontFace;
        s.shadeModel = epoxy_glShadeModel;
        s.matrixMode = epoxy_glMatrixMode;
        s.polygonMode = epoxy_glPolygonMode;
        s.lightModelf = epoxy_glLightModelf;
        s.depthMask = epoxy_glDepthMask;
        s.bindTexture = epoxy_glBindTexture;
        s.blitFramebuffer = epoxy_glBlitFramebuffer;

        // epoxy's entry points are plain function pointers, to which a lambda converts only
        // without captures; so the wrappers find the saved functions through Get().
        epoxy_glEnable = [](GLenum cap) {
            Record("glEnable", cap);
            Get().enable(cap);
        };
        epoxy_glDisable = [](GLenum cap) {
            Record("glDisable", cap);
            Get().disable(cap);
        };
        epoxy_glEnableClientState = [](GLenum a) {
            Record("glEnableClientState", a);
            Get().enableClient(a);
        };
        epoxy_glDisableClientState = [](GLenum a) {
            Record("glDisableClientState", a);
            Get().disableClient(a);
        };
        epoxy_glFrontFace = [](GLenum m) {
            Record("glFrontFace", m);
            Get().frontFace(m);
        };
        epoxy_glShadeModel = [](GLenum m) {
            Record("glShadeModel", m);
            Get().shadeModel(m);
        };
        epoxy_glMatrixMode = [](GLenum m) {
            Record("glMatrixMode", m);
            Get().matrixMode(m);
        };
        epoxy_glPolygonMode = [](GLenum face, GLenum m) {
            Record("glPolygonMode", face, m);
            Get().polygonMode(face, m);
        };
        epoxy_glLightModelf = [](GLenum p, GLfloat v) {
            // The value is recorded by its bits: 1.0f for GL_LIGHT_MODEL_TWO_SIDE gives
            // glLightModelf(0x0B52,0x3F800000).
            Record("glLightModelf", p, std::bit_cast<uint32_t>(v));
            Get().lightModelf(p, v);
        };
        epoxy_glDepthMask = [](GLboolean f) {
            Record("glDepthMask", f);
            Get().depthMask(f);
        };
        epoxy_glBindTexture = [](GLenum t, GLuint n) {
            Record("glBindTexture", t, n);
            Get().bindTexture(t, n);
        };
        epoxy_glBlitFramebuffer = [](GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0,
                                     GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,
                                     GLenum filter) {
            // The rectangles and the filter are passed on but not recorded; a copy of colour alone
            // reads glBlitFramebuffer(0x4000).
            Record("glBlitFramebuffer", mask);
            Get().blitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
        };
    }

    ~GlCallRecorder() {
        // This list has to match the constructor's: a wrapper left in place would go on recording
        // after the recorder is gone.
        State& s = Get();
        epoxy_glEnable = s.enable;
        epoxy_glDisable = s.disable;
        epoxy_glEnableClientState = s.enableClient;
        epoxy_glDisableClientState = s.disableClient;
        epoxy_glFrontFace = s.frontFace;
        epoxy_glShadeModel = s.shadeModel;
        epoxy_glMatrixMode = s.matrixMode;
        epoxy_glPolygonMode = s.polygonMode;
        epoxy_glLightModelf = s.lightModelf;
        epoxy_glDepthMask = s.depthMask;
        epoxy_glBindTexture = s.bindTexture;
        epoxy_glBlitFramebuffer = s.blitFramebuffer;
    }

    GlCallRecorder(const GlCallRecorder&) = delete;
    GlCallRecorder& operator=(const GlCallRecorder&) = delete;

    // Calls as "glEnable(0x0BE2)", "glPolygonMode(0x0404,0x1B01)" (glLightModelf shows its
    // value times 1000).
    const std::vector<std::string>& Calls() const { return Get().calls; }
    size_t Count() const { return Get().calls.size(); }
    // The calls of one name, as "glBlitFramebuffer".
    size_t Count(const std::string& name) const {
        // The bracket is part of the match, so "glEnable" counts glEnable(0x0BE2) but not
        // glEnableClientState(0x8074).
        size_t count = 0;
        for (const std::string& call : Get().calls)
            count += call.compare(0, name.size() + 1, name + "(") == 0 ? 1 : 0;
        return count;
    }
    // Leaves the wrappers in place, so counting goes on from zero.
    void Clear() { Get().calls.clear(); }

private:
    struct State {
        std::vector<std::string> calls;
        // Taking the type from epoxy's own pointer keeps the saved one assignable both ways.
        decltype(epoxy_glEnable) enable = nullptr;
        decltype(epoxy_glDisable) disable = nullptr;
        decltype(epoxy_glEnableClientState) enableClient = nullptr;
        decltype(epoxy_glDisableClientState) disableClient = nullptr;
        decltype(epoxy_glFrontFace) frontFace = nullptr;
        decltype(epoxy_glShadeModel) shadeModel = nullptr;
        decltype(epoxy_glMatrixMode) matrixMode = nullptr;
        decltype(epoxy_glPolygonMode) polygonMode = nullptr;
        decltype(epoxy_glLightModelf) lightModelf = nullptr;
        decltype(epoxy_glDepthMask) depthMask = nullptr;
        decltype(epoxy_glBindTexture) bindTexture = nullptr;
        decltype(epoxy_glBlitFramebuffer) blitFramebuffer = nullptr;
    };

    // Built at first use, and one object for the whole program however many sources include this
    // header.
    static State& Get() {
        static State state;
        return state;
    }

    static void Record(const char* name, unsigned a) {
        char text[64];
        // At least four hex digits, more when the value needs them. The longest name used,
        // glDisableClientState, with eight digits makes 32 characters, which fits.
        std::snprintf(text, sizeof text, "%s(0x%04X)", name, a);
        Get().calls.emplace_back(text);
    }
    static void Record(const char* name, unsigned a, unsigned b) {
        char text[80];
        std::snprintf(text, sizeof text, "%s(0x%04X,0x%04X)", name, a, b);
        Get().calls.emplace_back(text);
    }
};

} // namespace quelm::test
