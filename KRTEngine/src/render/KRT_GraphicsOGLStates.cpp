// Render states of the OpenGL device: matrices, viewport, lights, clip planes, per-fragment
// tests, blending, faces, stencil masks, the texture unit, colour, material and expert.
#include "render/KRT_GraphicsOGL.h"

#include "KRT_GLLimit.h"

#include "KRTAssert.h"
#include "math/KRT_Angles.h"
#include "math/KRT_Matrix.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_DrawList.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_TextureF.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace GLLimit {
namespace {

// OpenGL accepts a spot cut-off in 0..90 or exactly 180 (no cone).
float SpotCutOff(float degrees) {
    // The NaN test comes first because std::clamp returns NaN unchanged, and 180 is tested before
    // the clamp because the clamp would turn it into 90. Otherwise -5 becomes 0 and 120 becomes
    // 90.
    if (degrees == 180.0f || std::isnan(degrees))
        return 180.0f;
    return std::clamp(degrees, 0.0f, 90.0f);
}

// At least one pixel, at most what the implementation draws.
float LineWidth(float width) {
    // Starts at 1..1 so that a query which writes nothing still leaves a usable range.
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    // std::clamp is undefined when its upper bound is below its lower one, so the widest is held
    // at 1 or more.
    const float widest = std::max(1.0f, range[1]);
    if (std::isnan(width))
        return 1.0f;
    return std::clamp(width, 1.0f, widest);
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647, where a plain cast would
// come out negative. PrepareViewport works in 64 bits and narrows its results here.
GLint ToGLint(int64_t value) {
    return static_cast<GLint>(std::clamp<int64_t>(value, std::numeric_limits<GLint>::min(),
                                                  std::numeric_limits<GLint>::max()));
}

} // namespace
} // namespace GLLimit

