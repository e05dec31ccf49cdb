/*
 * Checks how FreeType outlines become flat lists of curve points, and how an outline is split into
 * contours. The first tests hand point and tag arrays straight to a contour and compare the result
 * with the Bezier formula. The later ones build whole outlines and go through the vectoriser,
 * which cuts them at the contour ends, drops malformed contours and makes a mesh only on request.
 * Arrays stay owned by the test, since an outline holds bare pointers.
 */
#include "FTContour.h"
#include "FTVectoriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace FTContour_test {

namespace {

constexpr char ON = FT_CURVE_TAG_ON;
constexpr char CONIC = FT_CURVE_TAG_CONIC;
constexpr char CUBIC = FT_CURVE_TAG_CUBIC;

// The quadratic Bezier curve in its Bernstein form.
FTPoint Quadratic(const FTPoint& a, const FTPoint& c, const FTPoint& b, double t) {
    // The weights s*s, 2*s*t and t*t add up to 1, so the result stays within the triangle of the
    // three points.
    const double s = 1.0 - t;
    return a * (s * s) + c * (2.0 * s * t) + b * (t * t);
}

// Returns copies, so the contour may be a temporary, as in the test with two conic points.
std::vector<FTPoint> PointsOf(const FTContour& contour) {
    std::vector<FTPoint> points;
    for (size_t i = 0; i < contour.PointCount(); ++i)
        points.push_back(contour.Point(i));
    return points;
}

// Exactly sized heap copies, so that a read past a contour is a sanitizer report.
struct ContourArrays {
    std::unique_ptr<FT_Vector[]> points;
    std::unique_ptr<char[]> tags;
    unsigned int n;

    // n counts the points alone and stands for the length of both arrays, so t needs at least as
    // many entries as p.
    ContourArrays(const std::vector<FT_Vector>& p, const std::vector<char>& t)
        : points(new FT_Vector[p.size()]), tags(new char[t.size()]),
          n(static_cast<unsigned int>(p.size())) {
        std::copy(p.begin(), p.end(), points.get());
        std::copy(t.begin(), t.end(), tags.get());
    }
};

} // namespace

TEST(FTContour, OnCurvePointsAreKeptWithoutRepeats) {
    // One repeat opens the contour and one closes it, so five points shrink to three. The start
    // point is not added again at the end either.
    ContourArrays a({{0, 0}, {0, 0}, {64, 0}, {64, 64}, {64, 64}}, {ON, ON, ON, ON, ON});
    const FTContour contour(a.points.get(), a.tags.get(), a.n);
    EXPECT_EQ(PointsOf(contour), (std::vector<FTPoint>{{0, 0}, {64, 0}, {64, 64}}));
}

TEST(FTContour, AConicPointBetweenTwoOnPointsMakesSixCurvePoints) {
    ContourArrays a({{0, 0}, {50, 100}, {100, 0}}, {ON, CONIC, ON});
    const FTContour contour(a.points.get(), a.tags.get(), a.n);
    const std::vector<FTPoint> points = PointsOf(contour);
    // The start point once, then the curve at t = 0.2 ... 1, whose end is the last point.
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0], FTPoint(0, 0));
    for (int step = 1; step <= 5; ++step) {
        // At step 1, t is 0.2 and the weights are 0.64, 0.32 and 0.04, which gives x = 16 + 4 = 20
        // and y = 32.
        const FTPoint expected = Quadratic({0, 0}, {50, 100}, {100, 0}, step / 5.0);
        EXPECT_NEAR(points[step].X(), expected.X(), 1e-9) << step;
        EXPECT_NEAR(points[step].Y(), expected.Y(), 1e-9) << step;
    }
    EXPECT_EQ(points.back(), FTPoint(100, 0));
}

TEST(FTContour, TwoConicPointsMeetOnTheCurveAtTheirMidpoint) {
    ContourArrays a({{0, 0}, {0, 100}, {100, 100}, {100, 0}}, {ON, CONIC, CONIC, ON});
    const std::vector<FTPoint> points = PointsOf(FTContour(a.points.get(), a.tags.get(), a.n));
    // Two curves of five new points each.
    ASSERT_EQ(points.size(), 11u);
    // The midpoint of (0, 100) and (100, 100) acts as an on-curve point. Index 0 is the start, 1
    // to 5 are the first curve ending at that midpoint, and 6 to 10 are the second.
    EXPECT_EQ(points[5], FTPoint(50, 100));
    EXPECT_EQ(points[10], FTPoint(100, 0));
}

