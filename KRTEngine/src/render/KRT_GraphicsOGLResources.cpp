// Scene resources as OpenGL objects: vertex buffers, image and video textures, the dummy
// texture and the YUV conversion program, and giving their names back.
#include "render/KRT_GraphicsOGL.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "KRTGLContext.h"
#include "KRTPlatform.h"
#include "KRT_GLImageFormat.h"
#include "UtfConverter.h"
#include "render/KRT_GLReleaseQueue.h"
#include "render/KRT_TextureName.h"
#include "render/KRT_YUVConversion.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_ImagePlane.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Bounds the retry loop in MakeBuffer: after ten names that glIsBuffer did not confirm, the caller
// gets 0 and has to do without the buffer.
constexpr int MAX_BUFFER_ATTEMPTS = 10;
constexpr const wchar_t* SHADER_FILE = L"gl_fs_convertYUVtoRGBA.obj";

// Image sides arrive as tightly packed rows; OpenGL's default would pad each to 4 bytes.
class ScopedUnpackAlignment {
public:
    // The old value is read back rather than assumed, so scopes can nest. An RGB picture 5 pixels
    // wide has rows of 15 bytes; with an alignment of 4 OpenGL would step 16 bytes per row, skew
    // the picture and read past the end of the data.
    ScopedUnpackAlignment() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previous);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~ScopedUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_previous); }
    // A copy would restore the alignment a second time, possibly over a value set in between.
    ScopedUnpackAlignment(const ScopedUnpackAlignment&) = delete;
    ScopedUnpackAlignment& operator=(const ScopedUnpackAlignment&) = delete;

private:
    GLint m_previous = 4;
};

// The framebuffer the window draws into (not 0 for a multisampled window), bound again after
// drawing into a video texture's own.
class ScopedFramebufferBinding {
public:
    // Must be constructed before the other framebuffer is bound, because whatever is bound at this
    // moment is what the destructor brings back.
    ScopedFramebufferBinding() { glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_previous); }
    ~ScopedFramebufferBinding() {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(m_previous));
    }
    ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
    ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

private:
    GLint m_previous = 0;
};

// Empties the error flags so that the next glGetError speaks for the calls made after this one.
// The limit of 32 ends the loop even if glGetError keeps answering with an error, as it may
// without a usable context.
void ClearGLErrors() {
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Gives 0 when the query leaves size untouched; LuminanceTextureSize then computes a width of 0
// and returns nothing.
uint32_t MaxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// The luminance texture that holds a YUV frame's bytes row after row: as wide as the image
// (at most the GL maximum) and the image height doubled until the frame fits, clamped to
// the GL maximum. Nothing for an image without area.
struct LuminanceSize {
    uint32_t width;
    uint32_t height;
};

// Width comes from the image sides but the byte count from the content sides. If FrameSize gives
// 3,110,400 bytes for a 1920x1080 image, 1080 rows hold 2,073,600, so the height doubles once to
// 2160. CreateVideoTexture and UpdateVideoTexture both call this and must get the same answer,
// since one allocates the texture and the other fills it.
std::optional<LuminanceSize> LuminanceTextureSize(const KRT_Image& image, uint32_t maxSide) {
    const uint32_t width = std::min<uint32_t>(image.GetWidth(), maxSide);
    uint64_t height = std::min<uint32_t>(image.GetHeight(), maxSide);
    if (width == 0 || height == 0)
        return std::nullopt;
    const uint64_t bytes =
        KRT_YUVConversion::FrameSize(image.GetContentWidth(), image.GetContentHeight());
    // The height is 64 bits wide, so neither the product nor the last doubling can overflow. When
    // maxSide stops the loop the texture may still be too small for the frame; UpdateVideoTexture
    // compares the rows it needs with this height and refuses.
    while (uint64_t{width} * height < bytes && height < maxSide)
        height *= 2;
    return LuminanceSize{width, static_cast<uint32_t>(std::min<uint64_t>(height, maxSide))};
}

// Makes one buffer object bound to the target; a name the driver does not confirm is
// given back and another one tried. 0 after the last attempt.
GLuint MakeBuffer(GLenum target) {
    for (int attempt = 0; attempt < MAX_BUFFER_ATTEMPTS; ++attempt) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        // glGenBuffers merely reserves a name; it becomes a buffer object at its first bind, so
        // glIsBuffer would answer false if it were asked before this line. On success the buffer
        // stays bound, and callers go straight on to glBufferData.
        glBindBuffer(target, name);
        if (name != 0 && glIsBuffer(name))
            return name;
        if (name != 0) {
            glBindBuffer(target, 0);
            glDeleteBuffers(1, &name);
        }
        KRTPlatform::KrtSleep(1);
    }
    return 0;
}