namespace {

// With push the matrix in force is saved first and needs a matching PopMatrix on the same mode;
// without it that matrix is overwritten for good. The mode stays selected afterwards.
void LoadMatrix(KRT_GLCache& cache, GLenum mode, const KRT_Matrix& matrix, bool push) {
    cache.CACHEglMatrixMode(mode);
    if (push)
        glPushMatrix();
    glLoadMatrixf(matrix.data());
}

// Selects the stack before popping, since glPopMatrix acts on whichever mode is current. A pop
// without an earlier push is an OpenGL error and changes nothing.
void PopMatrix(KRT_GLCache& cache, GLenum mode) {
    cache.CACHEglMatrixMode(mode);
    glPopMatrix();
}

// The index picks factors and equation together, so a row never mixes with the previous one. Row 1
// adds source times its alpha to what is there; row 5 takes the same amount away from it. An index
// past the table leaves blending as it was.
void SetBlending(unsigned int equation) {
    struct Row {
        GLenum source;
        GLenum destination;
        GLenum equation;
    };
    static constexpr Row kTable[] = {
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
        {GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
        {GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD},
        {GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD},
        {GL_SRC_ALPHA, GL_ONE, GL_FUNC_SUBTRACT},
        {GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
    };
    if (equation >= std::size(kTable))
        return;
    glBlendFunc(kTable[equation].source, kTable[equation].destination);
    glBlendEquation(kTable[equation].equation);
}

// Filters belong to the texture object bound to GL_TEXTURE_2D, not to the context, so the texture
// has to be bound before this runs.
void SetTextureFilters(const KRT_TextureF& texture) {
    switch (texture.GetFilterMode()) {
    case 1:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return;
    case 3: {
        const auto image = texture.GetImage();
        // Video frames have no mipmaps.
        if (image && image->GetFrameBufferName() != 0) {
            // A minification filter that uses mipmaps makes a texture without them incomplete, and
            // OpenGL then draws as if texturing were off.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        } else if (texture.GetMipmapFilter() == 0) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        } else if (texture.GetMipmapFilter() == 1) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
        }
        // Magnification has no mipmap variant. A mipmap filter other than 0 or 1 has left the
        // minification filter as the texture object already had it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return;
    }
    default:
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return;
    }
}

// Generation is state of the texture unit and outlives a change of texture, so each mode sets it
// explicitly, including the default, which turns it off.
void SetTextureCoordGeneration(KRT_GLCache& cache, const KRT_TextureF& texture) {
    switch (texture.GetTexCoordGenMode()) {
    case 1: {
        cache.EnableTextureGenS();
        cache.EnableTextureGenT();
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        const KRT_Vector3D& rotation = texture.GetTextureMatrixRotation();
        const float rx = KRT_Angles::DegreesToRadians(rotation.x);
        const float ry = KRT_Angles::DegreesToRadians(rotation.y);
        // s is the dot product of the object-space vertex with planeS, and t the same with planeT.
        // With no rotation s = x / 100 and t = y / 100, so x = 50 gives s = 0.5 and the image
        // spans 100 units. With ry at 90 degrees s follows z instead of x.
        const GLfloat planeS[4] = {std::cos(ry) / 100.0f, 0.0f, std::sin(ry) / 100.0f, 0.0f};
        const GLfloat planeT[4] = {0.0f, std::cos(rx) / 100.0f, std::sin(rx) / 100.0f, 0.0f};
        glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
        return;
    }
    case 2:
        cache.EnableTextureGenS();
        cache.EnableTextureGenT();
        // Sphere mapping derives s and t from the eye-space normal and view direction, so the
        // geometry needs normals for it to look right.
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        return;
    default:
        cache.DisableTextureGenS();
        cache.DisableTextureGenT();
        return;
    }
}

// Combiner sources and operands n = 0, 1, 2.
void SetCombiner(GLenum rgbFunction, GLenum alphaFunction, int count, const GLenum* sources) {
    static constexpr GLenum kSourceRgb[] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
    static constexpr GLenum kOperandRgb[] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
    static constexpr GLenum kSourceAlpha[] = {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA};
    static constexpr GLenum kOperandAlpha[] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA,
                                               GL_OPERAND2_ALPHA};
    // The combine functions below count only while the environment mode is GL_COMBINE. The tables
    // hold three entries, so count must not pass 3, and sources must have at least count entries.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgbFunction);
    for (int n = 0; n < count; ++n) {
        glTexEnvi(GL_TEXTURE_ENV, kSourceRgb[n], sources[n]);
        // The RGB half reads each source's colour and the alpha half below reads the same source's
        // alpha, so one list of sources serves both.
        glTexEnvi(GL_TEXTURE_ENV, kOperandRgb[n], GL_SRC_COLOR);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alphaFunction);
    for (int n = 0; n < count; ++n) {
        glTexEnvi(GL_TEXTURE_ENV, kSourceAlpha[n], sources[n]);
        glTexEnvi(GL_TEXTURE_ENV, kOperandAlpha[n], GL_SRC_ALPHA);
    }
}

// The environment is state of the texture unit, not of the texture, so what one texture sets
// applies to the next until it is replaced. A mode outside 0 to 5 keeps whatever is in force.
void SetTextureEnvironment(const KRT_TextureF& texture) {
    switch (texture.GetEnvMode()) {
    case 0: {
        // GL_BLEND mixes the incoming colour towards this constant by the texel. With black the
        // result is incoming * (1 - texel): a white texel gives black, a black one leaves the
        // colour alone.
        const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, black);
        return;
    }
    case 1:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        return;
    case 2:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        return;
    case 3:
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
        return;
    case 4: {
        // Signed addition is previous + texture - 0.5, so 0.6 and 0.7 give 0.8, and a mid-grey
        // texel changes nothing. Alpha is the plain product of the two.
        const GLenum sources[] = {GL_PREVIOUS, GL_TEXTURE};
        SetCombiner(GL_ADD_SIGNED, GL_MODULATE, 2, sources);
        return;
    }
    case 5: {
        // Interpolation gives previous * k + texture * (1 - k): with k = 0.25 a quarter of the
        // incoming colour remains. All four components hold k because the RGB half reads the
        // constant's colour and the alpha half its alpha.
        const float k = texture.GetBlendValue();
        const GLfloat constant[4] = {k, k, k, k};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
        const GLenum sources[] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT};
        SetCombiner(GL_INTERPOLATE, GL_INTERPOLATE, 3, sources);
        return;
    }
    default:
        return;
    }
}

