// What puts pixels on the screen: meshes from their vertex buffers, full-viewport image
// planes, video layers and particle systems.
#include <epoxy/gl.h>

#include "render/KRT_GraphicsOGL.h"

#include "KRTAssert.h"
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_DrawList.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_ImagePlane.h"
#include "scene/KRT_Texture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace meshdraw {

// Every index names a vertex, every per-vertex array covers every vertex, and each buffer
// holds the array it stands for: nothing drawn can read outside what exists. recorded is
// cleared when a buffer size had to be asked of the driver.
bool CanDraw(const KRT_GeometryFGL& geometry, const KRT_GLBufferSizes& sizes, bool& recorded) {
    if (!geometry.AreArraysConsistent())
        return false;
    if (geometry.GetVertexPointer() &&
        !sizes.Covers(geometry.GetVBOVertex(), int64_t{geometry.GetVertexCount()} * 12, &recorded))
        return false;
    if (geometry.GetNormalPointer() &&
        !sizes.Covers(geometry.GetVBONormal(), int64_t{geometry.GetNormalCount()} * 12, &recorded))
        return false;
    if (geometry.GetTexCoordPointer() &&
        !sizes.Covers(geometry.GetVBOTexCoord(), int64_t{geometry.GetTexCoordCount()} * 8,
                      &recorded))
        return false;
    if (geometry.GetColorPointer() &&
        !sizes.Covers(geometry.GetVBOColor(), int64_t{geometry.GetColorCount()} * 4, &recorded))
        return false;
    return true;
}

// CanDraw, answered once for as long as neither the geometry's arrays and buffer names nor
// the record of buffer sizes change: most meshes are drawn unchanged frame after frame.
bool CanDrawNow(KRT_GeometryFGL& geometry, const KRT_GLBufferSizes& sizes) {
    const uint64_t stamp = geometry.GetDrawStamp() + sizes.GetVersion();
    if (geometry.GetCheckedDrawStamp() == stamp)
        return true;
    bool recorded = true;
    if (!CanDraw(geometry, sizes, recorded))
        return false;
    geometry.SetCheckedDrawStamp(recorded ? stamp : 0);
    return true;
}

// The cache's switch for one capability, called only when its record differs: a run of
// meshes alike then costs a comparison per capability, not a call.
void Switch(KRT_GLCache& cache, unsigned int bit, bool on, void (KRT_GLCache::*enable)(),
            void (KRT_GLCache::*disable)()) {
    if (cache.IsFlagSet(bit) != on)
        (cache.*(on ? enable : disable))();
}

// The mesh's alpha as it takes effect: above 1 is opaque; not a number means no fading.
float EffectiveAlpha(float alpha) {
    if (std::isnan(alpha))
        return 0.0f;
    return std::min(alpha, 1.0f);
}

// The vertex colours with each alpha byte scaled by alpha (red, green, blue unchanged).
std::vector<uint32_t> FadeColors(const uint32_t* colors, int count, float alpha) {
    std::vector<uint32_t> faded(colors, colors + count);
    for (uint32_t& color : faded) {
        uint8_t bytes[4];
        std::memcpy(bytes, &color, sizeof bytes);
        const float value = static_cast<float>(bytes[3]) / 255.0f * alpha * 255.0f;
        bytes[3] = value <= 0.0f ? 0 : static_cast<uint8_t>(std::min(value, 255.0f));
        std::memcpy(&color, bytes, sizeof bytes);
    }
    return faded;
}

