// Overlays drawn outside the scene graph: debug text in the built-in bitmap font, the
// frame-time meter and the one-pixel viewport outline.
#include <epoxy/gl.h>

#include "render/KRT_GraphicsOGL.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "output/KRT_RenderViewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bitmapfont {

constexpr int kTextureSize = 256;
constexpr uint32_t kFileBytes = kTextureSize * kTextureSize;
// Seventeen cells of 15 texels take 255 of the 256 texels in a row, so the last column still fits
// inside the texture.
constexpr float kCellWidth = 15.0f;
constexpr float kCellHeight = 17.0f;
constexpr int kCellsPerRow = 17;
constexpr float kGlyphWidth = 7.0f;
constexpr float kGlyphTexels = 15.0f;
constexpr float kLineHeight = 17.0f;
constexpr float kAdvance = 7.0f;
// A line breaks when fewer than this many pixels remain after the pen.
constexpr float kWrapMargin = 30.0f;

constexpr unsigned int kErrorCannotLoad = 605;

std::wstring FontPath() {
    return L"/" + KRTPlatform::GetApplicationDirectory() + L"/Contents/Resources/bitmapfont.raw";
}

// The whole font image, or nothing when the file cannot be opened or is too short.
bool ReadFont(std::vector<uint8_t>& pixels, bool& opened) {
    // The flag lets the caller tell a missing file, which it passes over silently, from one that
    // opened but was too short, which it reports.
    opened = false;
    const int fd = KRTPlatform::OpenFile(FontPath().c_str(), KRTPlatform::FILE_READ);
    if (fd == 0)
        return false;
    opened = true;
    pixels.assign(kFileBytes, 0);
    const unsigned int got = KRTPlatform::ReadFile(fd, pixels.data(), kFileBytes);
    // Closing comes before the length check, so the handle is released on a short read as well.
    KRTPlatform::CloseFile(fd);
    // A longer file passes too: the read is capped at 65536 bytes, one per texel, and the rest is
    // ignored.
    return got == kFileBytes;
}

void ReportCannotLoad() {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitError(kErrorCannotLoad, L"RenderEngine", nullptr, KRT_OUTPUT_CONSOLE);
}

// Emits the quads of one slot, inside glBegin(GL_QUADS).
void EmitText(const KRT_RenderTextEntry& entry, float width, float height) {
    // The pen counts pixels from the entry's own x and is added to it only when the corners are
    // worked out.
    float pen = 0.0f;
    float line = entry.m_fY;
    for (const wchar_t character : entry.m_text) {
        const uint32_t code = static_cast<uint32_t>(character);
        // With a width of 100 the line breaks once the pen passes 70, so eleven glyphs are drawn
        // at 0 to 70 and the twelfth, at 77, starts the next line. A line feed also reaches the
        // glyph lookup below, where 10 - 32 is negative and it draws nothing.
        if (code == 10 || width < pen + kWrapMargin) {
            pen = 0.0f;
            line -= kLineHeight;
        }
        // The atlas starts at the space character. Codes 32 to 159 give glyphs 0 to 127; codes 160
        // to 255 wrap to negative values in the signed byte and are skipped like control codes,
        // without moving the pen. Only the low byte counts, so wider characters share the glyph of
        // that byte.
        const int8_t glyph = static_cast<int8_t>(static_cast<int>(code & 0xFFu) - 32);
        if (glyph < 0)
            continue;
        const float column = static_cast<float>(glyph % kCellsPerRow);
        const float row = static_cast<float>(glyph / kCellsPerRow);
        // For 'A', code 65, the glyph is 33, which is column 16 of row 1: s runs from 240/256 to
        // 247/256 and t from 17/256 to 32/256.
        const float sLeft = column * kCellWidth / kTextureSize;
        const float sRight = sLeft + kGlyphWidth / kTextureSize;
        const float tTop = row * kCellHeight / kTextureSize;
        const float tBottom = tTop + kGlyphTexels / kTextureSize;
        // Pixels become clip coordinates here because RenderTexts loads identity matrices: 0 maps
        // to -1 and the full width to 1. Vertically 0 is the bottom edge, which is why a new line
        // subtracts from the height.
        const float left = 2.0f * (entry.m_fX + pen) / width - 1.0f;
        const float right = 2.0f * (entry.m_fX + pen + kGlyphWidth) / width - 1.0f;
        const float bottom = 2.0f * line / height - 1.0f;
        const float top = 2.0f * (line + kLineHeight) / height - 1.0f;
        // The lower corners take the larger t, since the image stores its top row first.
        glTexCoord2f(sLeft, tBottom);
        glVertex2f(left, bottom);
        glTexCoord2f(sRight, tBottom);
        glVertex2f(right, bottom);
        glTexCoord2f(sRight, tTop);
        glVertex2f(right, top);
        glTexCoord2f(sLeft, tTop);
        glVertex2f(left, top);
        pen += kAdvance;
    }
}

} // namespace bitmapfont