// Like the filters, wrapping is stored in the bound texture object. Other modes leave both
// directions as that object has them.
void SetTextureWrap(const KRT_TextureF& texture) {
    GLint wrap;
    switch (texture.GetWrapMode()) {
    case 0:
        wrap = GL_REPEAT;
        break;
    case 1:
        wrap = GL_CLAMP_TO_EDGE;
        break;
    default:
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

} // namespace

// --- matrices and viewport ---

int KRT_GraphicsOGL::SetProjectionMatrix(const KRT_Matrix& matrix, bool push) {
    LoadMatrix(*m_pGLCache, GL_PROJECTION, matrix, push);
    // This copy lets MeshPrice work out the clip matrix without reading it back from OpenGL. It
    // must match what was just loaded, or draws are priced for the wrong place on the screen.
    std::copy_n(matrix.data(), 16, m_afProjection);
    m_bProjectionKnown = true;
    return 1;
}

int KRT_GraphicsOGL::SetModelViewMatrix(const KRT_Matrix& matrix, bool push) {
    LoadMatrix(*m_pGLCache, GL_MODELVIEW, matrix, push);
    // Kept for MeshPrice as the projection is; it is used there when the caller passes no world
    // matrix.
    std::copy_n(matrix.data(), 16, m_afModelView);
    m_bModelViewKnown = true;
    return 1;
}

// No copy is kept: the pricing of draws does not depend on the texture matrix.
int KRT_GraphicsOGL::SetTextureMatrix(const KRT_Matrix& matrix, bool push) {
    LoadMatrix(*m_pGLCache, GL_TEXTURE, matrix, push);
    return 1;
}

int KRT_GraphicsOGL::PopProjectionMatrix() {
    PopMatrix(*m_pGLCache, GL_PROJECTION);
    // The matrix uncovered by the pop was not recorded, so the copy is stale. MeshPrice reads the
    // matrix back until the next SetProjectionMatrix.
    m_bProjectionKnown = false;
    return 1;
}

int KRT_GraphicsOGL::PopModelViewMatrix() {
    PopMatrix(*m_pGLCache, GL_MODELVIEW);
    // As with the projection, the copy no longer describes the top of the stack.
    m_bModelViewKnown = false;
    return 1;
}

int KRT_GraphicsOGL::PopTextureMatrix() {
    PopMatrix(*m_pGLCache, GL_TEXTURE);
    return 1;
}

int KRT_GraphicsOGL::SetCamera(std::shared_ptr<KRT_Camera> camera) {
    KRT_ASSERT(camera);
    // Loaded without a push, so the former projection is lost and there is nothing to pop for it.
    return SetProjectionMatrix(camera->ProjectionViewMatrix(), false);
}

// Comes before the drawing of a viewport: it sets the view size and sample count that prices are
// worked out from, starts the slicing budget, then clears the viewport's rectangle.
int KRT_GraphicsOGL::PrepareViewport(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                                     std::shared_ptr<KRT_ColorF> background) {
    using GLLimit::ToGLint;
    // Viewports count from the window's top left, OpenGL from its bottom left.
    const int64_t height = viewport.GetHeight();
    // In a window 600 high, a viewport 200 high whose top is at 50 has its bottom edge at 600 -
    // 200 - 50 = 350.
    const int64_t bottom =
        static_cast<int64_t>(window.GetWindowHeight()) - height - viewport.GetTop();
    const GLint x = ToGLint(viewport.GetLeft());
    const GLint y = ToGLint(bottom);
    const GLsizei w = ToGLint(viewport.GetWidth());
    const GLsizei h = ToGLint(height);
    glViewport(x, y, w, h);
    m_iViewWidth = w;
    m_iViewHeight = h;
    // The sample count follows the framebuffer bound now; PixelPicoseconds uses it for the cost of
    // a pixel.
    glGetIntegerv(GL_SAMPLES, &m_iSamples);
    KRT_FrameTime* const time = KRT_FrameTime::Current();
    // With no frame time running, the budget is the largest duration there is, so drawing is not
    // cut for lack of time.
    m_slices.Begin(time ? time->LeftAtLeast(L"drawing") : std::chrono::nanoseconds::max());

    if (background)
        glClearColor(background->GetRed(), background->GetGreen(), background->GetBlue(),
                     background->GetAlpha());
    else
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    // Clearing obeys the write masks: the stencil clear must reach all bits whatever the
    // last mask container left, and this context's mask may not be the one recorded.
    m_uiStencilWriteMask = 255;
    // Sent directly: SetStencilWriteMask would skip the call if the record already said 255.
    glStencilMask(255);
    m_pGLCache->CACHEglDepthMask(GL_TRUE);
    // glClear ignores the viewport but obeys the scissor, so without this the whole window would
    // be cleared, other viewports included.
    m_pGLCache->EnableScissorTest();
    glScissor(x, y, w, h);

    // Without a background, or with a pure black one, the colour buffer keeps its pixels and only
    // depth and stencil are cleared. Alpha is not looked at, so opaque black counts as black too.
    const bool black = background && background->GetRed() == 0.0f &&
                       background->GetGreen() == 0.0f && background->GetBlue() == 0.0f;
    GLbitfield buffers = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (background && !black)
        buffers |= GL_COLOR_BUFFER_BIT;
    glClear(buffers);

    // Switched off, not put back to its earlier state; a caller that wants clipping to a rectangle
    // has to enable it again.
    m_pGLCache->DisableScissorTest();
    return 1;
}

// Reads the viewport from OpenGL, so y counts from the window's bottom. In the 600-high example of
// PrepareViewport it returns 350, not the top of 50.
int KRT_GraphicsOGL::GetCurrentViewport(int& x, int& y, int& width, int& height) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
    return 1;
}

