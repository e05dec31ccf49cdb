#pragma once
// The pixels the bridge's views hold, bounded per page and over all pages. Memory grows with
// a view's pixels, not with the number of views: its drawing surface (with 4 samples a pixel,
// as the bundle asks, colour and depth take 32 bytes a pixel and the driver's resolved
// buffers 8 more), the frame read back and the copy waiting for the page (4 bytes each), in
// all about 50 to 55 bytes a pixel. A view that would take a page, or all pages together, past
// their bound is refused; a view that goes gives its pixels back. Main thread only.
#include <cstdint>
#include <string>

namespace hostkit {

class ViewPixelBudget {
public:
    // One 4096 x 4096 view a page (or four 2048 x 2048 ones, ...), two such pages in all:
    // about 0.9 and 1.8 GB.
    static constexpr uint64_t kPagePixels = uint64_t{4096} * 4096;
    static constexpr uint64_t kTotalPixels = 2 * kPagePixels;

    explicit ViewPixelBudget(uint64_t pagePixels = kPagePixels,
                             uint64_t totalPixels = kTotalPixels)
        : m_pagePixels(pagePixels), m_totalPixels(totalPixels) {}

    // Takes a view's pixels for a page that holds pageHeld pixels already: the empty text when
    // granted, else why not (for the page).
    std::string Take(uint64_t pageHeld, uint64_t pixels);
    void Give(uint64_t pixels);
    uint64_t Held() const { return m_held; }

private:
    const uint64_t m_pagePixels;
    const uint64_t m_totalPixels;
    uint64_t m_held = 0;
};

} // namespace hostkit
