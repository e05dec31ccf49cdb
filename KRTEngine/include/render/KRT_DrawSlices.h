#pragma once
// What the rasteriser may still owe for the draws submitted since its time was last read,
// and the slices a large draw is submitted in.
//
// What a draw costs a software rasteriser is known only once it is drawn: an estimate from
// a mesh's shape is fooled by one far point, by wide lines, by particles that fill the
// view. So the drawing measures instead: the device waits for the rasteriser (a fence)
// whenever the work submitted since the last wait could, priced pessimistically, pass what
// is left of the scene's share of the frame or one slice, and then reads the scene's time
// (KRT_FrameTime), which now holds the rasteriser's real time. The price of a slice is a
// bound nobody can fool: every primitive's own box on the screen clipped to the view (a
// line's length times its width, each edge of a triangle drawn as lines on its own; nothing
// for a triangle that face culling leaves out), at a rate above Mesa's slowest for what the
// rasteriser does with each pixel (PixelPicoseconds). A draw priced by that bound is waited
// for and then submitted whole when it fits; one that still does not fit, or whose only bound
// is its primitives filling the view, is submitted primitive range by primitive range, with
// a wait between; once the share is spent the rest of the draw is left out.
//
// Most draws of an ordinary frame fit whole with the crudest bound (each primitive
// filling the view), so they cost one comparison and no wait; one whose crude price is
// above BOX_WORTH is priced by its mesh's box on the screen, so that an ordinary frame in a
// large view, which the crude bound overprices many times, is not waited for. A draw whose
// primitives' boxes are large (CLOSE_WORTH), and every draw priced by its box or particle
// priced as filling the view in a drawing in which such a price no longer fits (Close), is
// priced primitive by primitive: each wait ends the rasteriser's batch, which then passes
// over every tile of the view again, far dearer than the products of a closer price.
#include <algorithm>
#include <chrono>
#include <cstdint>

class KRT_DrawSlices {
public:
    // Pessimistic prices, two and a half times or more what Mesa's software rasteriser takes
    // at its slowest, in the processor time of all its threads (bench/fill_rate_bench.cpp): a
    // textured pixel (its texture sampled far apart, blended) up to 14 ns with one sample and
    // 22 ns with four; a filled one without a texture up to 6 and 13 ns (blended, alpha and
    // stencil tested). Lines and points keep the dearest rate: a thin line covers little of
    // each block of pixels the rasteriser passes over. A triangle is set up and a lit vertex
    // transformed in well under the other two.
    static constexpr int64_t PICOSECONDS_PER_PIXEL = 64'000;
    static constexpr int64_t PICOSECONDS_PER_PLAIN_PIXEL = 16'000;
    static constexpr int64_t PICOSECONDS_PER_PRIMITIVE = 500'000;
    static constexpr int64_t PICOSECONDS_PER_VERTEX = 200'000;
    // The price of a pixel of filled triangles (not lines) that are textured or not, on a
    // surface of that many samples a pixel (0 or 1: single-sampled): the plain rate once,
    // twice with up to four samples; the dearest rate otherwise.
    static constexpr int64_t PixelPicoseconds(bool filled, bool textured, int samples) {
        if (!filled || textured || samples > 4)
            return PICOSECONDS_PER_PIXEL;
        return samples > 1 ? 2 * PICOSECONDS_PER_PLAIN_PIXEL : PICOSECONDS_PER_PLAIN_PIXEL;
    }
    // A draw priced at most this much (a sixtieth of a second) is never split: the
    // rasteriser is measured before it instead.
    static constexpr int64_t SLICE_NANOSECONDS = 16'666'667;
    // Priced work a drawing may leave unmeasured at its end.
    static constexpr int64_t OWED_NANOSECONDS = 1'000'000;
    // A draw whose crude price is above this is priced by its box (a few matrix products,
    // far less than the draw).
    static constexpr int64_t BOX_WORTH_NANOSECONDS = 100'000;
    // A draw whose box price is above this a primitive (a primitive's box about a thousand
    // pixels) is priced by each primitive's own box: finding them costs far less than the
    // rasteriser's pass over them.
    static constexpr int64_t CLOSE_WORTH_NANOSECONDS = 65'536;