// The vertex, normal and texture-coordinate arrays read from the mesh's buffers, those it
// lacks switched off; drawing the same mesh again points nothing anew. Answers whether the
// mesh has normals.
bool PointArrays(KRT_GLCache& cache, KRT_GLDrawStateCache& states, KRT_GeometryFGL& mesh) {
    const GLenum dataType = static_cast<GLenum>(mesh.GetDataType());
    const bool hasVertices = mesh.GetVertexPointer() != nullptr;
    Switch(cache, KRT_GLCache::BIT_VERTEX_ARRAY, hasVertices, &KRT_GLCache::EnableVertexArray,
           &KRT_GLCache::DisableVertexArray);
    if (hasVertices)
        states.PointArray(KRT_GLDrawStateCache::VERTEX_ARRAY, mesh.GetVBOVertex(), dataType);

    const bool hasNormals = mesh.GetNormalPointer() != nullptr;
    Switch(cache, KRT_GLCache::BIT_NORMAL_ARRAY, hasNormals, &KRT_GLCache::EnableNormalArray,
           &KRT_GLCache::DisableNormalArray);
    if (hasNormals)
        states.PointArray(KRT_GLDrawStateCache::NORMAL_ARRAY, mesh.GetVBONormal(), GL_FLOAT);

    const bool hasTexCoords = mesh.GetTexCoordPointer() != nullptr;
    Switch(cache, KRT_GLCache::BIT_TEXTURE_COORD_ARRAY, hasTexCoords,
           &KRT_GLCache::EnableTextureCoordArray, &KRT_GLCache::DisableTextureCoordArray);
    if (hasTexCoords)
        states.PointArray(KRT_GLDrawStateCache::TEXTURE_COORD_ARRAY, mesh.GetVBOTexCoord(),
                          dataType);
    return hasNormals;
}

} // namespace meshdraw

namespace planedraw {

void LoadIdentityMatrices(KRT_GLCache& cache) {
    for (const GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        cache.CACHEglMatrixMode(mode);
        glLoadIdentity();
    }
}

// Filtering, wrapping and environment of a picture drawn as it is.
void SetPictureTextureUnit(KRT_GLCache& cache) {
    cache.DisableTextureGenS();
    cache.DisableTextureGenT();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Client arrays for six vertices given in memory.
void SetRectangleArrays(KRT_GLCache& cache) {
    cache.CACHEglFrontPolygonMode(GL_FILL);
    cache.CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    cache.EnableCullFace();
    cache.EnableVertexArray();
    cache.EnableTextureCoordArray();
    cache.DisableNormalArray();
    cache.DisableColorArray();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glColorPointer(3, GL_FLOAT, 0, nullptr);
}

void DrawRectangle(const GLfloat* vertices, const GLfloat* texCoords) {
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLES, 0, KRT_ImagePlane::PLANE_VERTEX_COUNT);
}

void RestoreAfterRectangle(KRT_GLCache& cache) {
    cache.DisableVertexArray();
    cache.DisableTextureCoordArray();
    cache.EnableLighting();
    cache.EnableAlphaTest();
    cache.CACHEglDepthMask(GL_TRUE);
    cache.EnableDepthTest();
}

} // namespace planedraw

namespace particledraw {

struct Corner {
    KRT_Vector3D position;
    GLfloat s;
    GLfloat t;
};

// alpha x particle alpha as a colour byte.
GLubyte AlphaByte(float alpha, float particleAlpha) {
    const float value = alpha * particleAlpha;
    if (!(value > 0.0f))
        return 0;
    return static_cast<GLubyte>(std::min(value, 255.0f));
}

struct Quad {
    Corner corners[4];
};

Quad PlaceParticle(const KRT_Particle& system, const KRT_Particle& particle) {
    const float w = particle.GetHalfWidth();
    const float h = particle.GetHalfHeight();
    Corner corners[4] = {{{-w, h, 0.0f}, 0.0f, 1.0f},
                         {{-w, -h, 0.0f}, 0.0f, 0.0f},
                         {{w, -h, 0.0f}, 1.0f, 0.0f},
                         {{w, h, 0.0f}, 1.0f, 1.0f}};
    const bool rotated = particle.GetRotation() != 0.0f || particle.GetPathRotation() != 0.0f;
    const float angle = particle.GetRotation() + particle.GetPathRotation();
    const KRT_Vector3D& position = particle.GetPosition();

    switch (system.GetRenderMode()) {
    case KRT_Particle::RENDER_CONTAINER:
    case KRT_Particle::RENDER_WORLD:
        if (rotated) {
            KRT_Matrix placement = KRT_Matrix::IDENTITY;
            placement.translate(position);
            placement.rotate_z(angle);
            for (Corner& corner : corners)
                corner.position *= placement;
        } else {
            for (Corner& corner : corners)
                corner.position += position;
        }
        break;
    case KRT_Particle::RENDER_CONTAINER_BILLBOARD: {
        const KRT_Vector3D centre = position * system.GetContainerMatrix();
        KRT_Matrix facing = system.GetBillboardMatrix();
        if (rotated)
            facing.rotate_z(angle);
        facing.scale(system.GetAbsScale());
        for (Corner& corner : corners)
            corner.position = corner.position * facing + centre;
        break;
    }
    case KRT_Particle::RENDER_WORLD_BILLBOARD: {
        KRT_Matrix facing = system.GetBillboardMatrix();
        if (rotated)
            facing.rotate_z(angle);
        for (Corner& corner : corners)
            corner.position = corner.position * facing + position;
        break;
    }
    }
    return {{corners[0], corners[1], corners[2], corners[3]}};
}

void DrawParticle(const Quad& quad, const KRT_Particle& particle, bool colorFlag, float alpha) {
    glBegin(GL_TRIANGLE_FAN);
    if (colorFlag)
        glColor4ub(particle.GetRed(), particle.GetGreen(), particle.GetBlue(),
                   AlphaByte(alpha, particle.GetAlpha()));
    for (const Corner& corner : quad.corners) {
        glTexCoord2f(corner.s, corner.t);
        glVertex3f(corner.position.x, corner.position.y, corner.position.z);
    }
    glEnd();
}

bool IsKnownMode(int mode) {
    return mode >= KRT_Particle::RENDER_CONTAINER && mode <= KRT_Particle::RENDER_WORLD_BILLBOARD;
}

} // namespace particledraw