// Copies bytes into a pixel buffer bound to GL_PIXEL_UNPACK_BUFFER; false when the
// driver would not map it.
bool FillPixelBuffer(GLuint buffer, const void* data, uint64_t size) {
    // The buffer is left bound whatever the result. After success the caller passes a null pointer
    // to the texture call, which OpenGL reads as offset 0 in this buffer; the caller must then
    // bind 0 again.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // Passing no data asks for new storage of this size, so the driver need not wait for an
    // earlier upload that still reads the old contents.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
    void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    if (mapped == nullptr)
        return false;
    std::memcpy(mapped, data, static_cast<size_t>(size));
    // GL_FALSE means the contents were lost while mapped, so the copy must not be used even though
    // the mapping itself worked.
    return glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
}

// Deletes a texture and keeps the cache's record of the bound texture true.
void DeleteTexture(KRT_GLCache& cache, GLuint name) {
    if (name == 0)
        return;
    glDeleteTextures(1, &name);
    // OpenGL drops the binding of a deleted texture and may hand out the same name again. A record
    // still holding the old name would make a new texture with that name look bound already.
    if (cache.GetBoundTexture() == name)
        cache.InvalidateBoundTexture();
}

// The index list goes into an element buffer too, so that drawing does not send it every
// time. Without one the geometry still draws, from the list in memory.
void CreateIndexBuffer(KRT_GLDrawStateCache& states, KRT_GeometryFGL& geometry) {
    // The old buffer goes first, so each early return below leaves the index name at 0, the state
    // in which drawing takes the list from memory.
    if (GLuint old = geometry.GetVBOIndex(); old != 0) {
        glDeleteBuffers(1, &old);
        geometry.SetVBOIndex(0);
    }
    const uint16_t* indices = geometry.GetIndexPointer();
    const int count = geometry.GetIndexCount();
    if (indices == nullptr || count <= 0)
        return;
    // MakeBuffer binds with plain OpenGL calls that the state cache does not see, so its record of
    // bound buffers has to be dropped.
    states.ForgetBuffers();
    const GLuint name = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER);
    if (name == 0)
        return;
    ClearGLErrors();
    // Two bytes for each 16-bit index, so 6 indices take 12 bytes. The product is formed in 64
    // bits because a large count times 2 would overflow an int.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(int64_t{count} * 2), indices,
                 GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &name);
        return;
    }
    // The buffer is bound already; going through the cache gives it a true record again after
    // ForgetBuffers.
    states.BindElementBuffer(name);
    geometry.SetVBOIndex(name);
}

// The detail text is passed as an argument, not as the format, so percent signs in a driver's log
// are not interpreted. Without a KRTError singleton the message is dropped.
void SubmitRenderLog(const wchar_t* format, const std::wstring& detail) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(600, L"RenderEngine", format, detail.c_str());
}

} // namespace

// --- geometry ---

int KRT_GraphicsOGL::CreateGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) {
    KRT_ASSERT(geometry);
    // Returns 1 just when this call uploaded the geometry. A geometry that is ready already gets
    // 0, as do refusals and failures, so a caller that needs to tell them apart must ask IsReady.
    if (geometry->IsReady())
        return 0;
    // Arrays from files may name vertices that do not exist; such a geometry is never
    // uploaded, so it is never drawn.
    if (!geometry->AreArraysConsistent())
        return 0;
    if (geometry->GetDataType() != KRT_Geometry::GEOM_FLOAT)
        return 0;
    const uint64_t component = sizeof(GLfloat);

    // Ties an array's bytes to the getter and setter of its buffer name, so that one loop can
    // replace all four buffers.
    struct Array {
        const void* data;
        uint64_t bytes;
        uint32_t (KRT_GeometryFGL::*get)() const;
        void (KRT_GeometryFGL::*set)(uint32_t);
    };
    // Positions and normals take three floats, texture coordinates two, colours four bytes. With
    // 100 entries in each that is 1200, 1200, 800 and 400 bytes. The counts are widened before
    // multiplying so that large ones do not wrap.
    const Array arrays[] = {
        {geometry->GetVertexPointer(), uint64_t(geometry->GetVertexCount()) * 3 * component,
         &KRT_GeometryFGL::GetVBOVertex, &KRT_GeometryFGL::SetVBOVertex},
        {geometry->GetNormalPointer(), uint64_t(geometry->GetNormalCount()) * 3 * component,
         &KRT_GeometryFGL::GetVBONormal, &KRT_GeometryFGL::SetVBONormal},
        {geometry->GetTexCoordPointer(), uint64_t(geometry->GetTexCoordCount()) * 2 * component,
         &KRT_GeometryFGL::GetVBOTexCoord, &KRT_GeometryFGL::SetVBOTexCoord},
        {geometry->GetColorPointer(), uint64_t(geometry->GetColorCount()) * 4,
         &KRT_GeometryFGL::GetVBOColor, &KRT_GeometryFGL::SetVBOColor},
    };
    // Old names go, and MakeBuffer may give back names it could not use.
    m_drawStates.ForgetBuffers();
    for (const Array& array : arrays) {
        if (array.data == nullptr)
            continue;
        GLuint old = ((*geometry).*array.get)();
        if (old != 0) {
            glDeleteBuffers(1, &old);
            m_bufferSizes.Forget(old);
            ((*geometry).*array.set)(0);
        }
        const GLuint name = MakeBuffer(GL_ARRAY_BUFFER);
        // Buffers made in earlier rounds stay named in the geometry, which is not marked ready. A
        // later call replaces them, and ReleaseGeometry deletes them.
        if (name == 0) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return 0;
        }
        ((*geometry).*array.set)(name);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.bytes), array.data,
                     GL_STATIC_DRAW);
        // Comes after glBufferData, while the buffer is still bound and has its final size.
        // Wherever such a name is deleted, Forget must follow, because OpenGL can reuse the name
        // for a buffer of another size.
        m_bufferSizes.RecordBoundArrayBuffer(name);
    }
    // While an array buffer is bound, glVertexPointer and its relatives take addresses as offsets
    // into it, which would break drawing from arrays in memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A failure here does not fail the geometry, since it can draw from the index list in memory.
    CreateIndexBuffer(m_drawStates, *geometry);
    geometry->SetReady(true);
    return 1;
}

