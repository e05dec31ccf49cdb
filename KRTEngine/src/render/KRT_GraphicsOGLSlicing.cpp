// Large draws submitted in slices, with the rasteriser's time read between them (see
// KRT_DrawSlices.h).
#include <epoxy/gl.h>

#include "render/KRT_GraphicsOGL.h"

#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace slicing {

// A minute: past any slice, so a wait that long means the rasteriser is stuck.
constexpr GLuint64 kLongestWait = 60'000'000'000ull;

// The model-view matrix then the projection matrix in force, as one (column-major).
void ClipMatrix(float out[16]) {
    float mv[16], pr[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    draw_slices::Multiply(pr, mv, out);
}

void ToClip(const float m[16], const float* xyz, float out[4]) {
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * xyz[0] + m[4 + r] * xyz[1] + m[8 + r] * xyz[2] + m[12 + r];
}

// Primitives of a mesh's draw mode over count indices, and their corners.
struct Shape {
    uint64_t primitives = 0;
    int corners = 3;
};

Shape ShapeOf(int mode, int64_t count) {
    switch (mode) {
    case KRT_Geometry::GEOM_TRIANGLES:
        return {static_cast<uint64_t>(count / 3), 3};
    case KRT_Geometry::GEOM_TRIANGLE_STRIP:
    case KRT_Geometry::GEOM_TRIANGLE_FAN:
        return {count >= 3 ? static_cast<uint64_t>(count - 2) : 0, 3};
    case KRT_Geometry::GEOM_LINE_LOOP:
        return {count >= 2 ? static_cast<uint64_t>(count) : 0, 2};
    default:
        return {};
    }
}

// Position in the index list of a primitive's corner, in the order OpenGL draws it.
int64_t CornerAt(int mode, int64_t count, uint64_t primitive, int corner) {
    const auto p = static_cast<int64_t>(primitive);
    switch (mode) {
    case KRT_Geometry::GEOM_TRIANGLES:
        return p * 3 + corner;
    case KRT_Geometry::GEOM_TRIANGLE_STRIP:
        // Every other triangle of a strip keeps its facing by swapping its first two.
        if (p % 2 == 1 && corner < 2)
            return p + 1 - corner;
        return p + corner;
    case KRT_Geometry::GEOM_TRIANGLE_FAN:
        return corner == 0 ? 0 : p + corner;
    case KRT_Geometry::GEOM_LINE_LOOP:
        return corner == 0 ? p : (p + 1) % count;
    default:
        return 0;
    }
}

// What the rasteriser makes of a primitive, as far as its price goes.
struct Raster {
    bool lines = false;
    float lineWidth = 1.0f;
    int width = 0;
    int height = 0;
    // Triangles facing away are culled (back faces, as the device leaves glCullFace).
    bool cullBack = false;
    bool frontCounterClockwise = true;
    // What a pixel of it costs at most (KRT_DrawSlices::PixelPicoseconds).
    int64_t pixelPicoseconds = KRT_DrawSlices::PICOSECONDS_PER_PIXEL;
};

// The corner of the primitive at xyz through clip in the view of r.
draw_slices::ScreenCorner Corner(const float clip[16], const float* xyz, const Raster& r) {
    float c[4];
    ToClip(clip, xyz, c);
    return draw_slices::OnScreen(c, r.width, r.height);
}

// The price of one primitive of count corners, each filling its own box on the screen; a
// culled triangle fills nothing.
int64_t PrimitivePrice(const draw_slices::ScreenCorner* corners, int count, const Raster& r) {
    const bool culled = r.cullBack && count == 3 && !r.lines &&
                        draw_slices::FacesAway(corners, r.frontCounterClockwise);
    const uint64_t pixels = culled ? 0
                                   : draw_slices::PrimitivePixels(corners, count, r.lines,
                                                                  r.lineWidth, r.width, r.height);
    return KRT_DrawSlices::Price(pixels, 1, static_cast<uint64_t>(count), r.pixelPicoseconds);
}

} // namespace slicing