int KRT_GraphicsOGL::RenderGeometry(const std::shared_ptr<KRT_GeometryFGL>& geometry, float alpha,
                                    const std::shared_ptr<KRT_Container>& container,
                                    KRT_RENDER_MODE mode) {
    (void)container;
    (void)mode;
    KRT_ASSERT(geometry);
    KRT_GeometryFGL& mesh = *geometry;
    if (!mesh.IsReady())
        return 1;
    if (!meshdraw::CanDrawNow(mesh, m_bufferSizes))
        return 0;

    KRT_GLCache& cache = *m_pGLCache;
    KRT_GLDrawStateCache& states = m_drawStates;
    if (!meshdraw::PointArrays(cache, states, mesh))
        glNormal3f(0.0f, 0.0f, 1.0f);

    const bool hasColors = mesh.GetColorPointer() != nullptr;
    if (hasColors) {
        cache.EnableColorArray();
        cache.EnableColorMaterial();
        // Colour material makes the vertex colours the material's ambient and diffuse.
        states.ForgetMaterial();
        const float fade = meshdraw::EffectiveAlpha(alpha);
        // The buffer keeps the colours faded by the alpha recorded with the mesh; any other
        // alpha, 1 included, builds them again from the unfaded colours.
        if (fade != 0.0f && fade != mesh.GetCurrentVertexColorAlpha()) {
            const int count = mesh.GetColorCount();
            mesh.SetAlphaColorPointer(meshdraw::FadeColors(mesh.GetColorPointer(), count, fade));
            glBindBuffer(GL_ARRAY_BUFFER, mesh.GetVBOColor());
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(int64_t{count} * 4),
                         mesh.GetAlphaColorPointer(), GL_STATIC_DRAW);
            m_bufferSizes.RecordBoundArrayBuffer(mesh.GetVBOColor());
            mesh.SetCurrentVertexColorAlpha(fade);
        }
        states.PointArray(KRT_GLDrawStateCache::COLOR_ARRAY, mesh.GetVBOColor(),
                          GL_UNSIGNED_BYTE);
    } else {
        meshdraw::Switch(cache, KRT_GLCache::BIT_COLOR_MATERIAL, false,
                         &KRT_GLCache::EnableColorMaterial, &KRT_GLCache::DisableColorMaterial);
        meshdraw::Switch(cache, KRT_GLCache::BIT_COLOR_ARRAY, false,
                         &KRT_GLCache::EnableColorArray, &KRT_GLCache::DisableColorArray);
    }

    if (mesh.GetIndexPointer() && mesh.GetIndexCount() > 0) {
        const GLenum mode = static_cast<GLenum>(mesh.GetDrawMode());
        const GLenum indexType = static_cast<GLenum>(mesh.GetIndexSize());
        const int64_t crude = MeshCrudePrice(mesh);
        const int64_t price = MeshPrice(mesh, crude, nullptr);
        const Submission how = Submit(price, crude);
        const bool whole = how == Submission::WHOLE;
        if (how == Submission::SLICES) {
            // Too large to submit unmeasured: in slices, as far as the scene's share goes.
            DrawMeshInSlices(mesh);
        } else if (how == Submission::NONE) {
            // The scene's share is spent.
        } else if (mesh.IsIndexBufferCurrent()) {
            states.BindElementBuffer(mesh.GetVBOIndex());
            glDrawElements(mode, mesh.GetIndexCount(), indexType, nullptr);
        } else {
            // Indices changed since the upload (or no buffer could be made): from memory.
            states.BindElementBuffer(0);
            glDrawElements(mode, mesh.GetIndexCount(), indexType, mesh.GetIndexPointer());
        }
        if (whole)
            m_slices.Add(price);
        if (hasColors) {
            cache.DisableColorMaterial();
            cache.DisableColorArray();
        }
    }
    // Vertex colours overwrote the current colour and material through colour material:
    // the next container must apply its own again.
    if (hasColors)
        InvalidateColorRecord();
    return 1;
}

