// The crossings the polygon bound counts are the points the GLU tessellator has to make: for
// contours in general position, GLU calls its combine callback once for every place where two
// edges cross. Random contours, of one or several loops, are counted both ways.
#include "FTGlyphBounds.h"
#include "FTVectoriser.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <list>
#include <random>
#include <vector>

namespace FTGlyphBounds_test {

namespace {

// Passed to GLU as the polygon data. The made vertices sit in a list because GLU holds on to their
// addresses until the polygon ends, and a list never moves its elements as it grows.
struct Combines {
    size_t count = 0;
    std::list<std::array<GLdouble, 3>> made;
};

// The triangles themselves are dropped, because only the combine calls are compared.
void GLAPIENTRY Begin(GLenum, void*) {}
void GLAPIENTRY Vertex(void*, void*) {}
void GLAPIENTRY End(void*) {}
// GLU takes the new vertex's data from out, so each call has to store the point and hand back an
// address that outlives the call.
void GLAPIENTRY Combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
    auto* combines = static_cast<Combines*>(data);
    ++combines->count;
    combines->made.push_back({coords[0], coords[1], coords[2]});
    *out = combines->made.back().data();
}

// The combine calls GLU makes for the vectoriser's contours.
size_t TessellatorCombines(const FTVectoriser& vectoriser) {
    Combines combines;
    GLUtesselator* tesselator = gluNewTess();
    // The _DATA forms of the callbacks get the pointer given to gluTessBeginPolygon as their last
    // argument, which is how Combine reaches the counter without a global.
    gluTessCallback(tesselator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(Begin));
    gluTessCallback(tesselator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(Vertex));
    gluTessCallback(tesselator, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(End));
    gluTessCallback(tesselator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(Combine));
    gluTessNormal(tesselator, 0.0, 0.0, 1.0);
    // GLU keeps the data pointer of each vertex until the polygon ends, so these elements must not
    // move either.
    std::list<std::array<GLdouble, 3>> coordinates;
    gluTessBeginPolygon(tesselator, &combines);
    for (size_t c = 0; c < vectoriser.ContourCount(); ++c) {
        const FTContour* contour = vectoriser.Contour(c);
        gluTessBeginContour(tesselator);
        for (size_t p = 0; p < contour->PointCount(); ++p) {
            coordinates.push_back({contour->Point(p).X(), contour->Point(p).Y(), 0.0});
            gluTessVertex(tesselator, coordinates.back().data(), coordinates.back().data());
        }
        gluTessEndContour(tesselator);
    }
    // GLU may hold its work back until this call, so the count is final only after it.
    gluTessEndPolygon(tesselator);
    gluDeleteTess(tesselator);
    return combines.count;
}

// An outline of random on-curve points in loops of the given sizes.
struct RandomOutline {
    RandomOutline(std::mt19937& random, const std::vector<short>& loops) {
        // The wide range makes shared points, or three edges through one point, very unlikely,
        // which keeps the contours in general position.
        std::uniform_int_distribution<FT_Pos> coordinate(-1000000, 1000000);
        // FreeType's contour ends are inclusive indexes of the last point, hence the start at -1:
        // loops of 7 and 9 points end at 6 and 15.
        short end = -1;
        for (short size : loops) {
            for (short i = 0; i < size; ++i) {
                points.push_back({coordinate(random), coordinate(random)});
                tags.push_back(FT_CURVE_TAG_ON);
            }
            end = static_cast<short>(end + size);
            ends.push_back(end);
        }
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(ends.size());
        // The outline borrows the vectors' storage, so it is filled in only once they have stopped
        // growing, and it must not outlive this object.
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
    }
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    FT_Outline outline{};
};

} // namespace

TEST(FTGlyphBounds, CrossingsAreThePointsTheTessellatorMakes) {
    std::mt19937 random(20261214);
    // A triangle cannot cross itself, so {3} covers a count of zero, while the lists of several
    // sizes add crossings between loops.
    const std::vector<std::vector<short>> shapes = {{3}, {4}, {5}, {12}, {40}, {7, 9}, {20, 3, 15}};
    for (const std::vector<short>& loops : shapes)
        for (int trial = 0; trial < 5; ++trial) {
            const RandomOutline shape(random, loops);
            const FTVectoriser vectoriser(shape.outline);
            SCOPED_TRACE(::testing::Message() << vectoriser.PointCount() << " points, trial "
                                              << trial);
            // The limit of 1048576 cannot cut these counts short: 40 edges form only 780 pairs.
            EXPECT_EQ(glyph_bounds::CountCrossings(vectoriser, 1u << 20),
                      TessellatorCombines(vectoriser));
        }
}

TEST(FTGlyphBounds, CountingStopsJustPastTheLimit) {
    std::mt19937 random(7);
    const RandomOutline shape(random, {60});
    const FTVectoriser vectoriser(shape.outline);
    const size_t all = glyph_bounds::CountCrossings(vectoriser, 1u << 20);
    // With 20 or fewer crossings the limit of 10 below would prove little about stopping early.
    ASSERT_GT(all, 20u);
    // A result one above the limit means "more than the limit", not the real number of crossings.
    EXPECT_EQ(glyph_bounds::CountCrossings(vectoriser, 10), 11u);
    // A count that equals its limit is still complete and comes back exact.
    EXPECT_EQ(glyph_bounds::CountCrossings(vectoriser, all), all);
}

} // namespace FTGlyphBounds_test
