/*
 * Keeps a record of fixed-function OpenGL state and drops calls that would set what is already
 * recorded. On/off switches live as bits in m_uiEnableFlags, with server capabilities and client
 * arrays going through separate helpers because OpenGL uses different calls for them; modes, the
 * depth mask and the bound texture have a field each. The record describes one context at a time:
 * when another becomes current, ResetCache must bring the record to its defaults and FlushCache
 * must then write it out, or later calls are skipped wrongly. State changed by direct OpenGL calls
 * goes unnoticed here.
 */
#include "render/KRT_GLCache.h"

#include "KRTAssert.h"

#include <epoxy/gl.h>

#include <type_traits>

// The header carries OpenGL's types as fixed-width ones.
static_assert(std::is_same_v<GLenum, uint32_t> && std::is_same_v<GLuint, uint32_t>);
static_assert(std::is_same_v<GLboolean, uint8_t> && std::is_same_v<GLfloat, float>);

namespace {
// Bit(3) is 8. The number must stay below 32, the width of the flag word, since a larger shift is
// undefined.
constexpr uint32_t Bit(unsigned int bit) {
    return 1u << bit;
}
} // namespace

KRT_GLCache::KRT_GLCache() {
    // Has to come before ResetCache, whose Disable calls read the flags. With every flag clear
    // they find nothing to switch off and make no OpenGL call, so a cache can be built before a
    // context exists.
    m_uiEnableFlags = 0;
    ResetCache();
}

KRT_GLCache::~KRT_GLCache() = default;

// Returns true only if the bit was clear, which tells the caller that the context still needs the
// call. A second enable in a row returns false and sends nothing; ClearFlag is the mirror image.
bool KRT_GLCache::SetFlag(unsigned int bit) {
    const bool wasClear = (m_uiEnableFlags & Bit(bit)) == 0;
    m_uiEnableFlags |= Bit(bit);
    return wasClear;
}

bool KRT_GLCache::ClearFlag(unsigned int bit) {
    const bool wasSet = (m_uiEnableFlags & Bit(bit)) != 0;
    m_uiEnableFlags &= ~Bit(bit);
    return wasSet;
}

void KRT_GLCache::EnableServer(unsigned int bit, uint32_t capability) {
    if (SetFlag(bit)) {
        glEnable(capability);
    }
}

void KRT_GLCache::DisableServer(unsigned int bit, uint32_t capability) {
    if (ClearFlag(bit)) {
        glDisable(capability);
    }
}

void KRT_GLCache::EnableClient(unsigned int bit, uint32_t array) {
    if (SetFlag(bit)) {
        glEnableClientState(array);
    }
}

void KRT_GLCache::DisableClient(unsigned int bit, uint32_t array) {
    if (ClearFlag(bit)) {
        glDisableClientState(array);
    }
}