int KRT_GraphicsOGL::ReleaseGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) {
    KRT_ASSERT(geometry);
    // Deleting needs a current context. Without one the names stay in the geometry and just the
    // ready flag is cleared; the answer is 1 either way.
    if (KRTGLContext::IsAnyContextCurrent()) {
        const auto release = [this](GLuint name) {
            if (name != 0) {
                glDeleteBuffers(1, &name);
                m_bufferSizes.Forget(name);
            }
        };
        release(geometry->GetVBOVertex());
        geometry->SetVBOVertex(0);
        release(geometry->GetVBOTexCoord());
        geometry->SetVBOTexCoord(0);
        release(geometry->GetVBOColor());
        geometry->SetVBOColor(0);
        release(geometry->GetVBONormal());
        geometry->SetVBONormal(0);
        release(geometry->GetVBOIndex());
        geometry->SetVBOIndex(0);
        // Deleting a bound buffer unbinds it inside OpenGL, so the cached bindings may no longer
        // hold.
        m_drawStates.ForgetBuffers();
    }
    geometry->SetReady(false);
    return 1;
}

// --- still images ---

int KRT_GraphicsOGL::CreateImage(std::shared_ptr<KRT_Image> image) {
    KRT_ASSERT(image);
    KRT_GLCache& cache = *m_pGLCache;
    // Takes one of three routes: changed pixels of an existing still texture are written over the
    // old ones, images that need nothing here leave texturing unbound and disabled, and the rest
    // get a new texture.
    if (image->IsTextureCreated() && image->ArePixelsChanged() && !image->IsVideo())
        return UploadChangedPixels(*image);
    if (image->IsTextureCreated() || image->IsVideo() || image->IsUploadHeld()) {
        cache.BindTexture(0);
        cache.DisableTexture2d();
        return 1;
    }
    // The pixels uploaded below count as current; a change flagged after this goes through
    // UploadChangedPixels on a later call.
    image->SetPixelsChanged(false);

    cache.EnableTexture2d();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) {
        image->SetTextureName(0);
        return 0;
    }
    cache.BindTexture(name);
    const int format = image->GetPixelFormat();
    const std::optional<KRT_GLImageFormat::Upload> upload = KRT_GLImageFormat::ForPixelFormat(format);
    if (upload && upload->compressed) {
        // The driver would build a compressed picture's mipmaps by decompressing it whole,
        // filtering and compressing again (gigabytes and minutes for a record of a few
        // kilobytes in a package): they are not asked for, and the picture alone is the
        // texture, complete whatever its filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        // The driver builds mipmaps at the moment level 0 is specified, so this has to be set
        // before glTexImage2D. It is switched off again after the upload.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    }
    ClearGLErrors();

    bool uploaded = true;
    if (upload) {
        // Dereferenced without a test: this relies on UploadSize having a value for every format
        // that ForPixelFormat knows.
        const uint64_t needed =
            *KRT_GLImageFormat::UploadSize(format, image->GetWidth(), image->GetHeight());
        const uint8_t* pixels = image->GetPixelData();
        // OpenGL reads as many bytes as the sides and format call for and cannot see where the
        // array ends, so short data must be refused here.
        if (pixels == nullptr || image->GetPixelDataSize() < needed) {
            uploaded = false;
        } else {
            // With a pixel unpack buffer bound, the pixel pointer would be read as an offset into
            // that buffer instead of an address.
            if (m_bPixelBuffer)
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            ScopedUnpackAlignment alignment;
            if (upload->compressed) {
                glCompressedTexImage2D(
                    GL_TEXTURE_2D, 0, static_cast<GLenum>(upload->internalFormat),
                    image->GetWidth(), image->GetHeight(), 0, static_cast<GLsizei>(needed), pixels);
            } else {
                glTexImage2D(GL_TEXTURE_2D, 0, upload->internalFormat, image->GetWidth(),
                             image->GetHeight(), 0, upload->format, upload->type, pixels);
            }
        }
    }

    // glGetError hands out one flag at a time, so the result is taken first and any others are
    // drained afterwards.
    const bool glError = glGetError() != GL_NO_ERROR;
    ClearGLErrors();
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    // The name is kept even when the upload failed. The image then counts as created, so
    // CreateImage does not try again until its pixels are flagged as changed, and ReleaseImage can
    // delete the texture.
    image->SetTextureName(name);
    image->SetTextureCreated(true);
    return uploaded && !glError ? 1 : 0;
}

