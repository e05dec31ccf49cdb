/*
 * Checks the engine's own records of OpenGL state against the driver's answers.
 * ExpectCacheMatchesContext walks the table from GLCachedCapabilities and then the single values;
 * ExpectDrawStatesMatchContext does the same for buffer bindings. Both use EXPECT, so that one
 * call can report several differences, and end with glGetError, which takes a pending error off
 * the context. The context the records were made for has to be current.
 */
#pragma once
// Compares every record of the GL state cache with what the current context reports,
// and fails on a pending OpenGL error.
#include <epoxy/gl.h>

#include "render/KRT_GLCache.h"
#include "render/KRT_GLDrawStateCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm::test {

// Pairs a bit of KRT_GLCache with the capability glIsEnabled is asked about.
struct GLCachedCapability {
    unsigned int bit;
    GLenum cap;
};

inline std::vector<GLCachedCapability> GLCachedCapabilities() {
    std::vector<GLCachedCapability> caps;
    // Bits and GL names run in step: i = 2 pairs BIT_CLIP_PLANE0 + 2 with GL_CLIP_PLANE2. An index
    // past the context's limit would raise GL_INVALID_ENUM, which the error check at the end
    // reports.
    for (unsigned int i = 0; i < KRT_GLCache::MAX_CLIP_PLANE; ++i)
        caps.push_back({KRT_GLCache::BIT_CLIP_PLANE0 + i, GL_CLIP_PLANE0 + i});
    for (unsigned int i = 0; i < KRT_GLCache::MAX_LIGHT; ++i)
        caps.push_back({KRT_GLCache::BIT_LIGHT0 + i, GL_LIGHT0 + i});
    // A capability newly cached has to be added here too, or it goes unchecked. The texture
    // entries are answered for the active texture unit, GL_TEXTURE_COORD_ARRAY for the client's
    // active one.
    caps.insert(caps.end(), {
                                {KRT_GLCache::BIT_LIGHTING, GL_LIGHTING},
                                {KRT_GLCache::BIT_COLOR_ARRAY, GL_COLOR_ARRAY},
                                {KRT_GLCache::BIT_VERTEX_ARRAY, GL_VERTEX_ARRAY},
                                {KRT_GLCache::BIT_COLOR_MATERIAL, GL_COLOR_MATERIAL},
                                {KRT_GLCache::BIT_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY},
                                {KRT_GLCache::BIT_NORMAL_ARRAY, GL_NORMAL_ARRAY},
                                {KRT_GLCache::BIT_TEXTURE_2D, GL_TEXTURE_2D},
                                {KRT_GLCache::BIT_TEXTURE_GEN_S, GL_TEXTURE_GEN_S},
                                {KRT_GLCache::BIT_TEXTURE_GEN_T, GL_TEXTURE_GEN_T},
                                {KRT_GLCache::BIT_CULL_FACE, GL_CULL_FACE},
                                {KRT_GLCache::BIT_SCISSOR_TEST, GL_SCISSOR_TEST},
                                {KRT_GLCache::BIT_ALPHA_TEST, GL_ALPHA_TEST},
                                {KRT_GLCache::BIT_STENCIL_TEST, GL_STENCIL_TEST},
                                {KRT_GLCache::BIT_BLEND, GL_BLEND},
                            });
    return caps;
}

// Has room for one int, so name must be a state with a single value.
inline GLint GLGetInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

inline void ExpectCacheMatchesContext(const KRT_GLCache& cache, const std::string& where) {
    SCOPED_TRACE(where);
    for (const GLCachedCapability& c : GLCachedCapabilities()) {
        EXPECT_EQ(cache.IsFlagSet(c.bit), glIsEnabled(c.cap) == GL_TRUE) << "bit " << c.bit;
    }
    EXPECT_EQ(static_cast<GLint>(cache.GetFrontFace()), GLGetInt(GL_FRONT_FACE));
    EXPECT_EQ(static_cast<GLint>(cache.GetShadeModel()), GLGetInt(GL_SHADE_MODEL));
    EXPECT_EQ(static_cast<GLint>(cache.GetMatrixMode()), GLGetInt(GL_MATRIX_MODE));
    // GL answers two values, front then back.
    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(static_cast<GLint>(cache.GetFrontPolygonMode()), polygonMode[0]);
    EXPECT_EQ(static_cast<GLint>(cache.GetFrontBackPolygonMode()), polygonMode[1]);
    GLboolean modelFlag = GL_FALSE;
    // Asked for as a boolean and compared by being nonzero, so a cached 1.0f matches GL_TRUE. The
    // parameter must have one value; GL_LIGHT_MODEL_AMBIENT would write four.
    glGetBooleanv(cache.GetLightModelParameter(), &modelFlag);
    EXPECT_EQ(cache.GetLightModelValue() != 0.0f, modelFlag == GL_TRUE);
    EXPECT_EQ(static_cast<GLint>(cache.GetDepthMask()), GLGetInt(GL_DEPTH_WRITEMASK));
    // With NO_TEXTURE there is no recorded name to compare the binding with.
    if (cache.GetBoundTexture() != KRT_GLCache::NO_TEXTURE) {
        EXPECT_EQ(static_cast<GLint>(cache.GetBoundTexture()), GLGetInt(GL_TEXTURE_BINDING_2D));
    }
    // An error left by earlier code fails here too, not just one from the queries above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The buffers the draw-state record believes the arrays read from and the element buffer
// bound, against the context; states it does not claim to know are not compared.
inline void ExpectDrawStatesMatchContext(const KRT_GLDrawStateCache& states,
                                         const std::string& where) {
    SCOPED_TRACE(where);
    // These are the buffers latched when an array's pointer was set, not the present
    // GL_ARRAY_BUFFER binding, which may have changed since.
    const struct {
        KRT_GLDrawStateCache::ARRAY array;
        GLenum binding;
    } arrays[] = {
        {KRT_GLDrawStateCache::VERTEX_ARRAY, GL_VERTEX_ARRAY_BUFFER_BINDING},
        {KRT_GLDrawStateCache::NORMAL_ARRAY, GL_NORMAL_ARRAY_BUFFER_BINDING},
        {KRT_GLDrawStateCache::TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING},
        {KRT_GLDrawStateCache::COLOR_ARRAY, GL_COLOR_ARRAY_BUFFER_BINDING},
    };
    for (const auto& a : arrays) {
        const uint32_t recorded = states.GetArrayBuffer(a.array);
        if (recorded != KRT_GLDrawStateCache::UNKNOWN) {
            EXPECT_EQ(static_cast<GLint>(recorded), GLGetInt(a.binding)) << "array " << a.array;
        }
    }
    if (states.GetElementBuffer() != KRT_GLDrawStateCache::UNKNOWN) {
        EXPECT_EQ(static_cast<GLint>(states.GetElementBuffer()),
                  GLGetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace quelm::test
