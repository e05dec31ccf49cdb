#include "FTContour.h"

namespace {

FTPoint ToPoint(const FT_Vector& v) {
    // FreeType positions are 64-bit; each one is widened on its own.
    return FTPoint(static_cast<double>(v.x), static_cast<double>(v.y), 0.0);
}

// Exact at both ends, so a curve starts and ends on its end points.
FTPoint Lerp(const FTPoint& a, const FTPoint& b, double t) {
    return a * (1.0 - t) + b * t;
}

double StepTime(int step) {
    return static_cast<double>(step) / FTContour::kBezierSteps;
}

} // namespace

FTContour::FTContour(const FT_Vector* contour, const char* tags, unsigned int n) {
    if (!contour || !tags || n == 0)
        return;
    // The point before a curve, and the point that closes one ending the contour: within
    // this contour whatever points were made so far.
    const auto lastPoint = [&]() {
        return m_pointList.empty() ? ToPoint(contour[n - 1]) : m_pointList.back();
    };
    const auto firstPoint = [&]() {
        return m_pointList.empty() ? ToPoint(contour[0]) : m_pointList.front();
    };

    for (unsigned int i = 0; i < n; ++i) {
        const int tag = FT_CURVE_TAG(tags[i]);
        if (tag == FT_CURVE_TAG_ON || n < 2) {
            AddPoint(ToPoint(contour[i]));
        } else if (tag == FT_CURVE_TAG_CONIC) {
            FTPoint prev = lastPoint();
            FTPoint control = ToPoint(contour[i]);
            // Two conic controls in a row meet on the curve at their midpoint.
            while (i + 1 < n && FT_CURVE_TAG(tags[i + 1]) == FT_CURVE_TAG_CONIC) {
                const FTPoint following = ToPoint(contour[i + 1]);
                const FTPoint middle = (control + following) * 0.5;
                EvaluateQuadraticCurve(prev, control, middle);
                prev = middle;
                control = following;
                ++i;
            }
            const FTPoint next = i + 1 < n ? ToPoint(contour[i + 1]) : firstPoint();
            EvaluateQuadraticCurve(prev, control, next);
        } else if (tag == FT_CURVE_TAG_CUBIC) {
            const FTPoint prev = lastPoint();
            const FTPoint control1 = ToPoint(contour[i]);
            const FTPoint control2 = ToPoint(contour[(i + 1) % n]);
            const FTPoint next = i + 2 < n ? ToPoint(contour[i + 2]) : firstPoint();
            EvaluateCubicCurve(prev, control1, control2, next);
            ++i;
        }
        // Any other tag marks no point of the curve.
    }
}

void FTContour::AddPoint(const FTPoint& point) {
    if (m_pointList.empty() || !(point == m_pointList.back()))
        m_pointList.push_back(point);
}

void FTContour::EvaluateQuadraticCurve(const FTPoint& from, const FTPoint& control,
                                       const FTPoint& to) {
    for (int step = 0; step <= kBezierSteps; ++step) {
        const double t = StepTime(step);
        AddPoint(Lerp(Lerp(from, control, t), Lerp(control, to, t), t));
    }
}

void FTContour::EvaluateCubicCurve(const FTPoint& from, const FTPoint& control1,
                                   const FTPoint& control2, const FTPoint& to) {
    for (int step = 0; step <= kBezierSteps; ++step) {
        const double t = StepTime(step);
        const FTPoint a = Lerp(from, control1, t);
        const FTPoint b = Lerp(control1, control2, t);
        const FTPoint c = Lerp(control2, to, t);
        AddPoint(Lerp(Lerp(a, b, t), Lerp(b, c, t), t));
    }
}
