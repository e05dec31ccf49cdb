#include "render/KRT_DrawSlices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace draw_slices {
namespace {

constexpr int64_t kDay = int64_t{86'400} * 1'000'000'000;

// count x picoseconds, in nanoseconds, at most a day.
int64_t PricedNanoseconds(uint64_t count, int64_t picoseconds) {
    const uint64_t most = static_cast<uint64_t>(kDay / picoseconds) * 1000;
    return count >= most ? kDay : static_cast<int64_t>(count) * picoseconds / 1000;
}

// count pixels at picoseconds each (a rate from the plain pixel's to the dearest), in
// nanoseconds, at most a day: one bound for every rate, so that no rate is divided by.
int64_t PricedPixels(uint64_t count, int64_t picoseconds) {
    constexpr uint64_t most = kDay / KRT_DrawSlices::PICOSECONDS_PER_PLAIN_PIXEL * 1000;
    static_assert(most <= INT64_MAX / KRT_DrawSlices::PICOSECONDS_PER_PIXEL);
    return count >= most ? kDay
                         : std::min(static_cast<int64_t>(count) * picoseconds / 1000, kDay);
}

} // namespace
} // namespace draw_slices

int64_t KRT_DrawSlices::Price(uint64_t pixels, uint64_t primitives, uint64_t vertices,
                              int64_t pixelPicoseconds) {
    const int64_t sum = draw_slices::PricedPixels(pixels, pixelPicoseconds) +
                        draw_slices::PricedNanoseconds(primitives, PICOSECONDS_PER_PRIMITIVE) +
                        draw_slices::PricedNanoseconds(vertices, PICOSECONDS_PER_VERTEX);
    return std::min(sum, draw_slices::kDay);
}

void KRT_DrawSlices::Measured(std::chrono::nanoseconds left) {
    m_unmeasured = 0;
    m_drawing = 0;
    Allow(left);
}

void KRT_DrawSlices::Allow(std::chrono::nanoseconds left) {
    // Work priced at what is left of the share may go unmeasured: its real time is below its
    // price, so the drawing overruns its share by less than what was left at the last look,
    // and an ordinary drawing far within its share is not waited for. Without a share
    // nothing is waited for.
    m_allowance = left == std::chrono::nanoseconds::max() ? draw_slices::kDay * 1024
                                                          : std::max<int64_t>(left.count(), 0);
}

namespace draw_slices {

namespace {

// The pixels of the box round the points x, y [0..count) reached by reach, within the view.
double BoxArea(const double* x, const double* y, int count, double reach, double w, double h) {
    const auto [left, right] = std::minmax_element(x, x + count);
    const auto [bottom, top] = std::minmax_element(y, y + count);
    const double across = std::min(*right + reach, w) - std::max(*left - reach, 0.0);
    const double up = std::min(*top + reach, h) - std::max(*bottom - reach, 0.0);
    return across > 0.0 && up > 0.0 ? across * up : 0.0;
}

} // namespace

ScreenCorner OnScreen(const float clip[4], int width, int height) {
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) ||
        !std::isfinite(clip[3]))
        return {};
    return {(static_cast<double>(clip[0]) / clip[3] * 0.5 + 0.5) * width,
            (static_cast<double>(clip[1]) / clip[3] * 0.5 + 0.5) * height, true};
}

uint64_t PrimitivePixels(const ScreenCorner* corners, int count, bool asLines, float lineWidth,
                         int width, int height) {
    const double w = width, h = height;
    const double view = w * h;
    if (width <= 0 || height <= 0)
        return 0;
    // A triangle's edges as lines are three lines, each up to the whole view.
    const int edges = count == 3 && asLines ? 3 : 1;
    double x[3], y[3];
    for (int i = 0; i < count; ++i) {
        // Clipped against the eye's plane, the rest may reach anywhere in the view.
        if (!corners[i].seen)
            return static_cast<uint64_t>(view) * edges;
        x[i] = corners[i].x;
        y[i] = corners[i].y;
    }
    // A filled triangle reaches a pixel beyond its corners; a rasterised edge or point half
    // its width besides.
    const double wide = std::max(1.0, double{lineWidth});
    if ((count == 3 && !asLines) || count == 1) {
        const double reach = count == 3 ? 1.0 : wide * 0.5 + 1.0;
        return static_cast<uint64_t>(std::ceil(std::min(BoxArea(x, y, count, reach, w, h), view)));
    }
    // Lines fill their length times their width, each within its own box: a triangle's three
    // edges are drawn one by one, where they meet twice over.
    double pixels = 0.0;
    for (int e = 0; e < edges; ++e) {
        const int a = e, b = (e + 1) % count;
        const double ex[2] = {x[a], x[b]}, ey[2] = {y[a], y[b]};
        const double line = (std::hypot(x[b] - x[a], y[b] - y[a]) + wide + 1.0) * (wide + 1.0);
        pixels += std::min({BoxArea(ex, ey, 2, wide * 0.5 + 1.0, w, h), line, view});
    }
    return static_cast<uint64_t>(std::ceil(pixels));
}