unsigned int KRT_GraphicsOGL::DrawMeshAgain(KRT_GeometryFGL& mesh, const KRT_DrawRecord* records,
                                            unsigned int count, const KRT_Color*& lastMaterial) {
    // Only a mesh drawn from its buffers alone, without vertex colours (which rewrite the
    // material), and only while lighting and the colour record are as a lit draw left them.
    if (count == 0 || !mesh.IsReady() || !meshdraw::CanDrawNow(mesh, m_bufferSizes) ||
        mesh.GetColorPointer() != nullptr || mesh.GetIndexPointer() == nullptr ||
        mesh.GetIndexCount() <= 0 || !mesh.IsIndexBufferCurrent() || !m_bColorRecordValid ||
        !m_pGLCache->IsFlagSet(KRT_GLCache::BIT_LIGHTING) ||
        m_pGLCache->IsFlagSet(KRT_GLCache::BIT_COLOR_MATERIAL) ||
        m_pGLCache->IsFlagSet(KRT_GLCache::BIT_COLOR_ARRAY))
        return 0;

    // What RenderGeometry sets up for this mesh; nothing reaches OpenGL when it drew the
    // mesh last, which is when this is called.
    KRT_GLCache& cache = *m_pGLCache;
    const bool hasNormals = meshdraw::PointArrays(cache, m_drawStates, mesh);
    m_drawStates.BindElementBuffer(mesh.GetVBOIndex());
    cache.CACHEglMatrixMode(GL_MODELVIEW);

    // Per record what the full way sends for a plain container once the above is in force:
    // its matrix, its material when another one was applied last, the draw.
    const GLenum mode = static_cast<GLenum>(mesh.GetDrawMode());
    const GLenum indexType = static_cast<GLenum>(mesh.GetIndexSize());
    const GLsizei indexCount = mesh.GetIndexCount();
    // Each repeat as unmeasured as the full way would leave it; one that does not fit is
    // left to the full way, which slices it.
    const int64_t crude = MeshCrudePrice(mesh);
    m_bModelViewKnown = false;
    for (unsigned int i = 0; i < count; ++i) {
        const KRT_DrawRecord& record = records[i];
        const int64_t price = MeshPrice(mesh, crude, record.world.data());
        if (!m_slices.Fits(price))
            return i;
        m_slices.Add(price);
        glLoadMatrixf(record.world.data());
        if (record.materialId != lastMaterial) {
            ApplyMaterial(record.material);
            lastMaterial = record.materialId;
        }
        if (!hasNormals)
            glNormal3f(0.0f, 0.0f, 1.0f);
        glDrawElements(mode, indexCount, indexType, nullptr);
    }
    return count;
}