struct KRT_GraphicsOGL::SlicedDraw {
    int corners = 3;
    uint64_t primitives = 0;
    const float* xyz = nullptr;
    // The vertex number of a primitive's corner.
    std::function<int64_t(uint64_t, int)> vertexOf;
    // Draws primitives first to first + count.
    std::function<void(uint64_t, uint64_t)> draw;
};

bool KRT_GraphicsOGL::LineMode() const {
    return m_pGLCache->GetFrontPolygonMode() == GL_LINE ||
           m_pGLCache->GetFrontBackPolygonMode() == GL_LINE;
}

int64_t KRT_GraphicsOGL::CrudePrice(uint64_t count, int corners, uint64_t vertices) const {
    // A triangle's edges as lines: three lines, each up to the whole view.
    const bool lineMode = LineMode();
    const uint64_t edges = corners == 3 && lineMode ? 3 : 1;
    const uint64_t view = static_cast<uint64_t>(std::max(m_iViewWidth, 0)) *
                          static_cast<uint64_t>(std::max(m_iViewHeight, 0));
    // Past 2^40 primitives of the largest view the price is a day anyway.
    const uint64_t pixels = std::min<uint64_t>(count, uint64_t{1} << 40) * edges * view;
    return KRT_DrawSlices::Price(pixels, count, vertices,
                                 PixelPicoseconds(corners != 3 || lineMode));
}

int64_t KRT_GraphicsOGL::MeshCrudePrice(const KRT_GeometryFGL& mesh) const {
    const int64_t count = mesh.GetIndexCount();
    const slicing::Shape shape = slicing::ShapeOf(mesh.GetDrawMode(), count);
    return CrudePrice(shape.primitives, shape.corners, static_cast<uint64_t>(count));
}

void KRT_GraphicsOGL::ReadClipMatrix(float out[16]) {
    slicing::ClipMatrix(out);
}

int64_t KRT_GraphicsOGL::QuadPrice(const float clip[16], const float* const xyz[4]) const {
    const slicing::Raster raster = RasterFor(3);
    if (!raster.lines) {
        // Each of the quad's two triangles fills at most the box round all four corners. The
        // box is bounded without projecting each corner: a heavy emitter prices hundreds of
        // thousands of quads a frame.
        float low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min({xyz[0][a], xyz[1][a], xyz[2][a], xyz[3][a]});
            high[a] = std::max({xyz[0][a], xyz[1][a], xyz[2][a], xyz[3][a]});
        }
        const uint64_t box =
            draw_slices::BoxPixels(clip, low, high, m_fLineWidth, m_iViewWidth, m_iViewHeight);
        return KRT_DrawSlices::Price(2 * box, 2, 4, raster.pixelPicoseconds);
    }
    draw_slices::ScreenCorner corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = slicing::Corner(clip, xyz[k], raster);
    const draw_slices::ScreenCorner first[3] = {corners[0], corners[1], corners[2]};
    const draw_slices::ScreenCorner second[3] = {corners[0], corners[2], corners[3]};
    const uint64_t pixels =
        draw_slices::PrimitivePixels(first, 3, raster.lines, m_fLineWidth, m_iViewWidth,
                                     m_iViewHeight) +
        draw_slices::PrimitivePixels(second, 3, raster.lines, m_fLineWidth, m_iViewWidth,
                                     m_iViewHeight);
    return KRT_DrawSlices::Price(pixels, 2, 4, raster.pixelPicoseconds);
}

int64_t KRT_GraphicsOGL::MeshBoxPrice(const KRT_GeometryFGL& mesh, const slicing::Shape& shape,
                                      int64_t crude, const float clip[16]) const {
    const KRT_Coverage& coverage = mesh.Coverage();
    if (coverage.triangles == 0)
        return crude;
    const float low[3] = {coverage.low.x, coverage.low.y, coverage.low.z};
    const float high[3] = {coverage.high.x, coverage.high.y, coverage.high.z};
    const uint64_t area =
        draw_slices::BoxPixels(clip, low, high, m_fLineWidth, m_iViewWidth, m_iViewHeight);
    const bool lineMode = LineMode();
    const uint64_t edges = shape.corners == 3 && lineMode ? 3 : 1;
    const uint64_t pixels = std::min<uint64_t>(shape.primitives, uint64_t{1} << 40) * edges * area;
    return std::min(crude, KRT_DrawSlices::Price(pixels, shape.primitives,
                                                 static_cast<uint64_t>(mesh.GetIndexCount()),
                                                 PixelPicoseconds(shape.corners != 3 || lineMode)));
}