// The rectangle is in OpenGL's window coordinates, from the bottom left, and has no effect until
// EnableScissorTest turns the test on.
int KRT_GraphicsOGL::SetScissor(int x, int y, int width, int height) {
    // A mask rectangle from scene data may come out negative; OpenGL refuses that.
    glScissor(x, y, std::max(width, 0), std::max(height, 0));
    return 1;
}

// --- lights ---

int KRT_GraphicsOGL::SetLight(int index, const KRT_LightSturct& light) {
    // Light ids come from scene files.
    if (index < 0 || index >= static_cast<int>(KRT_GLCache::MAX_LIGHT))
        return 0;
    // OpenGL guarantees that the light constants are consecutive, so the index can simply be
    // added.
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
    switch (light.m_iType) {
    case KRT_LightSturct::LIGHT_INFINITE:
        // OpenGL transforms a light's position by the model-view matrix in force at this call, so
        // that matrix must be loaded first. Four floats are read, and the light is directional
        // only if the fourth is 0.
        glLightfv(id, GL_POSITION, light.m_afDirection);
        // The slot may have held a spot light before; without this reset its cone would remain.
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        break;
    case KRT_LightSturct::LIGHT_SPOT:
        glLightfv(id, GL_POSITION, light.m_afPosition);
        // The spot's direction is also transformed by the current model-view matrix, by its
        // rotation and scale but not its translation.
        glLightfv(id, GL_SPOT_DIRECTION, light.m_afDirection);
        glLightf(id, GL_SPOT_CUTOFF, GLLimit::SpotCutOff(light.m_fSpotCutOff));
        glLightf(id, GL_SPOT_EXPONENT, GLLimit::ZeroTo128(light.m_fSpotExponent));
        break;
    default:
        glLightfv(id, GL_POSITION, light.m_afPosition);
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        break;
    }
    glLightfv(id, GL_AMBIENT, light.m_afAmbient);
    glLightfv(id, GL_DIFFUSE, light.m_afDiffuse);
    glLightfv(id, GL_SPECULAR, light.m_afSpecular);
    return 1;
}