namespace overlay {

// Modelview comes last so that it is the current matrix mode after each loop over this list.
constexpr GLenum kMatrixModes[] = {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW};

// A frame-time phase that is not a plain non-negative number counts as nothing; a
// huge one is held where the bar scale stays an exact integer.
float Duration(float frames) {
    if (!std::isfinite(frames) || frames < 0.0f)
        return 0.0f;
    return std::min(frames, 1.0e6f);
}

void DrawFan(const GLfloat (&corners)[8], float red, float green, float blue) {
    glColor4f(red, green, blue, 1.0f);
    // The corners are read from client memory, so the caller must have enabled the vertex array
    // and bound no array buffer.
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void DrawBar(float x0, float x1, float red, float green, float blue) {
    const GLfloat corners[8] = {x0, 5.0f, x1, 5.0f, x1, 15.0f, x0, 15.0f};
    DrawFan(corners, red, green, blue);
}

} // namespace overlay

int KRT_GraphicsOGL::InitSimpleTextRenderer() {
    // A second call keeps the existing texture. After a failure to read the file or get a name the
    // field is still 0, so a later call tries again.
    if (m_uiFontTexture != 0)
        return 1;
    std::vector<uint8_t> pixels;
    bool opened = false;
    if (!bitmapfont::ReadFont(pixels, opened)) {
        // A file that is there but shorter than the font would leave glyphs undefined.
        if (opened)
            bitmapfont::ReportCannotLoad();
        return 0;
    }

    KRT_GLCache& cache = *m_pGLCache;
    cache.EnableTexture2d();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return 0;
    m_uiFontTexture = name;
    cache.BindTexture(name);
    // This parameter acts at the moment of upload, so it has to be set before glTexImage2D.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    // Errors left by earlier calls are drained first, so that the check after the upload sees only
    // its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, bitmapfont::kTextureSize,
                 bitmapfont::kTextureSize, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR)
        bitmapfont::ReportCannotLoad();
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return 1;
}

int KRT_GraphicsOGL::AddRenderText(const std::wstring& text, float x, float y, int tag) {
    for (KRT_RenderTextEntry& entry : m_renderTexts) {
        // An empty string marks a free slot. Slots fill from the front and are emptied together,
        // so the used ones have no gaps; when all are taken the new text is dropped and the result
        // is still 1.
        if (!entry.m_text.empty())
            continue;
        entry.m_text = text;
        entry.m_fX = x;
        entry.m_fY = y;
        entry.m_iTag = tag;
        break;
    }
    return 1;
}

int KRT_GraphicsOGL::ClearAllRenderTexts() {
    for (KRT_RenderTextEntry& entry : m_renderTexts)
        entry.m_text.clear();
    return 1;
}

int KRT_GraphicsOGL::RenderTexts(int width, int height) {
    ForgetMatrices();
    // Slots fill from the front, so an empty first slot means there is nothing to draw.
    if (m_uiFontTexture == 0 || m_renderTexts[0].m_text.empty())
        return 0;
    // A window without pixels has no coordinates to place text in.
    if (width <= 0 || height <= 0)
        return 0;

    KRT_GLCache& cache = *m_pGLCache;
    // The viewport and the switches below stay as set here after the call; only the matrices are
    // put back.
    glViewport(0, 0, width, height);
    cache.EnableTexture2d();
    cache.BindTexture(m_uiFontTexture);
    cache.CACHEglFrontPolygonMode(GL_FILL);
    cache.DisableDepthTest();
    cache.DisableCullFace();
    cache.DisableLighting();
    cache.DisableAlphaTest();
    cache.DisableTextureGenS();
    cache.DisableTextureGenT();
    cache.EnableBlending();
    // White glyph texels show, black ones leave the scene as it is.
    glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
    // Each channel becomes s * s + scene * (1 - s), so a grey edge of 0.5 gives 0.25 plus half the
    // scene.
    glBlendEquation(GL_FUNC_ADD);

    for (const GLenum mode : overlay::kMatrixModes) {
        cache.CACHEglMatrixMode(mode);
        // The texture matrix is saved as well because it would otherwise transform the glyph
        // coordinates.
        glPushMatrix();
        glLoadIdentity();
    }

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    glBegin(GL_QUADS);
    for (const KRT_RenderTextEntry& entry : m_renderTexts) {
        // Stopping at the first empty slot relies on AddRenderText leaving no gaps.
        if (entry.m_text.empty())
            break;
        bitmapfont::EmitText(entry, w, h);
    }
    glEnd();

    for (const GLenum mode : overlay::kMatrixModes) {
        cache.CACHEglMatrixMode(mode);
        glPopMatrix();
    }
    return 1;
}