slicing::Raster KRT_GraphicsOGL::RasterFor(int corners) const {
    slicing::Raster r;
    r.lines = corners == 2 || LineMode();
    r.lineWidth = m_fLineWidth;
    r.width = m_iViewWidth;
    r.height = m_iViewHeight;
    r.cullBack = m_pGLCache->IsFlagSet(KRT_GLCache::BIT_CULL_FACE);
    r.frontCounterClockwise = m_pGLCache->GetFrontFace() != GL_CW;
    r.pixelPicoseconds = PixelPicoseconds(r.lines);
    return r;
}

int64_t KRT_GraphicsOGL::PixelPicoseconds(bool lines) const {
    // Every texture the device draws with is enabled through the cache, on the first unit.
    return KRT_DrawSlices::PixelPicoseconds(
        !lines, m_pGLCache->IsFlagSet(KRT_GLCache::BIT_TEXTURE_2D), m_iSamples);
}

int64_t KRT_GraphicsOGL::MeshPrimitivesPrice(const KRT_GeometryFGL& mesh,
                                             const slicing::Shape& shape, int64_t box,
                                             const float clip[16]) {
    const float* xyz = mesh.GetVertexPointer();
    const uint16_t* indices = mesh.GetIndexPointer();
    if (!xyz || !indices)
        return box;
    const int mode = mesh.GetDrawMode();
    const int64_t count = mesh.GetIndexCount();
    if (shape.primitives == 0)
        return box;
    const slicing::Raster raster = RasterFor(shape.corners);
    // Each vertex on the screen once when the primitives name each several times, as a
    // closed mesh does.
    const auto vertices = static_cast<size_t>(std::max(mesh.GetVertexCount(), 0));
    const bool once = vertices <= shape.primitives * static_cast<uint64_t>(shape.corners);
    if (once) {
        m_screenCorners.resize(vertices);
        for (size_t v = 0; v < vertices; ++v)
            m_screenCorners[v] = slicing::Corner(clip, xyz + 3 * v, raster);
    }
    int64_t sum = 0;
    for (uint64_t p = 0; p < shape.primitives; ++p) {
        draw_slices::ScreenCorner corners[3];
        for (int k = 0; k < shape.corners; ++k) {
            const size_t v = indices[slicing::CornerAt(mode, count, p, k)];
            if (v >= vertices)
                return box;
            corners[k] = once ? m_screenCorners[v] : slicing::Corner(clip, xyz + 3 * v, raster);
        }
        sum += slicing::PrimitivePrice(corners, shape.corners, raster);
        // No dearer than the box: the rest need not be looked at.
        if (sum >= box)
            return box;
    }
    return sum;
}

KRT_DrawPriceCache::Key KRT_GraphicsOGL::PriceKey(const KRT_GeometryFGL& mesh,
                                                  const float* modelView,
                                                  const float* projection) const {
    const slicing::Raster raster = RasterFor(3);
    KRT_DrawPriceCache::Key key{};
    std::copy_n(modelView, 16, key.modelView);
    std::copy_n(projection, 16, key.projection);
    key.positions = mesh.GetVertexStamp();
    key.indices = mesh.GetIndexStamp();
    key.mode = mesh.GetDrawMode();
    key.width = raster.width;
    key.height = raster.height;
    key.lineWidth = raster.lineWidth;
    key.raster = (raster.lines ? 1u : 0u) | (raster.cullBack ? 2u : 0u) |
                 (raster.frontCounterClockwise ? 4u : 0u);
    key.pixelPicoseconds = static_cast<uint32_t>(raster.pixelPicoseconds);
    return key;
}