// Sends the recorded state without comparing, unlike EnableServer and DisableServer. FlushCache
// needs this because the flags say nothing about a context that has just become current.
void KRT_GLCache::WriteServer(unsigned int bit, uint32_t capability) const {
    if (IsFlagSet(bit)) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

void KRT_GLCache::WriteClient(unsigned int bit, uint32_t array) const {
    if (IsFlagSet(bit)) {
        glEnableClientState(array);
    } else {
        glDisableClientState(array);
    }
}

void KRT_GLCache::EnableClipPlane(unsigned int index) {
    KRT_ASSERT(index < MAX_CLIP_PLANE);
    // Adding the index to both bases relies on the flag bits for the planes being consecutive, as
    // OpenGL's plane names are. Index 2 pairs BIT_CLIP_PLANE0 + 2 with GL_CLIP_PLANE2. An index
    // past the range would change the flag of some other capability.
    EnableServer(BIT_CLIP_PLANE0 + index, GL_CLIP_PLANE0 + index);
}

void KRT_GLCache::DisableClipPlane(unsigned int index) {
    KRT_ASSERT(index < MAX_CLIP_PLANE);
    DisableServer(BIT_CLIP_PLANE0 + index, GL_CLIP_PLANE0 + index);
}

void KRT_GLCache::DisableAllClipPlane() {
    for (unsigned int i = 0; i < MAX_CLIP_PLANE; ++i) {
        DisableClipPlane(i);
    }
}

void KRT_GLCache::EnableLight(unsigned int index) {
    KRT_ASSERT(index < MAX_LIGHT);
    EnableServer(BIT_LIGHT0 + index, GL_LIGHT0 + index);
}

void KRT_GLCache::DisableLight(unsigned int index) {
    KRT_ASSERT(index < MAX_LIGHT);
    DisableServer(BIT_LIGHT0 + index, GL_LIGHT0 + index);
}

void KRT_GLCache::DisableAllLight() {
    for (unsigned int i = 0; i < MAX_LIGHT; ++i) {
        DisableLight(i);
    }
}

void KRT_GLCache::EnableLighting() {
    EnableServer(BIT_LIGHTING, GL_LIGHTING);
}
void KRT_GLCache::DisableLighting() {
    DisableServer(BIT_LIGHTING, GL_LIGHTING);
}
void KRT_GLCache::EnableColorArray() {
    EnableClient(BIT_COLOR_ARRAY, GL_COLOR_ARRAY);
}
void KRT_GLCache::DisableColorArray() {
    DisableClient(BIT_COLOR_ARRAY, GL_COLOR_ARRAY);
}
void KRT_GLCache::EnableVertexArray() {
    EnableClient(BIT_VERTEX_ARRAY, GL_VERTEX_ARRAY);
}
void KRT_GLCache::DisableVertexArray() {
    DisableClient(BIT_VERTEX_ARRAY, GL_VERTEX_ARRAY);
}
void KRT_GLCache::EnableColorMaterial() {
    EnableServer(BIT_COLOR_MATERIAL, GL_COLOR_MATERIAL);
}
void KRT_GLCache::DisableColorMaterial() {
    DisableServer(BIT_COLOR_MATERIAL, GL_COLOR_MATERIAL);
}
void KRT_GLCache::EnableTextureCoordArray() {
    EnableClient(BIT_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY);
}
void KRT_GLCache::DisableTextureCoordArray() {
    DisableClient(BIT_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY);
}
void KRT_GLCache::EnableNormalArray() {
    EnableClient(BIT_NORMAL_ARRAY, GL_NORMAL_ARRAY);
}
void KRT_GLCache::DisableNormalArray() {
    DisableClient(BIT_NORMAL_ARRAY, GL_NORMAL_ARRAY);
}
void KRT_GLCache::EnableTexture2d() {
    EnableServer(BIT_TEXTURE_2D, GL_TEXTURE_2D);
}
void KRT_GLCache::DisableTexture2d() {
    DisableServer(BIT_TEXTURE_2D, GL_TEXTURE_2D);
}
void KRT_GLCache::EnableTextureGenS() {
    EnableServer(BIT_TEXTURE_GEN_S, GL_TEXTURE_GEN_S);
}
void KRT_GLCache::DisableTextureGenS() {
    DisableServer(BIT_TEXTURE_GEN_S, GL_TEXTURE_GEN_S);
}
void KRT_GLCache::EnableTextureGenT() {
    EnableServer(BIT_TEXTURE_GEN_T, GL_TEXTURE_GEN_T);
}
void KRT_GLCache::DisableTextureGenT() {
    DisableServer(BIT_TEXTURE_GEN_T, GL_TEXTURE_GEN_T);
}
void KRT_GLCache::EnableCullFace() {
    EnableServer(BIT_CULL_FACE, GL_CULL_FACE);
}
void KRT_GLCache::DisableCullFace() {
    DisableServer(BIT_CULL_FACE, GL_CULL_FACE);
}
void KRT_GLCache::EnableScissorTest() {
    EnableServer(BIT_SCISSOR_TEST, GL_SCISSOR_TEST);
}
void KRT_GLCache::DisableScissorTest() {
    DisableServer(BIT_SCISSOR_TEST, GL_SCISSOR_TEST);
}
void KRT_GLCache::EnableAlphaTest() {
    EnableServer(BIT_ALPHA_TEST, GL_ALPHA_TEST);
}
void KRT_GLCache::DisableAlphaTest() {
    DisableServer(BIT_ALPHA_TEST, GL_ALPHA_TEST);
}
void KRT_GLCache::EnableStencilTest() {
    EnableServer(BIT_STENCIL_TEST, GL_STENCIL_TEST);
}
void KRT_GLCache::DisableStencilTest() {
    DisableServer(BIT_STENCIL_TEST, GL_STENCIL_TEST);
}
void KRT_GLCache::EnableBlending() {
    EnableServer(BIT_BLEND, GL_BLEND);
}
void KRT_GLCache::DisableBlending() {
    DisableServer(BIT_BLEND, GL_BLEND);
}

// The depth test has no flag: both calls always reach OpenGL, and neither ResetCache nor
// FlushCache touches it, so a new context needs it set separately.
void KRT_GLCache::EnableDepthTest() {
    glEnable(GL_DEPTH_TEST);
}
void KRT_GLCache::DisableDepthTest() {
    glDisable(GL_DEPTH_TEST);
}

void KRT_GLCache::CACHEglDepthMask(uint8_t flag) {
    if (flag != m_ucDepthMask) {
        glDepthMask(flag);
        m_ucDepthMask = flag;
    }
}

void KRT_GLCache::CACHEglFrontFace(uint32_t mode) {
    if (mode != m_eFrontFace) {
        glFrontFace(mode);
        m_eFrontFace = mode;
    }
}

void KRT_GLCache::CACHEglShadeModel(uint32_t mode) {
    if (mode != m_eShadeModel) {
        glShadeModel(mode);
        m_eShadeModel = mode;
    }
}

void KRT_GLCache::CACHEglMatrixMode(uint32_t mode) {
    if (mode != m_eMatrixMode) {
        glMatrixMode(mode);
        m_eMatrixMode = mode;
    }
}

// The two polygon-mode records mirror OpenGL's front and back modes: a front-and-back
// call sets both, so it is skipped only when both already have the mode.
void KRT_GLCache::CACHEglFrontPolygonMode(uint32_t mode) {
    // Leaves m_eFrontBackPolygonMode alone, which therefore holds the mode of the back faces once
    // the front has been set by itself.
    if (mode != m_eFrontPolygonMode) {
        glPolygonMode(GL_FRONT, mode);
        m_eFrontPolygonMode = mode;
    }
}

void KRT_GLCache::CACHEglFrontBackPolygonMode(uint32_t mode) {
    // With the back recorded as GL_FILL and the front as GL_LINE, a request for GL_FILL passes the
    // first comparison as equal but differs in the second, so the call is made and both records
    // become GL_FILL.
    if (mode != m_eFrontBackPolygonMode || mode != m_eFrontPolygonMode) {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        m_eFrontBackPolygonMode = mode;
        m_eFrontPolygonMode = mode;
    }
}

void KRT_GLCache::CACHEglLightModelf(uint32_t parameter, float value) {
    // Only the last parameter and value are remembered. Setting two different parameters in turn
    // therefore sends every call, even when neither value changes.
    if (parameter == m_eLightModelParameter && value == m_fLightModelValue) {
        return;
    }
    glLightModelf(parameter, value);
    m_eLightModelParameter = parameter;
    m_fLightModelValue = value;
}

void KRT_GLCache::BindTexture(uint32_t name) {
    if (name != m_uiBoundTexture) {
        glBindTexture(GL_TEXTURE_2D, name);
        m_uiBoundTexture = name;
    }
}

// Brings the record to its defaults; it does not by itself bring the context there. The Disable
// calls act only on flags that are set, and the fields below are assigned without any OpenGL call,
// so FlushCache has to follow before the record can be relied on.
void KRT_GLCache::ResetCache() {
    DisableAllClipPlane();
    DisableAllLight();
    DisableLighting();
    DisableColorArray();
    DisableVertexArray();
    DisableColorMaterial();
    DisableTextureCoordArray();
    DisableNormalArray();
    DisableTexture2d();
    DisableTextureGenS();
    DisableTextureGenT();
    DisableCullFace();
    DisableScissorTest();
    DisableAlphaTest();
    DisableStencilTest();

    m_eFrontFace = GL_CCW;
    m_eShadeModel = GL_SMOOTH;
    // Together with the value 1.0f below this records two-sided lighting as on. OpenGL starts with
    // it off, so a new context differs from the record until FlushCache sends the pair.
    m_eLightModelParameter = GL_LIGHT_MODEL_TWO_SIDE;
    m_eMatrixMode = GL_MODELVIEW;
    m_eFrontPolygonMode = GL_FILL;
    m_eFrontBackPolygonMode = GL_FILL;
    // FlushCache sends no glBindTexture, so unlike the modes above this field is not written to
    // the context by a flush.
    m_uiBoundTexture = NO_TEXTURE;
    m_fLightModelValue = 1.0f;
    m_ucDepthMask = GL_TRUE;

    // Blending is forgotten, not switched off here; FlushCache writes it.
    m_uiEnableFlags = 0;
}

// Writes the modes and flags unconditionally, whatever the context held before. A capability added
// to the flags needs a line here as well; otherwise a new context keeps its own setting while the
// record claims another, and the next matching call is skipped.
void KRT_GLCache::FlushCache() {
    glMatrixMode(GL_MODELVIEW);
    glFrontFace(m_eFrontFace);
    glShadeModel(m_eShadeModel);
    glLightModelf(m_eLightModelParameter, m_fLightModelValue);
    glMatrixMode(m_eMatrixMode);
    // Back first: a front-and-back call also sets the front.
    glPolygonMode(GL_FRONT_AND_BACK, m_eFrontBackPolygonMode);
    glPolygonMode(GL_FRONT, m_eFrontPolygonMode);
    glDepthMask(m_ucDepthMask);

    for (unsigned int i = 0; i < MAX_CLIP_PLANE; ++i) {
        WriteServer(BIT_CLIP_PLANE0 + i, GL_CLIP_PLANE0 + i);
    }
    for (unsigned int i = 0; i < MAX_LIGHT; ++i) {
        WriteServer(BIT_LIGHT0 + i, GL_LIGHT0 + i);
    }
    WriteServer(BIT_LIGHTING, GL_LIGHTING);
    WriteClient(BIT_COLOR_ARRAY, GL_COLOR_ARRAY);
    WriteClient(BIT_VERTEX_ARRAY, GL_VERTEX_ARRAY);
    WriteClient(BIT_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY);
    WriteClient(BIT_NORMAL_ARRAY, GL_NORMAL_ARRAY);
    WriteServer(BIT_COLOR_MATERIAL, GL_COLOR_MATERIAL);
    WriteServer(BIT_TEXTURE_2D, GL_TEXTURE_2D);
    WriteServer(BIT_TEXTURE_GEN_S, GL_TEXTURE_GEN_S);
    WriteServer(BIT_TEXTURE_GEN_T, GL_TEXTURE_GEN_T);
    WriteServer(BIT_CULL_FACE, GL_CULL_FACE);
    WriteServer(BIT_SCISSOR_TEST, GL_SCISSOR_TEST);
    WriteServer(BIT_ALPHA_TEST, GL_ALPHA_TEST);
    WriteServer(BIT_STENCIL_TEST, GL_STENCIL_TEST);
    // Blending too: ResetCache forgets it without a call, so only this write makes the
    // context agree with the record.
    WriteServer(BIT_BLEND, GL_BLEND);
}