    // The price of primitives filling at most that many pixels at pixelPicoseconds each, from
    // that many vertices (saturating: past a day everything is a day).
    static int64_t Price(uint64_t pixels, uint64_t primitives, uint64_t vertices,
                         int64_t pixelPicoseconds);

    // Whether work of that price can still be submitted before the rasteriser's time is
    // read. Without a scene's account every price fits.
    bool Fits(int64_t price) const { return price <= m_allowance - m_unmeasured; }
    // Work of that price submitted.
    void Add(int64_t price) {
        m_unmeasured = std::min(m_unmeasured + price, kMost);
        m_drawing = std::min(m_drawing + price, kMost);
    }
    // A new drawing (of a scene in a viewport), with left of the scene's share (max without
    // an account). Work earlier drawings left unmeasured still counts against what fits.
    void Begin(std::chrono::nanoseconds left) {
        Allow(left);
        m_drawing = 0;
        m_bClose = false;
    }
    // Whether draws are priced primitive by primitive for the rest of the drawing (once a
    // box's price, or a particle's as filling the view, did not fit).
    bool Close() const { return m_bClose; }
    void PriceClosely() { m_bClose = true; }
    // The rasteriser has done everything submitted; left is what remains of the scene's
    // share (max without an account).
    void Measured(std::chrono::nanoseconds left);
    // Whether work worth waiting for at the end of a drawing is unmeasured: a thirtieth of a
    // page frame or more. What a drawing leaves unmeasured runs on the rasteriser after its
    // scene's time is charged, in no scene's time: a scene that overdraws a little every frame
    // would take it from its neighbours. Less is an ordinary scene's whole drawing, which then
    // costs no wait, however many such drawings came before it: only the drawing's own work
    // since its start or its last wait is owed.
    bool Owed() const { return m_drawing >= OWED_NANOSECONDS; }

private:
    void Allow(std::chrono::nanoseconds left);
    // Prices are at most a day each; sums stop here.
    static constexpr int64_t kMost = int64_t{1} << 62;
    int64_t m_unmeasured = 0;
    int64_t m_drawing = 0; // of m_unmeasured, what this drawing submitted
    int64_t m_allowance = SLICE_NANOSECONDS;
    bool m_bClose = false;
};

namespace draw_slices {

// A corner of a primitive in the view: its position in pixels from the view's lower left
// corner; not seen when on or behind the eye (or not a finite position), where clipping
// decides what is drawn.
struct ScreenCorner {
    double x = 0.0;
    double y = 0.0;
    bool seen = false;
};

// The corner at clip (x, y, z, w in clip space) in a view of width x height pixels.
ScreenCorner OnScreen(const float clip[4], int width, int height);

// The pixels one primitive may touch: its corners, count 1 (a point), 2 (a line) or 3 (a
// triangle, filled or as its three edges when lines, each counted), in a view of width x
// height pixels, lines lineWidth pixels wide. A corner not seen makes it the whole view.
uint64_t PrimitivePixels(const ScreenCorner* corners, int count, bool asLines, float lineWidth,
                         int width, int height);

// Whether a triangle faces away on the screen (front faces wind counterclockwise or not), as
// face culling sees it: false when a corner is not seen (clipping decides there) or the
// triangle is too thin for its winding to be sure.
bool FacesAway(const ScreenCorner* corners, bool frontCounterClockwise);

// The pixels one primitive inside the box low..high (three floats each) may touch through
// clip (column-major, to clip space): a screen box round the box's corners, clipped to the
// view, reached by half the line width; a corner on or behind the eye makes it the whole view.
uint64_t BoxPixels(const float clip[16], const float* low, const float* high, float lineWidth,
                   int width, int height);

// out = a x b, column-major 4 x 4.
void Multiply(const float a[16], const float b[16], float out[16]);

} // namespace draw_slices