int64_t KRT_GraphicsOGL::MeshPrice(const KRT_GeometryFGL& mesh, int64_t crude,
                                   const float* world) {
    int64_t price = crude;
    if (price <= KRT_DrawSlices::BOX_WORTH_NANOSECONDS && m_slices.Fits(price))
        return price;
    // Matrices loaded past the device (a scene without a camera of its own draws through
    // the window's) are read back: a draw priced crude is priced primitive by primitive in
    // its slices every frame, which costs far more than two reads.
    float readModelView[16], readProjection[16];
    const float* modelView = world ? world : m_bModelViewKnown ? m_afModelView : nullptr;
    if (modelView == nullptr) {
        glGetFloatv(GL_MODELVIEW_MATRIX, readModelView);
        modelView = readModelView;
    }
    const float* projection = m_bProjectionKnown ? m_afProjection : nullptr;
    if (projection == nullptr) {
        glGetFloatv(GL_PROJECTION_MATRIX, readProjection);
        projection = readProjection;
    }
    // The box price costs a few dozen instructions: less than looking it up in a table of
    // thousands of draws, whose lines are seldom in the processor's cache.
    float clip[16];
    draw_slices::Multiply(projection, modelView, clip);
    const slicing::Shape shape = slicing::ShapeOf(mesh.GetDrawMode(), mesh.GetIndexCount());
    price = MeshBoxPrice(mesh, shape, price, clip);
    // Primitive by primitive where their boxes are large or the box's price is past a slice
    // (a draw so priced goes to the rasteriser whole once it fits, not priced again slice by
    // slice every frame), and for the rest of a drawing in which a box's price did not fit:
    // a heavy drawing, where each wait saved counts.
    const bool large = price > KRT_DrawSlices::SLICE_NANOSECONDS ||
                       (shape.primitives != 0 && price / static_cast<int64_t>(shape.primitives) >
                                                     KRT_DrawSlices::CLOSE_WORTH_NANOSECONDS);
    if (!m_slices.Close() && !m_slices.Fits(price))
        m_slices.PriceClosely();
    if (large || m_slices.Close()) {
        // Worked out once for what it depends on (the box price and crude are too: the mesh,
        // the mode, the matrices, the view and the rasterising are in the key).
        int64_t& kept = m_prices.Find(PriceKey(mesh, modelView, projection));
        if (kept == KRT_DrawPriceCache::UNKNOWN)
            kept = MeshPrimitivesPrice(mesh, shape, price, clip);
        price = kept;
    }
    return price;
}

bool KRT_GraphicsOGL::MeasureRasteriser() {
    // The rasteriser's threads draw while this one sleeps on the fence: the wait is the
    // scene's time, as its own processor time is, as far as those threads ran in it.
    const KRT_RasteriserClock::Sample rasteriserBefore = m_rasteriserClock.Now();
    const auto waitBegan = std::chrono::steady_clock::now();
    if (GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, slicing::kLongestWait);
        glDeleteSync(fence);
    } else {
        glFinish();
    }
    std::chrono::nanoseconds waited = std::chrono::steady_clock::now() - waitBegan;
    if (const int64_t ran = m_rasteriserClock.RanSince(rasteriserBefore); ran >= 0)
        waited = std::min(waited, std::chrono::nanoseconds(ran));
    KRT_FrameTime::NoteRasteriserWait(waited);
    KRT_FrameTime* const time = KRT_FrameTime::Current();
    const std::chrono::nanoseconds left =
        time ? time->LeftAtLeast(L"drawing") : std::chrono::nanoseconds::max();
    m_slices.Measured(left);
    return left > std::chrono::nanoseconds::zero();
}

KRT_GraphicsOGL::Submission KRT_GraphicsOGL::Submit(int64_t price, int64_t crude) {
    if (m_slices.Fits(price))
        return Submission::WHOLE;
    // Priced as filling the view, a large draw is priced closely as it is sliced.
    if (price > KRT_DrawSlices::SLICE_NANOSECONDS && price >= crude)
        return Submission::SLICES;
    if (!MeasureRasteriser()) {
        m_bCut = true;
        return Submission::NONE;
    }
    if (price <= KRT_DrawSlices::SLICE_NANOSECONDS || m_slices.Fits(price))
        return Submission::WHOLE;
    return Submission::SLICES;
}

