/*
 * Splits a font outline into contours on construction and, on request, turns them into a mesh of
 * filled primitives with the GLU tessellator. GLU reports its output through the callbacks below,
 * which pass each event to the mesh given as polygon data. MakeMesh replaces the previous mesh on
 * each call, and the vertices it submits point into the contours, which must therefore outlive the
 * tessellation.
 */
#include "FTVectoriser.h"

#include <GL/glu.h>

#include <array>

namespace {

// The tessellator's callbacks; the polygon data is the mesh.
void GLAPIENTRY TessBegin(GLenum type, void* mesh) {
    static_cast<FTMesh*>(mesh)->Begin(type);
}

void GLAPIENTRY TessVertex(void* point, void* mesh) {
    static_cast<FTMesh*>(mesh)->AddPoint(*static_cast<const FTPoint*>(point));
}

void GLAPIENTRY TessCombine(GLdouble coords[3], void* /*vertexData*/[4], GLfloat /*weight*/[4],
                            void** outData, void* mesh) {
    // GLU asks for a new vertex where edges cross; the mesh owns it, so it outlives this call.
    const FTPoint* point = static_cast<FTMesh*>(mesh)->Combine(coords[0], coords[1], coords[2]);
    *outData = const_cast<FTPoint*>(point);
}

void GLAPIENTRY TessEnd(void* mesh) {
    static_cast<FTMesh*>(mesh)->End();
}

void GLAPIENTRY TessError(GLenum error, void* mesh) {
    static_cast<FTMesh*>(mesh)->Error(error);
}

template <typename F> _GLUfuncptr Callback(F* function) {
    return reinterpret_cast<_GLUfuncptr>(function);
}

} // namespace

FTVectoriser::FTVectoriser(const FT_Outline& outline) : m_contourFlag(outline.flags) {
    ProcessContours(outline);
}

FTVectoriser::~FTVectoriser() = default;

void FTVectoriser::ProcessContours(const FT_Outline& outline) {
    if (outline.n_points <= 0 || outline.n_contours <= 0 || !outline.points || !outline.tags ||
        !outline.contours)
        return;
    const long pointCount = outline.n_points;
    long start = 0;
    for (short c = 0; c < outline.n_contours; ++c) {
        const long end = outline.contours[c];
        // A contour whose end lies before start or past the points is skipped and start stays put:
        // with 10 points and ends 3, 2, 9, the contours kept are points 0 to 3 and 4 to 9.
        if (end < start || end >= pointCount)
            continue;
        m_contourList.push_back(
            std::make_unique<FTContour>(outline.points + start, outline.tags + start,
                                        static_cast<unsigned int>(end - start + 1)));
        start = end + 1;
    }
}

size_t FTVectoriser::PointCount() const {
    size_t count = 0;
    for (const auto& contour : m_contourList)
        count += contour->PointCount();
    return count;
}

const FTContour* FTVectoriser::Contour(size_t index) const {
    return index < m_contourList.size() ? m_contourList[index].get() : nullptr;
}

void FTVectoriser::MakeMesh(double zNormal) {
    m_mesh = std::make_unique<FTMesh>();
    GLUtesselator* tesselator = gluNewTess();
    if (!tesselator) {
        // m_mesh is already set, so this failure leaves an empty mesh told of the error, not a
        // null pointer.
        m_mesh->Error(GLU_OUT_OF_MEMORY);
        return;
    }
    gluTessCallback(tesselator, GLU_TESS_BEGIN_DATA, Callback(TessBegin));
    gluTessCallback(tesselator, GLU_TESS_VERTEX_DATA, Callback(TessVertex));
    gluTessCallback(tesselator, GLU_TESS_COMBINE_DATA, Callback(TessCombine));
    gluTessCallback(tesselator, GLU_TESS_END_DATA, Callback(TessEnd));
    gluTessCallback(tesselator, GLU_TESS_ERROR_DATA, Callback(TessError));

    // The rule decides about holes: an inner contour running the same way as the outer one is cut
    // out under even-odd but filled under nonzero.
    const bool evenOdd = (m_contourFlag & FT_OUTLINE_EVEN_ODD_FILL) != 0;
    gluTessProperty(tesselator, GLU_TESS_WINDING_RULE,
                    evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessProperty(tesselator, GLU_TESS_TOLERANCE, 0);
    gluTessNormal(tesselator, 0.0, 0.0, zNormal);

    // The tessellator reads each vertex's coordinates until the polygon ends, from an
    // array of doubles of its own; the vertex data handed back is the contour's point.
    std::vector<std::array<GLdouble, 3>> coordinates;
    // Reserving room for every point keeps push_back from reallocating, which would move
    // coordinates GLU still points to.
    coordinates.reserve(PointCount());
    gluTessBeginPolygon(tesselator, m_mesh.get());
    for (const auto& contour : m_contourList) {
        gluTessBeginContour(tesselator);
        for (size_t p = 0; p < contour->PointCount(); ++p) {
            const FTPoint& point = contour->Point(p);
            coordinates.push_back({point.X(), point.Y(), point.Z()});
            gluTessVertex(tesselator, coordinates.back().data(), const_cast<FTPoint*>(&point));
        }
        gluTessEndContour(tesselator);
    }
    gluTessEndPolygon(tesselator);
    gluDeleteTess(tesselator);
}