int KRT_GraphicsOGL::RenderPlaneImage(KRT_ImagePlane& plane, float scaleX, float scaleY,
                                      bool blend) {
    ForgetMatrices();
    // A zero or unbounded scale has no picture to show.
    if (!std::isfinite(1.0f / scaleX) || !std::isfinite(1.0f / scaleY))
        return 0;

    KRT_GLCache& cache = *m_pGLCache;
    cache.DisableDepthTest();
    cache.CACHEglDepthMask(GL_FALSE);
    planedraw::LoadIdentityMatrices(cache);
    glScalef(1.0f / scaleX, 1.0f / scaleY, 1.0f);

    cache.EnableTexture2d();
    if (plane.GetImage())
        RenderImage(plane.GetImage());
    else
        SetCurrentTexture(KRT_TextureName{m_uiDummyTexture});

    cache.DisableAllClipPlane();
    if (blend) {
        cache.EnableBlending();
        cache.EnableAlphaTest();
    } else {
        cache.DisableBlending();
        cache.DisableAlphaTest();
    }
    planedraw::SetPictureTextureUnit(cache);
    cache.DisableLighting();
    planedraw::SetRectangleArrays(cache);
    planedraw::DrawRectangle(&KRT_ImagePlane::PLANE_VERTEX_OGL[0][0],
                             &KRT_ImagePlane::PLANE_UV_OGL[0][0]);
    m_drawStates.ForgetArrays();
    planedraw::RestoreAfterRectangle(cache);
    return 1;
}