void KRT_GraphicsOGL::MeasureDrawing() {
    if (m_slices.Owed() && KRT_FrameTime::Current())
        MeasureRasteriser();
}

bool KRT_GraphicsOGL::DrawInSlices(const SlicedDraw& d) {
    float clip[16];
    slicing::ClipMatrix(clip);
    const slicing::Raster raster = RasterFor(d.corners);
    uint64_t first = 0;
    int64_t price = 0;
    bool drawn = false;
    for (uint64_t p = 0; p < d.primitives; ++p) {
        draw_slices::ScreenCorner corners[3];
        for (int k = 0; k < d.corners; ++k)
            corners[k] = slicing::Corner(clip, d.xyz + 3 * d.vertexOf(p, k), raster);
        const int64_t one = slicing::PrimitivePrice(corners, d.corners, raster);
        if (!m_slices.Fits(price + one)) {
            if (p > first) {
                d.draw(first, p - first);
                m_slices.Add(price);
                drawn = true;
            }
            first = p;
            price = 0;
            // The rest of the draw is left out once the scene's share is spent; a draw of
            // which nothing was drawn is not picked either.
            if (!MeasureRasteriser()) {
                m_bCut = m_bCut || !drawn;
                return false;
            }
        }
        price += one;
    }
    if (d.primitives > first) {
        d.draw(first, d.primitives - first);
        m_slices.Add(price);
    }
    return true;
}

bool KRT_GraphicsOGL::DrawMeshInSlices(KRT_GeometryFGL& mesh) {
    const int mode = mesh.GetDrawMode();
    const int64_t count = mesh.GetIndexCount();
    const slicing::Shape shape = slicing::ShapeOf(mode, count);
    const uint16_t* indices = mesh.GetIndexPointer();
    const GLenum indexType = static_cast<GLenum>(mesh.GetIndexSize());
    SlicedDraw d;
    d.corners = shape.corners;
    d.primitives = shape.primitives;
    d.xyz = mesh.GetVertexPointer();
    if (d.xyz == nullptr || d.primitives == 0) {
        // Nothing reaches the screen without positions; the mode draws what it draws.
        glDrawElements(static_cast<GLenum>(mode), static_cast<GLsizei>(count), indexType, indices);
        return true;
    }
    d.vertexOf = [&](uint64_t p, int k) {
        return int64_t{indices[slicing::CornerAt(mode, count, p, k)]};
    };
    std::vector<uint16_t> part;
    const bool fromBuffer = mode == KRT_Geometry::GEOM_TRIANGLES && mesh.IsIndexBufferCurrent();
    d.draw = [&](uint64_t first, uint64_t n) {
        if (fromBuffer) {
            // A range of the element buffer as it stands.
            m_drawStates.BindElementBuffer(mesh.GetVBOIndex());
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 3), indexType,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(first * 3 * 2)));
            return;
        }
        // The slice's primitives as a list of their own, from memory.
        part.clear();
        for (uint64_t p = first; p < first + n; ++p)
            for (int k = 0; k < d.corners; ++k)
                part.push_back(static_cast<uint16_t>(d.vertexOf(p, k)));
        m_drawStates.BindElementBuffer(0);
        glDrawElements(d.corners == 3 ? GL_TRIANGLES : GL_LINES,
                       static_cast<GLsizei>(part.size()), indexType, part.data());
    };
    return DrawInSlices(d);
}

bool KRT_GraphicsOGL::DrawParticleArrayInSlices(const float* vertices, uint64_t particles) {
    SlicedDraw d;
    d.corners = 3;
    d.primitives = particles * 2;
    d.xyz = vertices;
    d.vertexOf = [](uint64_t p, int k) { return static_cast<int64_t>(p * 3) + k; };
    d.draw = [](uint64_t first, uint64_t n) {
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first * 3), static_cast<GLsizei>(n * 3));
    };
    return DrawInSlices(d);
}