// Switches one slot only. It shows nothing until lighting as a whole is on, and SetLight does not
// switch the slot on by itself.
int KRT_GraphicsOGL::EnableLight(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(KRT_GLCache::MAX_LIGHT))
        return 0;
    if (on)
        m_pGLCache->EnableLight(static_cast<unsigned int>(index));
    else
        m_pGLCache->DisableLight(static_cast<unsigned int>(index));
    return 1;
}

int KRT_GraphicsOGL::EnableLighting(bool on) {
    // The draw pass switches lighting again when it keeps a container's colour; a
    // vertex-coloured mesh may have overwritten that colour in between.
    if (!m_bColorRecordValid) {
        // Marked valid before resending, so the work is done once per invalidation. If the last
        // colour is NONE there is nothing to restore.
        m_bColorRecordValid = true;
        if (m_eLastColor == LastColor::MATERIAL) {
            // Forgotten first so that the resend is not held back by a record of values already
            // sent.
            m_drawStates.ForgetMaterial();
            SendMaterial();
        } else if (m_eLastColor == LastColor::COLOR) {
            SendColor();
        }
    }
    if (on)
        m_pGLCache->EnableLighting();
    else
        m_pGLCache->DisableLighting();
    return 1;
}

int KRT_GraphicsOGL::DisableAllLight() {
    m_pGLCache->DisableLighting();
    m_pGLCache->DisableAllLight();
    return 1;
}

// Any value but 0 lights both sides. RenderExpert and SetDefaultExpert set this too, so it lasts
// only until the next of them.
int KRT_GraphicsOGL::SetTwoSideLightingValue(float value) {
    m_pGLCache->CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, value);
    return 1;
}

// --- clip planes ---

int KRT_GraphicsOGL::EnableClipPlane(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(KRT_GLCache::MAX_CLIP_PLANE))
        return 0;
    if (on)
        m_pGLCache->EnableClipPlane(static_cast<unsigned int>(index));
    else
        m_pGLCache->DisableClipPlane(static_cast<unsigned int>(index));
    return 1;
}

int KRT_GraphicsOGL::SetClipPlane(int index, float a, float b, float c, float d) {
    // Clipper numbers come from scene files.
    if (index < 0 || index >= static_cast<int>(KRT_GLCache::MAX_CLIP_PLANE))
        return 0;
    // Points with a*x + b*y + c*z + d >= 0 are kept: (0, 1, 0, -5) keeps y from 5 up. OpenGL moves
    // the plane into eye space with the model-view matrix of this moment, so that matrix must be
    // loaded beforehand.
    const GLdouble equation[4] = {a, b, c, d};
    glClipPlane(GL_CLIP_PLANE0 + static_cast<GLenum>(index), equation);
    return 1;
}

// --- tests, blending, faces, client arrays ---

int KRT_GraphicsOGL::EnableBlending(bool on) {
    if (on)
        m_pGLCache->EnableBlending();
    else
        m_pGLCache->DisableBlending();
    return 1;
}

// Goes through the cache because RasterFor reads the flag there to price culled triangles as
// filling nothing. A direct glEnable would make those prices wrong.
int KRT_GraphicsOGL::EnableCullFace(bool on) {
    if (on)
        m_pGLCache->EnableCullFace();
    else
        m_pGLCache->DisableCullFace();
    return 1;
}

int KRT_GraphicsOGL::EnableAlphaTest(bool on) {
    if (on)
        m_pGLCache->EnableAlphaTest();
    else
        m_pGLCache->DisableAlphaTest();
    return 1;
}

