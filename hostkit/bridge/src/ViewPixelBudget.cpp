/*
 * Grants pixels against two limits, one for a page, whose count the caller passes in, and one for
 * all pages together.
 */
#include "ViewPixelBudget.h"

#include <algorithm>

namespace hostkit {

std::string ViewPixelBudget::Take(uint64_t pageHeld, uint64_t pixels) {
    if (pageHeld + pixels > m_pagePixels)
        return "the views of a page hold at most " + std::to_string(m_pagePixels) +
               " pixels together; the page holds " + std::to_string(pageHeld) +
               " and this view would add " + std::to_string(pixels);
    if (m_held + pixels > m_totalPixels)
        return "the views of all pages hold at most " + std::to_string(m_totalPixels) +
               " pixels together; " + std::to_string(m_held) +
               " are held and this view would add " + std::to_string(pixels);
    // Reached only when both limits hold, so a refusal leaves the count unchanged.
    m_held += pixels;
    return {};
}

// Giving back more than is held ends at 0 instead of wrapping round.
void ViewPixelBudget::Give(uint64_t pixels) { m_held -= std::min(m_held, pixels); }

} // namespace hostkit