int KRT_GraphicsOGL::UploadChangedPixels(KRT_Image& image) {
    // Cleared before the checks, so an upload refused below is not repeated until the pixels
    // change again.
    image.SetPixelsChanged(false);
    const GLuint name = image.GetTextureName();
    const int format = image.GetPixelFormat();
    const std::optional<KRT_GLImageFormat::Upload> upload =
        KRT_GLImageFormat::ForPixelFormat(format);
    const uint8_t* pixels = image.GetPixelData();
    // The order matters: the format must be known before its compressed flag is read, and before
    // UploadSize is dereferenced for the size comparison.
    if (name == 0 || !upload || upload->compressed || pixels == nullptr ||
        image.GetPixelDataSize() <
            *KRT_GLImageFormat::UploadSize(format, image.GetWidth(), image.GetHeight()))
        return 0;

    KRT_GLCache& cache = *m_pGLCache;
    cache.EnableTexture2d();
    cache.BindTexture(name);
    ClearGLErrors();
    // Rebuilds the smaller levels from the new pixels; otherwise a minified image would go on
    // showing the old picture.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    if (m_bPixelBuffer)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    {
        ScopedUnpackAlignment alignment;
        // Writes into the storage CreateImage allocated, so the sides must still fit it. If the
        // image has grown since, OpenGL raises an error and the method returns 0.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.GetWidth(), image.GetHeight(),
                        upload->format, upload->type, pixels);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    const bool glError = glGetError() != GL_NO_ERROR;
    ClearGLErrors();
    return glError ? 0 : 1;
}

int KRT_GraphicsOGL::RenderImage(std::shared_ptr<KRT_Image> image) {
    const uint32_t name = image ? image->GetTextureName() : 0;
    // A missing image, or one without a texture, is drawn with the dummy texture, so drawing goes
    // on. CreateDummyTexture must have run first, or the name is 0.
    SetCurrentTexture(KRT_TextureName{name != 0 ? name : m_uiDummyTexture});
    return 1;
}