int KRT_GraphicsOGL::EnableScissorTest(bool on) {
    if (on)
        m_pGLCache->EnableScissorTest();
    else
        m_pGLCache->DisableScissorTest();
    return 1;
}

// PixelPicoseconds reads this flag from the cache to price a pixel, so texturing should not be
// switched behind the cache's back.
int KRT_GraphicsOGL::EnableTexture(bool on) {
    if (on)
        m_pGLCache->EnableTexture2d();
    else
        m_pGLCache->DisableTexture2d();
    return 1;
}

int KRT_GraphicsOGL::EnableColorArray(bool on) {
    if (on)
        m_pGLCache->EnableColorArray();
    else
        m_pGLCache->DisableColorArray();
    return 1;
}

int KRT_GraphicsOGL::EnableTextureCoordArray(bool on) {
    if (on)
        m_pGLCache->EnableTextureCoordArray();
    else
        m_pGLCache->DisableTextureCoordArray();
    return 1;
}

// A client array left enabled is read by the next draw, so its pointer must cover that draw's
// vertices.
int KRT_GraphicsOGL::EnableVertexArray(bool on) {
    if (on)
        m_pGLCache->EnableVertexArray();
    else
        m_pGLCache->DisableVertexArray();
    return 1;
}

int KRT_GraphicsOGL::EnableNormalArray(bool on) {
    if (on)
        m_pGLCache->EnableNormalArray();
    else
        m_pGLCache->DisableNormalArray();
    return 1;
}

// The mask also governs clearing of the depth buffer, which is why PrepareViewport turns it on
// first.
int KRT_GraphicsOGL::EnableDepthMask(bool on) {
    m_pGLCache->CACHEglDepthMask(on ? GL_TRUE : GL_FALSE);
    return 1;
}

int KRT_GraphicsOGL::SetBlendFactor(int sourceIndex, int destinationIndex) {
    // Changes the factors only; the blend equation stays as RenderExpert or SetDefaultExpert last
    // left it.
    glBlendFunc(GetGLConst(sourceIndex), GetGLConst(destinationIndex));
    return 1;
}

int KRT_GraphicsOGL::SetFrontFace(int index) {
    // The winding recorded in the cache also tells RasterFor which triangles face away.
    m_pGLCache->CACHEglFrontFace(GetGLConst(index));
    return 1;
}

int KRT_GraphicsOGL::SetShadeModel(int index) {
    m_pGLCache->CACHEglShadeModel(GetGLConst(index));
    return 1;
}

// --- defaults ---

int KRT_GraphicsOGL::SetDefaultWhiteColor() {
    m_pGLCache->DisableLighting();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Without this, a later EnableLighting could send an earlier container's colour or material
    // over the white.
    ForgetColorRecord();
    return 1;
}

int KRT_GraphicsOGL::SetDefaultColorMaterial(float red, float green, float blue, float alpha) {
    m_pGLCache->DisableLighting();
    glColor4f(red, green, blue, GLLimit::Alpha(alpha));
    ForgetColorRecord();
    return 1;
}

int KRT_GraphicsOGL::SetDefaultExpert() {
    m_pGLCache->CACHEglFrontPolygonMode(GL_FILL);
    // Both modes are reset because LineMode looks at both records: one left at GL_LINE would have
    // filled triangles priced as lines.
    m_pGLCache->CACHEglFrontBackPolygonMode(GL_FILL);
    // Masks are drawn with both sides showing, so a reset in the middle of a stencil pass must not
    // bring culling back.
    if (m_bStencilPass)
        m_pGLCache->DisableCullFace();
    else
        m_pGLCache->EnableCullFace();
    m_pGLCache->CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    m_pGLCache->CACHEglShadeModel(GL_SMOOTH);
    // Masks write the stencil buffer only; depth written there would hide what they mask.
    m_pGLCache->CACHEglDepthMask(m_bStencilPass ? GL_FALSE : GL_TRUE);
    m_pGLCache->CACHEglFrontFace(GL_CCW);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);
    // Has to match the width given to OpenGL, since line prices are worked out from this copy.
    m_fLineWidth = 1.0f;
    return 1;
}