bool FacesAway(const ScreenCorner* corners, bool frontCounterClockwise) {
    const ScreenCorner& a = corners[0];
    const ScreenCorner& b = corners[1];
    const ScreenCorner& c = corners[2];
    if (!a.seen || !b.seen || !c.seen)
        return false;
    // Twice the signed area in pixels: a pixel's worth leaves the rasteriser's own rounding
    // no say in the winding.
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    return frontCounterClockwise ? area < -2.0 : area > 2.0;
}

uint64_t BoxPixels(const float clip[16], const float* low, const float* high, float lineWidth,
                   int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    const double w = width, h = height;
    // A row of clip space (x, y or w) ranges over the box exactly from its value at the centre
    // less the half sizes weighed by the row's magnitudes to that value plus them: a linear
    // function is at its extremes on the corners. x / w then lies within those ranges'
    // quotients, a bound of the corners' places that costs no projection of each corner.
    const float centre[3] = {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f,
                             (low[2] + high[2]) * 0.5f};
    const float half[3] = {std::fabs(high[0] - low[0]) * 0.5f, std::fabs(high[1] - low[1]) * 0.5f,
                           std::fabs(high[2] - low[2]) * 0.5f};
    // All four rows at once, as the processor's vector lanes take them (z is not needed).
    float mid[4], reach[4];
    for (int r = 0; r < 4; ++r) {
        mid[r] = clip[r] * centre[0] + clip[4 + r] * centre[1] + clip[8 + r] * centre[2] +
                 clip[12 + r];
        reach[r] = std::fabs(clip[r]) * half[0] + std::fabs(clip[4 + r]) * half[1] +
                   std::fabs(clip[8 + r]) * half[2];
    }
    // Rounding in float as the rasteriser itself does with the corners.
    const double nearest = double{mid[3]} - reach[3], farthest = double{mid[3]} + reach[3];
    const double xLow = double{mid[0]} - reach[0], xHigh = double{mid[0]} + reach[0];
    const double yLow = double{mid[1]} - reach[1], yHigh = double{mid[1]} + reach[1];
    // A corner on or behind the eye (or a place that is not a number): clipping decides.
    if (!(nearest > 0.0) || !std::isfinite(farthest + xLow + xHigh + yLow + yHigh))
        return static_cast<uint64_t>(w * h);
    const auto lowest = [&](double v) { return v / (v >= 0.0 ? farthest : nearest); };
    const auto highest = [&](double v) { return v / (v >= 0.0 ? nearest : farthest); };
    const double pad = std::max(1.0, double{lineWidth}) * 0.5 + 1.0;
    const double left = (lowest(xLow) * 0.5 + 0.5) * w - pad;
    const double right = (highest(xHigh) * 0.5 + 0.5) * w + pad;
    const double bottom = (lowest(yLow) * 0.5 + 0.5) * h - pad;
    const double top = (highest(yHigh) * 0.5 + 0.5) * h + pad;
    const double across = std::min(right, w) - std::max(left, 0.0);
    const double up = std::min(top, h) - std::max(bottom, 0.0);
    if (!(across > 0.0) || !(up > 0.0))
        return 0;
    return static_cast<uint64_t>(std::ceil(std::min(across * up, w * h)));
}

void Multiply(const float a[16], const float b[16], float out[16]) {
    // Column by column, a's columns weighed and summed in order: four lanes at a time.
    for (int c = 0; c < 4; ++c) {
        float column[4] = {};
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r)
                column[r] += a[k * 4 + r] * b[c * 4 + k];
        std::copy(column, column + 4, out + c * 4);
    }
}

} // namespace draw_slices