int KRT_GraphicsOGL::RenderPerformanceMeter(unsigned int width, unsigned int height, float t1,
                                            float t2, float t3) {
    ForgetMatrices();
    // The bar needs 5 pixels of margin on each side.
    if (width <= 10 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return 1;

    KRT_GLCache& cache = *m_pGLCache;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    cache.CACHEglFrontPolygonMode(GL_FILL);
    cache.DisableDepthTest();
    cache.DisableScissorTest();
    cache.CACHEglDepthMask(GL_FALSE);
    cache.DisableCullFace();
    cache.DisableLighting();
    cache.DisableTexture2d();

    t1 = overlay::Duration(t1);
    t2 = overlay::Duration(t2);
    t3 = overlay::Duration(t3);
    // The bar spans one frame unless the first two phases exceed it: a sum of 1.0 keeps one, 2.3
    // gives three. The third phase does not widen the scale.
    int frames = 1;
    if (t1 + t2 > 1.0f)
        frames = static_cast<int>(t1 + t2) + 1;
    const float n = static_cast<float>(frames);
    // The width check above guarantees more than 10, so this unsigned subtraction cannot wrap.
    const float length = static_cast<float>(static_cast<int>(width - 10));
    // Each edge is a running total. With a width of 110 and three phases of 0.25, the edges fall
    // at 30, 55 and 80, and the bar ends at 105.
    const float a = t1 / n * length + 5.0f;
    const float b = (t1 + t2) / n * length + 5.0f;
    const float c = (t1 + t2 + t3) / n * length + 5.0f;

    cache.CACHEglMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with the origin at the bottom left.
    glOrtho(0.0, static_cast<double>(width), 0.0, static_cast<double>(height), 0.0, 1.0);
    cache.CACHEglMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    cache.EnableVertexArray();
    cache.DisableTextureCoordArray();
    cache.DisableNormalArray();
    cache.DisableColorArray();
    // With a buffer bound, glVertexPointer would take the corner address as an offset into that
    // buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    const float end = static_cast<float>(width) - 5.0f;
    overlay::DrawBar(5.0f, a, 1.0f, 0.2f, 1.0f);
    overlay::DrawBar(a, b, 0.2f, 0.2f, 1.0f);
    overlay::DrawBar(b, c, 1.0f, 1.0f, 0.2f);
    // Red when the first two phases alone took longer than a frame.
    if (frames == 1)
        overlay::DrawBar(c, end, 0.2f, 1.0f, 0.2f);
    else
        overlay::DrawBar(c, end, 1.0f, 0.2f, 0.2f);
    // The vertex pointer still names a local array of DrawBar that no longer exists, so the record
    // of array pointers must be dropped before a mesh relies on it.
    m_drawStates.ForgetArrays();

    cache.DisableVertexArray();
    cache.EnableDepthTest();
    return 1;
}

int KRT_GraphicsOGL::RenderViewportBorder(const KRT_RenderViewport& viewport) {
    ForgetMatrices();
    // Negative origins are raised to 0. The projection starts at the same corner, so the outline
    // keeps its place within the viewport in force, which is not set here.
    const float x0 = static_cast<float>(std::max(viewport.GetLeft(), 0));
    const float y0 = static_cast<float>(std::max(viewport.GetTop(), 0));
    const float w = static_cast<float>(viewport.GetWidth());
    const float h = static_cast<float>(viewport.GetHeight());

    KRT_GLCache& cache = *m_pGLCache;
    cache.DisableScissorTest();
    cache.DisableDepthTest();
    cache.CACHEglDepthMask(GL_FALSE);
    cache.DisableCullFace();
    cache.DisableLighting();
    cache.DisableTexture2d();

    cache.CACHEglMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x0, x0 + w, y0, y0 + h, 0.0, 1.0);
    cache.CACHEglMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    cache.EnableVertexArray();
    cache.DisableTextureCoordArray();
    cache.DisableNormalArray();
    cache.DisableColorArray();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glColor4f(viewport.GetRed(), viewport.GetGreen(), viewport.GetBlue(), viewport.GetAlpha());
    // The one-pixel inset keeps the lines from being clipped at the edge: a left of 100 and a
    // width of 200 give x from 101 to 299 within 100 to 300.
    const GLfloat outline[8] = {x0 + 1.0f,     y0 + 1.0f,     x0 + w - 1.0f, y0 + 1.0f,
                                x0 + w - 1.0f, y0 + h - 1.0f, x0 + 1.0f,     y0 + h - 1.0f};
    glVertexPointer(2, GL_FLOAT, 0, outline);
    glDrawArrays(GL_LINE_LOOP, 0, 4);
    m_drawStates.ForgetArrays();

    cache.DisableVertexArray();
    cache.EnableDepthTest();
    return 1;
}