// --- stencil masks ---

int KRT_GraphicsOGL::BeginStencilRendering() {
    // The flag makes SetDefaultExpert and RenderExpert keep depth writes off for as long as the
    // masks are being drawn.
    m_bStencilPass = true;
    m_pGLCache->EnableStencilTest();
    m_pGLCache->DisableCullFace();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Through the record, so that a mask container's own mask is not taken as already set.
    SetStencilWriteMask(255);
    // Every fragment passes, and GL_REPLACE below writes the reference value into the stencil
    // buffer. The 0 here is only a start: SetStencilFunction supplies another reference during the
    // pass.
    glStencilFunc(GL_ALWAYS, 0, 0);
    // Tells the draw state record of the direct call, so that the next SetStencilFunction is
    // compared with what OpenGL really holds.
    m_drawStates.NoteStencilFunction(GL_ALWAYS, 0, 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // With no depth test each fragment takes the last of the three stencil operations, so a mask
    // is written whole whatever lies in front of it.
    m_pGLCache->DisableDepthTest();
    m_pGLCache->CACHEglDepthMask(GL_FALSE);
    return 1;
}

int KRT_GraphicsOGL::EndStencilRendering() {
    m_bStencilPass = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The stencil test itself stays enabled. Passing always lets everything through until a
    // container sets a function of its own.
    glStencilFunc(GL_ALWAYS, 255, 255);
    m_drawStates.NoteStencilFunction(GL_ALWAYS, 255, 255);
    // Keeping on all three outcomes means that later drawing reads the masks without altering
    // them, whatever the write mask is.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    m_pGLCache->EnableDepthTest();
    m_pGLCache->EnableCullFace();
    m_pGLCache->CACHEglDepthMask(GL_TRUE);
    return 1;
}

int KRT_GraphicsOGL::SetStencilWriteMask(unsigned int mask) {
    // Skips the call when the mask is unchanged. Code that calls glStencilMask directly must
    // update the record as well, as PrepareViewport does, or a needed change would be skipped
    // here.
    if (mask != m_uiStencilWriteMask) {
        m_uiStencilWriteMask = mask;
        glStencilMask(mask);
    }
    return 1;
}

int KRT_GraphicsOGL::SetStencilFunction(int functionIndex, int reference, unsigned int mask) {
    // Kept like the write mask: every container sets it, and most set the same.
    m_drawStates.StencilFunction(GetGLConst(functionIndex), reference, mask);
    return 1;
}

// --- texture unit ---

int KRT_GraphicsOGL::SetCurrentTexture(const KRT_TextureName& texture) {
    // Bind before RenderTexture, whose filters and wrapping go to whichever texture is bound.
    m_pGLCache->BindTexture(texture.m_uiName);
    return 1;
}

int KRT_GraphicsOGL::RenderTexture(std::shared_ptr<KRT_TextureF> texture) {
    KRT_ASSERT(texture);
    // Does not bind anything: filters and wrapping land in the texture bound at this moment, while
    // coordinate generation and environment change the unit itself.
    m_pGLCache->EnableTexture2d();
    SetTextureFilters(*texture);
    SetTextureCoordGeneration(*m_pGLCache, *texture);
    SetTextureEnvironment(*texture);
    SetTextureWrap(*texture);
    return 1;
}

// --- colour, material, render settings ---

void KRT_GraphicsOGL::SendColor() {
    glColor4f(m_afLastColor[0], m_afLastColor[1], m_afLastColor[2], m_afLastColor[3]);
}

void KRT_GraphicsOGL::SendMaterial() {
    // While colour material is on, the current colour rewrites the material at any time: all
    // five values go, and nothing is kept as sent.
    const bool tracking = m_pGLCache->IsFlagSet(KRT_GLCache::BIT_COLOR_MATERIAL);
    if (tracking)
        m_drawStates.ForgetMaterial();
    m_drawStates.SendMaterial(m_lastMaterial);
    if (tracking)
        m_drawStates.ForgetMaterial();
}

void KRT_GraphicsOGL::ForgetColorRecord() {
    // NONE together with a valid record means that EnableLighting has nothing to send again, so a
    // colour set directly stays in force.
    m_eLastColor = LastColor::NONE;
    m_bColorRecordValid = true;
}

int KRT_GraphicsOGL::RenderColor(const std::shared_ptr<KRT_ColorF>& color, float alpha, bool) {
    KRT_ASSERT(color);
    // The colour's own alpha is scaled by the caller's: 0.5 and 0.5 give 0.25. The values are kept
    // so that EnableLighting can send them again after a coloured mesh has overwritten them.
    m_afLastColor = {color->GetRed(), color->GetGreen(), color->GetBlue(),
                     GLLimit::Alpha(color->GetAlpha() * alpha)};
    SendColor();
    // Under lighting the result comes from the material, so the plain colour shows only with
    // lighting off.
    m_pGLCache->DisableLighting();
    m_eLastColor = LastColor::COLOR;
    m_bColorRecordValid = true;
    return 1;
}

int KRT_GraphicsOGL::RenderMaterial(std::shared_ptr<KRT_MaterialF> material, float alpha) {
    KRT_ASSERT(material);
    ApplyMaterial(KRT_DrawList::MaterialValues(*material, alpha));
    return 1;
}

void KRT_GraphicsOGL::ApplyMaterial(const KRT_GLDrawStateCache::Material& material) {
    // Stored before sending because SendMaterial takes its values from here, as does the later
    // resend in EnableLighting.
    m_lastMaterial = material;
    SendMaterial();
    m_pGLCache->EnableLighting();
    m_eLastColor = LastColor::MATERIAL;
    m_bColorRecordValid = true;
}

int KRT_GraphicsOGL::RenderExpert(std::shared_ptr<KRT_Expert> expert) {
    KRT_ASSERT(expert);
    const bool mirrored = expert->GetMirrorType() != 0;
    // Back faces are dropped only when the object neither shows them nor is mirrored; two-sided
    // lighting is then pointless and turned off.
    if (!expert->GetBackface() && !mirrored) {
        m_pGLCache->EnableCullFace();
        m_pGLCache->CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    } else {
        m_pGLCache->DisableCullFace();
        m_pGLCache->CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE,
                                       expert->GetTwosidedLighting() ? 1.0f : 0.0f);
    }
    m_pGLCache->CACHEglShadeModel(expert->GetSmoothShaded() ? GL_SMOOTH : GL_FLAT);
    // Depth is written only if the settings ask for it and no mask is being drawn.
    m_pGLCache->CACHEglDepthMask(expert->GetZDraw() && !m_bStencilPass ? GL_TRUE : GL_FALSE);
    // A mirror image reverses winding: a triangle that ran counter-clockwise runs clockwise after
    // x is negated, so the front has to be redefined.
    m_pGLCache->CACHEglFrontFace(mirrored ? GL_CW : GL_CCW);
    SetBlending(expert->GetBlendEquation());
    // The limited width is the one recorded, so that line prices match what is really drawn: a
    // width of 0 is drawn and priced as 1.
    m_fLineWidth = GLLimit::LineWidth(expert->GetWireFrameWidth());
    glLineWidth(m_fLineWidth);
    // Only draw mode 1 is wireframe; any other value fills.
    const GLenum polygonMode = expert->GetDrawMode() == 1 ? GL_LINE : GL_FILL;

    if (expert->GetBackface())
        m_pGLCache->CACHEglFrontBackPolygonMode(polygonMode);
    else
        m_pGLCache->CACHEglFrontPolygonMode(polygonMode);
    return 1;
}
