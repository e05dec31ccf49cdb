#pragma once
// One closed contour of a glyph outline with its curves flattened into points.
#include "FTPoint.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <vector>

class FTContour {
public:
    // Steps of a flattened curve: points at t = 0, 0.2, ..., 1.
    static constexpr int kBezierSteps = 5;

    // The n points and tags of one contour. A conic or cubic control point reads its
    // neighbours within these n points only, wrapping from the last to the first.
    FTContour(const FT_Vector* contour, const char* tags, unsigned int n);

    size_t PointCount() const { return m_pointList.size(); }
    const FTPoint& Point(size_t index) const { return m_pointList[index]; }

private:
    // Appends the point unless it equals the last one.
    void AddPoint(const FTPoint& point);
    void EvaluateQuadraticCurve(const FTPoint& from, const FTPoint& control, const FTPoint& to);
    void EvaluateCubicCurve(const FTPoint& from, const FTPoint& control1, const FTPoint& control2,
                            const FTPoint& to);

    std::vector<FTPoint> m_pointList;
};