void KRT_GraphicsOGL::CreateDummyTexture() {
    if (m_uiDummyTexture != 0)
        return;
    static const uint8_t zeros[BLACK_PIXEL_BYTES] = {};
    // Whichever source is used must hold at least 48 bytes: 4 by 4 pixels of 3 bytes, tightly
    // packed.
    const uint8_t* pixels = m_pBlackPixels ? m_pBlackPixels.get() : zeros;

    KRT_GLCache& cache = *m_pGLCache;
    cache.EnableTexture2d();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return;
    m_uiDummyTexture = name;
    cache.BindTexture(name);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    {
        if (m_bPixelBuffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        ScopedUnpackAlignment alignment;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The environment mode belongs to the texture unit, not to this texture, so it stays in force
    // for textures bound later until something sets it again.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// --- giving names back ---

int KRT_GraphicsOGL::ReleaseImage(std::shared_ptr<KRT_Image> image) {
    return ReleaseImage(image.get());
}

int KRT_GraphicsOGL::ReleaseImage(KRT_Image* image) {
    KRT_ASSERT(image != nullptr);
    // Without a context the names stay in the image and the answer is 1. Otherwise the answer is
    // the number of texture deletions that raised an error, from 0 to 2.
    if (!KRTGLContext::IsAnyContextCurrent())
        return 1;
    KRT_GLCache& cache = *m_pGLCache;

    if (GLuint name = image->GetRenderBufferName(); name != 0) {
        glDeleteRenderbuffersEXT(1, &name);
        image->SetRenderBufferName(0);
    }
    if (GLuint name = image->GetFrameBufferName(); name != 0) {
        glDeleteFramebuffersEXT(1, &name);
        image->SetFrameBufferName(0);
    }

    int errors = 0;
    if (const GLuint name = image->GetSourceTextureName(); name != 0) {
        ClearGLErrors();
        DeleteTexture(cache, name);
        if (glGetError() != GL_NO_ERROR)
            ++errors;
        image->SetSourceTextureName(0);
        cache.BindTexture(0);
    }
    if (const GLuint name = image->GetTextureName(); name != 0) {
        ClearGLErrors();
        DeleteTexture(cache, name);
        if (glGetError() != GL_NO_ERROR)
            ++errors;
        image->SetTextureName(0);
        image->SetTextureCreated(false);
        cache.BindTexture(0);
    }
    if (GLuint name = image->GetPixelBufferName(); name != 0) {
        glDeleteBuffers(1, &name);
        image->SetPixelBufferName(0);
    }
    // The table is keyed by address. If the entry stayed, a new image allocated at the same
    // address could be taken for this one.
    m_videoPixelFormats.erase(image);
    return errors;
}

int KRT_GraphicsOGL::DrainReleaseQueue() {
    // The context is checked before the queue is emptied: names taken without a context could not
    // be deleted and would be lost, while names left queued can wait for a later call.
    if (!KRTGLContext::IsAnyContextCurrent())
        return 0;
    return ReleaseQueuedNames();
}

// The caller must have made sure a context is current, as DrainReleaseQueue does. Returns how many
// names were taken from the queue.
int KRT_GraphicsOGL::ReleaseQueuedNames() {
    const std::vector<KRT_GLName> names = KRT_GLReleaseQueue::Instance().TakeAll();
    if (!names.empty())
        m_drawStates.ForgetBuffers();
    for (const KRT_GLName& entry : names) {
        GLuint name = entry.name;
        // OpenGL numbers each kind of object separately, so texture 5 and buffer 5 are different
        // things and a name must go to the delete call of its own kind.
        switch (entry.kind) {
        case KRT_GLObjectKind::Texture:
            DeleteTexture(*m_pGLCache, name);
            break;
        case KRT_GLObjectKind::Buffer:
            glDeleteBuffers(1, &name);
            m_bufferSizes.Forget(name);
            break;
        case KRT_GLObjectKind::FrameBuffer:
            glDeleteFramebuffersEXT(1, &name);
            break;
        case KRT_GLObjectKind::RenderBuffer:
            glDeleteRenderbuffersEXT(1, &name);
            break;
        }
    }
    return static_cast<int>(names.size());
}

// --- the YUV conversion program ---

void KRT_GraphicsOGL::InitShader() {
    // One attempt is made, whether it succeeds or not, so a missing or broken shader file is not
    // read and logged over and over. Without the program, video in format 5 is converted on the
    // processor by ConvertToBGRA.
    if (m_bShaderTried)
        return;
    m_bShaderTried = true;
    m_bShaderReady = false;

    const std::wstring path =
        L"/" + KRTPlatform::GetApplicationDirectory() + L"/Contents/Resources/" + SHADER_FILE;
    void* text = nullptr;
    const uint32_t length = KRTPlatform::ReadFileEx(path.c_str(), &text);
    if (length == 0) {
        // The buffer from ReadFileEx is this method's to free, on this path as well as after
        // glShaderSource.
        std::free(text);
        return;
    }

    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const GLchar* source = static_cast<const GLchar*>(text);
    const GLint sourceLength = static_cast<GLint>(length);
    // The length is passed explicitly, so the text needs no terminating zero. glShaderSource
    // copies the string, which is why it can be freed on the next line.
    glShaderSource(shader, 1, &source, &sourceLength);
    std::free(text);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        SubmitRenderLog(L"GL shader %s does not compile.", path);
        SubmitRenderLog(L"%s", UtfConverter::FromUtf8(log));
        glDeleteShader(shader);
        return;
    }

    // The program has a fragment shader alone; vertices still go through the fixed pipeline, so
    // DrawConversion can work with matrices and client arrays.
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A program that fails to link and one without a YUVTex uniform both end up with -1 and take
    // the same failure path.
    const GLint sampler = linked == GL_TRUE ? glGetUniformLocation(program, "YUVTex") : -1;
    if (sampler < 0) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        SubmitRenderLog(L"GL shader %s does not link.", path);
        SubmitRenderLog(L"%s", UtfConverter::FromUtf8(log));
        glDeleteProgram(program);
        glDeleteShader(shader);
        return;
    }

    // The members are set after the last check that can fail, so a half-built program is never
    // stored. The other uniforms may be -1, which glUniform1f ignores without an error.
    m_uiFragmentShader = shader;
    m_uiProgram = program;
    m_iUniformYUVTex = sampler;
    m_iUniformLumHeight = glGetUniformLocation(program, "LumHeight");
    m_iUniformTextureWidth = glGetUniformLocation(program, "TextureWidth");
    m_iUniformContentHeight = glGetUniformLocation(program, "ContentHeight");
    m_iUniformContentWidth = glGetUniformLocation(program, "ContentWidth");
    m_bShaderReady = true;
    SubmitRenderLog(L"Create GL shader : %s successfully.", path);
}

void KRT_GraphicsOGL::ReleaseShader() {
    // Without a context the names are simply forgotten, since there is nothing to call the delete
    // functions on.
    if (KRTGLContext::IsAnyContextCurrent()) {
        if (m_uiProgram != 0)
            glDeleteProgram(m_uiProgram);
        if (m_uiFragmentShader != 0)
            glDeleteShader(m_uiFragmentShader);
    }
    m_uiProgram = 0;
    m_uiFragmentShader = 0;
    m_bShaderReady = false;
    m_iUniformYUVTex = m_iUniformLumHeight = m_iUniformTextureWidth = -1;
    m_iUniformContentHeight = m_iUniformContentWidth = -1;
}

// --- video ---

int KRT_GraphicsOGL::CreateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap, int kind,
                                        int pixelFormat) {
    KRT_ASSERT(image);
    KRT_GLCache& cache = *m_pGLCache;
    // A second set-up of the same image would otherwise orphan the first one's names.
    ReleaseImage(image.get());

    GLuint texture = 0;
    glGenTextures(1, &texture);
    cache.BindTexture(texture);
    image->SetTextureName(texture);
    image->SetTextureCreated(true);
    // Entries of images that have since been destroyed are swept out here, so the table does not
    // grow with each video set up.
    std::erase_if(m_videoPixelFormats,
                  [](const auto& entry) { return entry.second.image.expired(); });
    m_videoPixelFormats[image.get()] = {image, pixelFormat};

    if (m_bPixelBuffer) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        image->SetPixelBufferName(buffer);
    }
    if (mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);

    const int width = image->GetWidth();
    const int height = image->GetHeight();
    int answer = 1;
    // This route gives the texture four bytes per pixel in BGRA order, with the image's own pixels
    // as first contents when it has enough of them. With too few, the null pointer just reserves
    // storage.
    if ((kind == 2 && pixelFormat == 4) ||
        (kind == 1 && image->GetPixelFormat() == KRT_Image::PIXEL_RGBA8)) {
        const uint64_t bytes = uint64_t(width) * height * 4;
        const uint8_t* pixels =
            image->GetPixelDataSize() >= bytes ? image->GetPixelData() : nullptr;
        ScopedUnpackAlignment alignment;
        // When any part of this fails, including the mapping, the pixels are sent straight from
        // memory after unbinding the buffer.
        if (m_bPixelBuffer && pixels != nullptr && image->GetPixelBufferName() != 0 &&
            FillPixelBuffer(image->GetPixelBufferName(), pixels, bytes)) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         nullptr);
        } else {
            if (m_bPixelBuffer)
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         pixels);
        }
        if (m_bPixelBuffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else if ((kind == 3 || kind == 2) && pixelFormat == 5) {
        // With the program, two textures are needed: a luminance one that takes the raw frame
        // bytes, and an RGBA one that the program draws into through a frame buffer. The RGBA one
        // becomes the image's texture.
        if (m_bShaderReady) {
            answer = 0;
            if (const std::optional<LuminanceSize> lum =
                    LuminanceTextureSize(*image, MaxTextureSize())) {
                const int side = static_cast<int>(MaxTextureSize());
                const int rgbaWidth = std::min(width, side);
                const int rgbaHeight = std::min(height, side);

                GLuint source = 0;
                glGenTextures(1, &source);
                cache.BindTexture(source);
                image->SetSourceTextureName(source);
                if (m_bPixelBuffer)
                    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, lum->width, lum->height, 0,
                             GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
                // Neighbouring texels here are raw frame bytes, so linear filtering would blend
                // unrelated values. The default minifying filter would also need mipmaps this
                // texture does not have.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                // The texture made at the start is not used on this route; the RGBA texture below
                // takes over its place in the image.
                DeleteTexture(cache, texture);

                GLuint frameBuffer = 0;
                glGenFramebuffersEXT(1, &frameBuffer);
                // Held in an optional so that the window's framebuffer can be bound again before
                // the end of the block, once the new one has been checked.
                std::optional<ScopedFramebufferBinding> windowFramebuffer(std::in_place);
                glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);
                image->SetFrameBufferName(frameBuffer);
                GLuint renderBuffer = 0;
                glGenRenderbuffersEXT(1, &renderBuffer);
                glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderBuffer);
                image->SetRenderBufferName(renderBuffer);
                // The depth buffer has the same sides as the colour texture, because this
                // framebuffer extension requires attachments of equal size.
                glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, rgbaWidth,
                                         rgbaHeight);
                glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                             GL_RENDERBUFFER_EXT, renderBuffer);
                glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);

                GLuint rgba = 0;
                glGenTextures(1, &rgba);
                cache.BindTexture(rgba);
                image->SetTextureName(rgba);
                image->SetTextureCreated(true);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgbaWidth, rgbaHeight, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                          GL_TEXTURE_2D, rgba, 0);

                const bool complete =
                    glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
                windowFramebuffer.reset();
                if (complete) {
                    glUseProgram(m_uiProgram);
                    // A sampler's unit is stored in the program and can be set only while the
                    // program is in use, so it is set once here and the draws need not repeat it.
                    glUniform1i(m_iUniformYUVTex, 0);
                    glUseProgram(0);
                    answer = 1;
                }
            }
        } else {
            if (m_bPixelBuffer)
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         nullptr);
            // Without the program, UpdateVideoTexture converts each frame into this memory before
            // uploading it, so failing to get it fails the set-up.
            if (!image->InitCacheColor())
                answer = 0;
        }
    }

    if (mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    return answer;
}