int KRT_GraphicsOGL::RenderDVEContainer(std::shared_ptr<KRT_DVEContainer> dve,
                                        KRT_RenderViewport* viewport) {
    ForgetMatrices();
    KRT_ASSERT(dve);
    if (!viewport)
        return 0;
    const std::shared_ptr<KRT_Texture> texture = dve->GetTexture();
    const std::shared_ptr<KRT_Image> source = texture ? texture->GetImage() : nullptr;
    if (!source)
        return 0;
    // A live input shows the picture of the media playing it; a still picture shows itself.
    std::shared_ptr<KRT_Image> picture = source;
    if (source->GetVideoSourceNumber() >= 0) {
        const std::wstring input =
            viewport->GetVideoInput(static_cast<uint64_t>(source->GetVideoSourceNumber()));
        picture = m_mediaImageLookup && !input.empty() ? m_mediaImageLookup(input) : nullptr;
        if (!picture)
            return 0;
    }
    // The picture's size places its content in the texture.
    if (picture->GetWidth() == 0 || picture->GetHeight() == 0)
        return 0;

    KRT_GLCache& cache = *m_pGLCache;
    cache.DisableDepthTest();
    cache.CACHEglDepthMask(GL_FALSE);
    planedraw::LoadIdentityMatrices(cache);

    // A 16:9 frame filling the viewport; what overflows is cut.
    const float W = static_cast<float>(viewport->GetWidth());
    const float H = static_cast<float>(viewport->GetHeight());
    if (W / 16.0f <= H / 9.0f)
        glScalef(16.0f * H / (9.0f * W), 1.0f, 1.0f);
    else
        glScalef(1.0f, 9.0f * W / (16.0f * H), 1.0f);

    cache.EnableTexture2d();
    RenderImage(picture);

    cache.DisableAllClipPlane();
    cache.DisableBlending();
    cache.DisableAlphaTest();
    planedraw::SetPictureTextureUnit(cache);
    cache.DisableLighting();

    float alpha = dve->GetAlpha();
    if (std::isnan(alpha))
        alpha = 1.0f;
    if (alpha != 1.0f) {
        // The picture's texels times (1, 1, 1, alpha): only the opacity changes.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1.0f, 1.0f, 1.0f, std::clamp(alpha, 0.0f, 1.0f));
        cache.EnableBlending();
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    planedraw::SetRectangleArrays(cache);

    const float sx = dve->GetSizeX();
    const float sy = dve->GetSizeY();
    const float px = dve->GetPositionX();
    const float py = dve->GetPositionY();
    const float l = dve->GetCropLeft();
    const float t = dve->GetCropTop();
    const float r = dve->GetCropRight();
    const float b = dve->GetCropBottom();
    const float left = 2.0f * (px + sx * l) - 1.0f;
    const float right = 2.0f * (px + sx - sx * r) - 1.0f;
    const float top = 2.0f * (1.0f - py - sy * t) - 1.0f;
    const float bottom = 2.0f * (1.0f - py - sy + sy * b) - 1.0f;
    const float us =
        static_cast<float>(picture->GetContentWidth()) / static_cast<float>(picture->GetWidth());
    const float vs =
        static_cast<float>(picture->GetContentHeight()) / static_cast<float>(picture->GetHeight());
    const float u0 = us * l;
    const float u1 = us * (1.0f - r);
    const float vTop = vs * (1.0f - t);
    const float vBottom = vs * b;
    const GLfloat vertices[12] = {right, top, left, top,    left,  bottom,
                                  right, top, left, bottom, right, bottom};
    const GLfloat texCoords[12] = {u1, vTop, u0, vTop,    u0, vBottom,
                                   u1, vTop, u0, vBottom, u1, vBottom};
    planedraw::DrawRectangle(vertices, texCoords);
    m_drawStates.ForgetArrays();

    planedraw::RestoreAfterRectangle(cache);
    return 1;
}

int KRT_GraphicsOGL::RenderParticleNoArray(std::shared_ptr<KRT_Particle> particle, bool colorFlag,
                                           float alpha) {
    KRT_ASSERT(particle);
    const KRT_Particle& system = *particle;
    const int mode = system.GetRenderMode();
    if (!particledraw::IsKnownMode(mode))
        return 1;
    // Mode 0 draws in the container's space, which the draw pass has loaded.
    const bool ownSpace = mode != KRT_Particle::RENDER_CONTAINER;
    if (ownSpace)
        SetModelViewMatrix(KRT_Matrix::IDENTITY, true);
    const int count = system.GetCurrentNumberOfParticle();
    // Each particle's quad is priced by its corners once a view-filling one would not fit
    // unmeasured, and from then on for the rest of the drawing: after a wait the view-filling
    // price would fit again, and a few of them would spend what a wait leaves on what the
    // closer price knows to be specks. Past the scene's share the rest are left out.
    const int64_t crude = CrudePrice(2, 3, 4);
    float clip[16];
    bool clipRead = false;
    for (int i = 0; i < count; ++i) {
        const CSortCell* cell = system.GetSortedCellPtr(i);
        if (!cell || !cell->m_spParticle)
            continue;
        const particledraw::Quad quad = particledraw::PlaceParticle(system, *cell->m_spParticle);
        int64_t price = crude;
        if (m_slices.Close() || !m_slices.Fits(crude)) {
            m_slices.PriceClosely();
            if (!clipRead) {
                ReadClipMatrix(clip);
                clipRead = true;
            }
            const float* xyz[4];
            for (int k = 0; k < 4; ++k)
                xyz[k] = &quad.corners[k].position.x;
            price = QuadPrice(clip, xyz);
            if (!m_slices.Fits(price) && !MeasureRasteriser()) {
                m_bCut = m_bCut || i == 0;
                break;
            }
        }
        m_slices.Add(price);
        particledraw::DrawParticle(quad, *cell->m_spParticle, colorFlag, alpha);
    }
    if (ownSpace)
        PopModelViewMatrix();
    return 1;
}

int KRT_GraphicsOGL::RenderParticleWithArray(std::shared_ptr<KRT_Particle> particle) {
    KRT_ASSERT(particle);
    const KRT_Particle& system = *particle;
    const bool ownSpace = system.GetRenderMode() != KRT_Particle::RENDER_CONTAINER;
    if (ownSpace)
        SetModelViewMatrix(KRT_Matrix::IDENTITY, true);

    const int64_t vertexCount = int64_t{system.GetCurrentNumberOfParticle()} * 6;
    const float* vertices = system.GetVertexDataPtr();
    const float* texCoords = system.GetTextureCoordDataPtr();
    const uint8_t* colors = system.GetColorDataPtr();
    if (vertexCount > 0 && vertexCount <= INT_MAX && vertices && texCoords && colors) {
        // The arrays live in client memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(3, GL_FLOAT, 0, vertices);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        const auto particles = static_cast<uint64_t>(vertexCount / 6);
        const int64_t crude = CrudePrice(particles * 2, 3, static_cast<uint64_t>(vertexCount));
        const Submission how = Submit(crude, crude);
        if (how == Submission::WHOLE) {
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertexCount));
            m_slices.Add(crude);
        } else if (how == Submission::SLICES) {
            // Past the scene's share the rest of the particles are left out.
            DrawParticleArrayInSlices(vertices, particles);
        }
        m_drawStates.ForgetArrays();
    }

    if (ownSpace)
        PopModelViewMatrix();
    EnableColorArray(false);
    EnableTextureCoordArray(false);
    EnableVertexArray(false);
    return 1;
}