// Control points at either end of a contour, and tags FreeType would never make: every point
// of the flattened contour must come from the contour's own points, never from the contour
// after it (far away here) or from outside the arrays.
TEST(FTContour, ControlPointsAtTheEndsWrapWithinTheirContour) {
    struct Case {
        const char* name;
        std::vector<FT_Vector> points;
        std::vector<char> tags;
    };
    // All coordinates here lie between 0 and 100, which the bounds check further down relies on; a
    // new case must keep to that range. FreeType holds the curve kind in the low two bits of a
    // tag, so 0x41, 0x10 and 0x08 read as on, conic and conic, while 3 is no defined kind.
    const Case cases[] = {
        {"conic first", {{0, 100}, {0, 0}, {100, 0}}, {CONIC, ON, ON}},
        {"conic last", {{0, 0}, {100, 0}, {50, 100}}, {ON, ON, CONIC}},
        {"conics only", {{0, 0}, {100, 0}, {50, 100}}, {CONIC, CONIC, CONIC}},
        {"one conic", {{30, 30}}, {CONIC}},
        {"two conics", {{0, 0}, {100, 100}}, {CONIC, CONIC}},
        {"cubic last", {{0, 0}, {100, 0}, {100, 100}}, {ON, ON, CUBIC}},
        {"cubic pair last", {{0, 0}, {100, 0}, {100, 100}}, {ON, CUBIC, CUBIC}},
        {"cubic first", {{0, 100}, {0, 0}, {100, 0}}, {CUBIC, ON, ON}},
        {"cubics only", {{0, 0}, {100, 0}, {100, 100}}, {CUBIC, CUBIC, CUBIC}},
        {"unknown tags", {{0, 0}, {100, 0}, {100, 100}}, {3, ON, 3}},
        {"flag bits above the curve tag", {{0, 0}, {100, 0}, {100, 100}}, {0x41, 0x10, 0x08}},
    };
    // Far enough that even one blended point gives itself away: the midpoint of (50, 100) and
    // (9000, 9000) is (4525, 4550), well outside the accepted box.
    const std::vector<FT_Vector> far{{9000, 9000}, {9100, 9000}, {9100, 9100}};
    for (const Case& c : cases) {
        // Each position exposes a different stray read. With the tested contour first, running
        // past its end lands on the far points; with it last, stepping back before its start does,
        // and running past its end leaves the arrays.
        for (const bool testedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (testedFirst ? ", first contour" : ", last contour"));
            // The contour under test and a square far away, in one outline; last, the
            // contour ends where the arrays do.
            std::vector<FT_Vector> points = testedFirst ? c.points : far;
            std::vector<char> tags = testedFirst ? c.tags : std::vector<char>(far.size(), ON);
            // Contour ends are inclusive point indexes, hence the minus one. This must be taken
            // before the second contour is appended: three points give 2 here, and the full six
            // give 5 for the second end.
            const short firstEnd = static_cast<short>(points.size() - 1);
            points.insert(points.end(), testedFirst ? far.begin() : c.points.begin(),
                          testedFirst ? far.end() : c.points.end());
            if (testedFirst)
                tags.insert(tags.end(), far.size(), ON);
            else
                tags.insert(tags.end(), c.tags.begin(), c.tags.end());
            // Copied only once both contours are in place. The vectors themselves may have spare
            // capacity, which could hide a read past the last point.
            ContourArrays a(points, tags);
            std::vector<short> ends{firstEnd, static_cast<short>(points.size() - 1)};
            FT_Outline outline{};
            outline.n_points = static_cast<short>(points.size());
            outline.n_contours = 2;
            outline.points = a.points.get();
            outline.tags = a.tags.get();
            outline.contours = ends.data();

            FTVectoriser vectoriser(outline);
            ASSERT_EQ(vectoriser.ContourCount(), 2u);
            const FTContour* tested = vectoriser.Contour(testedFirst ? 0 : 1);
            EXPECT_GT(tested->PointCount(), 0u);
            for (const FTPoint& p : PointsOf(*tested)) {
                // A Bezier curve never leaves the hull of its control points, so flattening the
                // contour's own points cannot give a coordinate outside 0 to 100.
                EXPECT_GE(p.X(), 0.0);
                EXPECT_LE(p.X(), 100.0);
                EXPECT_GE(p.Y(), 0.0);
                EXPECT_LE(p.Y(), 100.0);
            }
            // Even contours that enclose no area, such as the single conic point, must get through
            // tessellation and leave a mesh object behind.
            vectoriser.MakeMesh(1.0);
            ASSERT_NE(vectoriser.GetMesh(), nullptr);
        }
    }
}

TEST(FTVectoriser, ContoursFollowTheirEndsAndMalformedOnesAreDropped) {
    std::vector<FT_Vector> points{{0, 0},   {10, 0},  {10, 10}, {0, 10},
                                  {20, 20}, {30, 20}, {30, 30}, {20, 30}};
    std::vector<char> tags(points.size(), ON);
    struct Case {
        const char* name;
        std::vector<short> ends;
        std::vector<size_t> pointCounts;
    };
    // A contour starts after the last accepted end, and a dropped one does not move that start.
    // With ends 3, 2, 7 the first takes points 0 to 3, end 2 lies before start 4 and is dropped,
    // and end 7 takes points 4 to 7. With -5, 7 the start is still 0, so the one contour left has
    // all 8 points.
    const Case cases[] = {
        {"two squares", {3, 7}, {4, 4}},
        {"end before its start", {3, 2, 7}, {4, 4}},
        {"end beyond the points", {3, 8}, {4}},
        {"negative end", {-5, 7}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is const, but the outline wants a pointer to writable ends, so it gets a copy.
        std::vector<short> ends = c.ends;
        FT_Outline outline{};
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        const FTVectoriser vectoriser(outline);
        ASSERT_EQ(vectoriser.ContourCount(), c.pointCounts.size());
        size_t total = 0;
        for (size_t i = 0; i < c.pointCounts.size(); ++i) {
            EXPECT_EQ(vectoriser.Contour(i)->PointCount(), c.pointCounts[i]) << i;
            total += c.pointCounts[i];
        }
        EXPECT_EQ(vectoriser.PointCount(), total);
        EXPECT_EQ(vectoriser.Contour(c.pointCounts.size()), nullptr);
        // Construction only splits the outline; the mesh stays null until MakeMesh is called.
        EXPECT_EQ(vectoriser.GetMesh(), nullptr);
    }

    // Zero counts come with null arrays here, so the constructor must cope without reading any of
    // them.
    const FT_Outline empty{};
    const FTVectoriser none(empty);
    EXPECT_EQ(none.ContourCount(), 0u);
    EXPECT_EQ(none.PointCount(), 0u);
}

} // namespace FTContour_test