int KRT_GraphicsOGL::VideoPixelFormat(const std::shared_ptr<KRT_Image>& image) const {
    const auto found = m_videoPixelFormats.find(image.get());
    // The caller holds the image, so an expired entry at its address belongs to an earlier image.
    // The answer 0 makes UpdateVideoTexture go by the image's own pixel format.
    if (found == m_videoPixelFormats.end() || found->second.image.expired())
        return 0;
    return found->second.pixelFormat;
}

namespace {

// Draws the luminance texture bound to unit 0 through the conversion program into the
// image's frame buffer. Every state switch the cache knows goes through it.
void DrawConversion(KRT_GLCache& cache, int width, int height) {
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, width, height);
    // Remembered because the depth test is the one cached switch put back at the end. The matrices
    // and other switches stay as set here, so later drawing must set what it needs.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    cache.DisableDepthTest();
    // Clearing depth obeys the depth mask, so the clear has to come before writing is turned off.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    cache.CACHEglDepthMask(GL_FALSE);
    // With identity matrices the plane's vertices are taken directly as clip coordinates. The last
    // mode is GL_MODELVIEW, which remains selected.
    for (const GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        cache.CACHEglMatrixMode(mode);
        glLoadIdentity();
    }
    cache.DisableLighting();
    cache.DisableAllClipPlane();
    cache.DisableBlending();
    cache.DisableTextureGenS();
    cache.DisableTextureGenT();
    cache.DisableScissorTest();
    cache.DisableStencilTest();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    cache.DisableAlphaTest();
    cache.CACHEglFrontPolygonMode(GL_FILL);
    cache.CACHEglFrontFace(GL_CCW);
    cache.EnableCullFace();
    cache.EnableVertexArray();
    cache.EnableTextureCoordArray();
    cache.DisableNormalArray();
    cache.DisableColorArray();
    // The two pointers below are addresses in memory; with a buffer bound they would be read as
    // offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // Two triangles that together cover the whole texture. The order must match the corners in
    // PLANE_VERTEX_OGL, or the picture comes out flipped or torn.
    static const GLfloat UV[KRT_ImagePlane::PLANE_VERTEX_COUNT][2] = {{1, 0}, {0, 0}, {0, 1},
                                                                      {1, 0}, {0, 1}, {1, 1}};
    glVertexPointer(2, GL_FLOAT, 0, KRT_ImagePlane::PLANE_VERTEX_OGL);
    glTexCoordPointer(2, GL_FLOAT, 0, UV);
    glDrawArrays(GL_TRIANGLES, 0, KRT_ImagePlane::PLANE_VERTEX_COUNT);

