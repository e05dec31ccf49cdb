#include "FTGlyphBounds.h"

#include "FTVectoriser.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace glyph_bounds {

namespace {

struct Edge {
    FTPoint from, to;
    double minX, maxX, minY, maxY;
    size_t contour;
    size_t index;
    size_t contourEdges;
};

// Twice the signed area of the triangle (p, q, r): which side of p -> q the point r is on.
double Orientation(const FTPoint& p, const FTPoint& q, const FTPoint& r) {
    return (q.X() - p.X()) * (r.Y() - p.Y()) - (q.Y() - p.Y()) * (r.X() - p.X());
}

// r lies on the segment p -> q, given that it lies on its line.
bool WithinBox(const FTPoint& p, const FTPoint& q, const FTPoint& r) {
    return std::min(p.X(), q.X()) <= r.X() && r.X() <= std::max(p.X(), q.X()) &&
           std::min(p.Y(), q.Y()) <= r.Y() && r.Y() <= std::max(p.Y(), q.Y());
}

bool Opposite(double a, double b) {
    return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

// The two closed segments share a point: they cross, touch or overlap.
bool Meet(const Edge& e, const Edge& f) {
    const double d1 = Orientation(f.from, f.to, e.from);
    const double d2 = Orientation(f.from, f.to, e.to);
    const double d3 = Orientation(e.from, e.to, f.from);
    const double d4 = Orientation(e.from, e.to, f.to);
    if (Opposite(d1, d2) && Opposite(d3, d4))
        return true;
    return (d1 == 0.0 && WithinBox(f.from, f.to, e.from)) ||
           (d2 == 0.0 && WithinBox(f.from, f.to, e.to)) ||
           (d3 == 0.0 && WithinBox(e.from, e.to, f.from)) ||
           (d4 == 0.0 && WithinBox(e.from, e.to, f.to));
}

// Neighbours in their contour share a corner, which is no crossing.
bool Neighbours(const Edge& e, const Edge& f) {
    if (e.contour != f.contour)
        return false;
    const size_t n = e.contourEdges;
    return (e.index + 1) % n == f.index || (f.index + 1) % n == e.index;
}

std::vector<Edge> EdgesOf(const FTVectoriser& vectoriser) {
    std::vector<Edge> edges;
    edges.reserve(vectoriser.PointCount());
    for (size_t c = 0; c < vectoriser.ContourCount(); ++c) {
        const FTContour* contour = vectoriser.Contour(c);
        const size_t n = contour ? contour->PointCount() : 0;
        for (size_t i = 0; i < n; ++i) {
            const FTPoint& from = contour->Point(i);
            const FTPoint& to = contour->Point((i + 1) % n);
            edges.push_back({from, to, std::min(from.X(), to.X()), std::max(from.X(), to.X()),
                             std::min(from.Y(), to.Y()), std::max(from.Y(), to.Y()), c, i, n});
        }
    }
    return edges;
}

// Rows of firstLine up to endLine that the span of 26.6 heights a to b overlaps.
int64_t RowsOverlapped(FT_Pos a, FT_Pos b, int32_t firstLine, int32_t endLine) {
    const int64_t low = std::max<int64_t>(std::min(a, b) >> 6, firstLine);
    const int64_t high = std::min<int64_t>(std::max(a, b) >> 6, int64_t{endLine} - 1);
    return std::max<int64_t>(high - low + 1, 0);
}

} // namespace

size_t CountCrossings(const FTVectoriser& vectoriser, size_t limit) {
    std::vector<Edge> edges = EdgesOf(vectoriser);
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.minX < b.minX; });
    size_t crossings = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        // Edges further on start right of this one's end once minX passes its maxX.
        for (size_t j = i + 1; j < edges.size() && edges[j].minX <= e.maxX; ++j) {
            const Edge& f = edges[j];
            if (f.maxY < e.minY || f.minY > e.maxY || Neighbours(e, f) || !Meet(e, f))
                continue;
            if (++crossings > limit)
                return crossings;
        }
    }
    return crossings;
}

const wchar_t* PolygonRefusal(const FTVectoriser& vectoriser) {
    if (vectoriser.PointCount() > kMaxPolygonPoints)
        return L"more than 4096 points once its curves are flattened";
    if (CountCrossings(vectoriser, kMaxPolygonCrossings) > kMaxPolygonCrossings)
        return L"its edges cross more than 1024 times";
    return nullptr;
}

int64_t RasterSteps(const FT_Outline& outline, int32_t firstLine, int32_t endLine) {
    int64_t steps = 0;
    int64_t start = 0;
    for (int64_t c = 0; c < outline.n_contours; ++c) {
        const int64_t end = outline.contours[c];
        for (int64_t i = start; i <= end; ++i) {
            const FT_Vector& p = outline.points[i];
            const FT_Vector& q = outline.points[i == end ? start : i + 1];
            // 26.6 coordinates come from 32-bit numbers: their differences fit.
            const int64_t length = (std::llabs(q.x - p.x) + std::llabs(q.y - p.y)) >> 6;
            steps += (length + 1) * (RowsOverlapped(p.y, q.y, firstLine, endLine) + 1);
            if (steps > kMaxRasterSteps)
                return steps;
        }
        start = end + 1;
    }
    return steps;
}

const wchar_t* RasterRefusal(const FT_Outline& outline, int32_t firstLine, int32_t endLine) {
    if (RasterSteps(outline, firstLine, endLine) > kMaxRasterSteps)
        return L"its edges run too far, or cross its rows too often, to be rasterised";
    return nullptr;
}

} // namespace glyph_bounds