    cache.DisableVertexArray();
    cache.DisableTextureCoordArray();
    if (depthTest)
        cache.EnableDepthTest();
    glPopAttrib();
}

} // namespace

int KRT_GraphicsOGL::UpdateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap,
                                        const uint8_t* data, int x, int y, int width, int height,
                                        size_t dataSize) {
    KRT_ASSERT(image);
    // The sums are made in 64 bits, so a huge x plus width cannot wrap to a small number and pass
    // the bounds test.
    if (x < 0 || y < 0 || width < 0 || height < 0 || data == nullptr ||
        int64_t{x} + width > image->GetWidth() || int64_t{y} + height > image->GetHeight() ||
        image->GetTextureName() == 0)
        return 0;
    if (width == 0 || height == 0)
        return 1;

    KRT_GLCache& cache = *m_pGLCache;
    cache.EnableTexture2d();
    cache.BindTexture(image->GetTextureName());
    if (mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    ClearGLErrors();

    const GLuint pixelBuffer = m_bPixelBuffer ? image->GetPixelBufferName() : 0;
    if (m_bPixelBuffer)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    ScopedUnpackAlignment alignment;
    int answer = 1;

    // Hands bytes to glTexSubImage2D, through the pixel buffer when there is one.
    const auto upload = [&](const uint8_t* bytes, uint64_t size, auto&& submit) {
        // With a pixel buffer, submit gets a null base, and any offset it adds becomes an offset
        // into that buffer. The same callback therefore works for both ways of sending.
        if (pixelBuffer != 0) {
            if (FillPixelBuffer(pixelBuffer, bytes, size))
                submit(static_cast<const uint8_t*>(nullptr));
            else
                answer = 0;
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            submit(bytes);
        }
    };

    const int videoFormat = VideoPixelFormat(image);
    const uint64_t frameYUV = KRT_YUVConversion::FrameSize(width, height);
    if (videoFormat == 5 && m_bShaderReady) {
        const std::optional<LuminanceSize> lum = LuminanceTextureSize(*image, MaxTextureSize());
        // The frame is laid out as full rows plus one partial row. A texture 1920 wide and
        // 3,111,000 bytes give 1620 rows and a rest of 600, which goes into row 1620 as a strip
        // 600 by 1.
        const uint64_t rows = lum ? frameYUV / lum->width : 0;
        const uint64_t rest = lum ? frameYUV - rows * lum->width : 0;
        // x must be 0 because the bytes run on from the left edge of the luminance texture, where
        // a horizontal offset into the picture has no meaning.
        if (!lum || dataSize < frameYUV || image->GetSourceTextureName() == 0 ||
            image->GetFrameBufferName() == 0 || x != 0 ||
            uint64_t(y) + rows + (rest != 0 ? 1 : 0) > lum->height) {
            answer = 0;
        } else {
            // The image's RGBA texture is still bound at this point, so the filter applies to that
            // one, not to the source texture.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glUseProgram(m_uiProgram);
            cache.BindTexture(image->GetSourceTextureName());
            upload(data, frameYUV, [&](const uint8_t* base) {
                if (rows != 0)
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, lum->width, static_cast<GLsizei>(rows),
                                    GL_LUMINANCE, GL_UNSIGNED_BYTE, base);
                if (rest != 0)
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y + rows),
                                    static_cast<GLsizei>(rest), 1, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                                    base + rows * lum->width);
            });
            // The frame as it really is: the program finds its planes from these sides.
            glUniform1f(m_iUniformContentWidth, static_cast<GLfloat>(width));
            glUniform1f(m_iUniformContentHeight, static_cast<GLfloat>(height));
            glUniform1f(m_iUniformTextureWidth, static_cast<GLfloat>(lum->width));
            glUniform1f(m_iUniformLumHeight, static_cast<GLfloat>(lum->height));

            {
                // The inner block ends before the program is released, so the window's framebuffer
                // is back before anything else is drawn.
                const ScopedFramebufferBinding windowFramebuffer;
                glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, image->GetFrameBufferName());
                DrawConversion(cache, width, height);
                // DrawConversion sets the array pointers with plain OpenGL calls, so the cached
                // record of them is out of date.
                m_drawStates.ForgetArrays();
            }
            glUseProgram(0);
            // The mipmap switch at the end acts on the bound texture, which has to be the image's
            // again and not the source.
            cache.BindTexture(image->GetTextureName());
        }
    } else if (videoFormat == 5) {
        uint8_t* converted = image->GetCacheColor();
        const uint64_t convertedSize = uint64_t{image->GetWidth()} * image->GetHeight() * 4;
        // The converted picture is packed to the width of the region, not of the whole image, so
        // it can be uploaded as it stands at x, y.
        if (converted == nullptr || !KRT_YUVConversion::ConvertToBGRA(data, dataSize, width, height,
                                                                      converted, convertedSize)) {
            answer = 0;
        } else {
            upload(converted, uint64_t(width) * height * 4, [&](const uint8_t* base) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                                base);
            });
        }
    } else {
        GLenum format = 0;
        uint64_t bytesPerPixel = 0;
        if (videoFormat == 4 || image->GetPixelFormat() == KRT_Image::PIXEL_RGBA8) {
            format = GL_BGRA;
            bytesPerPixel = 4;
        } else if (image->GetPixelFormat() == KRT_Image::PIXEL_RGB8) {
            format = GL_BGR;
            bytesPerPixel = 3;
        }
        const uint64_t bytes = uint64_t(width) * height * bytesPerPixel;
        // An unknown pixel format gives 0 bytes per pixel, which would pass the size test, so the
        // format is tested too.
        if (format == 0 || dataSize < bytes) {
            answer = 0;
        } else {
            upload(data, bytes, [&](const uint8_t* base) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format, GL_UNSIGNED_BYTE,
                                base);
            });
        }
    }

    // An upload OpenGL refused (a texture without storage, for one) put nothing in place.
    if (glGetError() != GL_NO_ERROR)
        answer = 0;
    if (m_bPixelBuffer)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    return answer;
}
