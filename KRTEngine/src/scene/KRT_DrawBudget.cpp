/*
 * Decides which draws of a scene fit into the budget of one drawing. Start must come first, as it
 * gives the drawing its number; Plan then adds up the costs and, if they exceed the budget, marks
 * the containers that do not fit with that number. LeftOut compares the mark with the current
 * number, so marks from earlier drawings expire by themselves.
 */
#include "scene/KRT_DrawBudget.h"

#include "KRTError.h"
#include "scene/KRT_Container.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace draw_budget {

// Drawings are numbered across every scene, so that a container's mark names one drawing
// of one scene only.
std::atomic<uint64_t> g_drawings{0};

// Vertices and pixels are converted to one common unit, so that a mix of both can be held against
// FRAME_UNITS.
constexpr uint64_t kUnitsPerVertex = KRT_DrawBudget::FRAME_UNITS / KRT_DrawBudget::FRAME_VERTICES;
constexpr uint64_t kUnitsPerPixel = KRT_DrawBudget::FRAME_UNITS / KRT_DrawBudget::FRAME_PIXELS;
// Past this many units nothing fits; below it sums of a few million draws cannot overflow.
constexpr uint64_t kPastEverything = uint64_t{1} << 40;

// Both arguments are already capped at 2^40, so the addition cannot wrap before the minimum is
// taken.
uint64_t Sum(uint64_t a, uint64_t b) {
    return std::min(a + b, kPastEverything);
}

// The order in which draws are given a place when not all fit: masks (they decide what the
// rest shows), the transparent layer from the front (the last drawn first), then the opaque
// geometry from the cheapest.
std::vector<size_t> KeepingOrder(std::span<const KRT_DrawBudget::Draw> draws,
                                 const std::vector<uint64_t>& units) {
    using Layer = KRT_DrawBudget::Layer;
    std::vector<size_t> order;
    order.reserve(draws.size());
    for (size_t i = 0; i < draws.size(); ++i)
        if (draws[i].layer == Layer::Mask)
            order.push_back(i);
    for (size_t i = draws.size(); i-- > 0;)
        if (draws[i].layer == Layer::Overlay)
            order.push_back(i);
    const size_t opaque = order.size();
    for (size_t i = 0; i < draws.size(); ++i)
        if (draws[i].layer == Layer::Opaque)
            order.push_back(i);
    // Sorts only the opaque part behind the masks and overlays. Being stable, it leaves draws of
    // equal cost in their drawing order, so the choice does not flicker between equal candidates.
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(opaque), order.end(),
                     [&](size_t a, size_t b) { return units[a] < units[b]; });
    return order;
}

} // namespace draw_budget

uint64_t KRT_DrawBudget::Units(const KRT_DrawCost& cost) {
    using namespace draw_budget;
    const uint64_t most = kPastEverything;
    // The count is capped before the multiplication, because capping the product would come too
    // late to prevent an overflow.
    const uint64_t vertices = std::min(cost.vertices, most / kUnitsPerVertex) * kUnitsPerVertex;
    const uint64_t pixels = std::min(cost.pixels, most / kUnitsPerPixel) * kUnitsPerPixel;
    return Sum(vertices, pixels);
}

std::chrono::nanoseconds KRT_DrawBudget::UploadTime(uint64_t bytes) {
    // Past a day nothing fits; below it the product cannot overflow.
    constexpr uint64_t kMost = uint64_t{86'400} * 1'000'000'000'000;
    // Capped before multiplying, as in Units. The division by 1000 turns picoseconds into whole
    // nanoseconds, rounding down: 2500 become 2.
    const uint64_t picoseconds =
        std::min(bytes, kMost / PICOSECONDS_PER_UPLOADED_BYTE) * PICOSECONDS_PER_UPLOADED_BYTE;
    return std::chrono::nanoseconds(static_cast<int64_t>(picoseconds / 1000));
}

void KRT_DrawBudget::Start() {
    // The pre-increment makes 1 the first number, which leaves 0 to mean that no drawing has
    // started.
    m_drawing = ++draw_budget::g_drawings;
    m_planned = {};
    m_cut = false;
    m_all = false;
}

void KRT_DrawBudget::Plan(std::span<const Draw> draws) {
    KRT_DrawCost whole;
    uint64_t total = 0;
    for (const Draw& draw : draws) {
        whole += draw.cost;
        total = draw_budget::Sum(total, Units(draw.cost));
    }
    // The usual case: everything fits, and no container is marked.
    if (total <= FRAME_UNITS) {
        m_planned = whole;
        return;
    }

    std::vector<uint64_t> units(draws.size());
    for (size_t i = 0; i < draws.size(); ++i)
        units[i] = Units(draws[i].cost);
    m_cut = true;
    m_planned = {};
    uint64_t spent = 0;
    size_t leftOut = 0;
    // A draw that does not fit is skipped, but later ones are still tried: with 10 units left, a
    // draw of 12 is left out and a following one of 7 is kept. As spent never exceeds FRAME_UNITS,
    // the subtraction cannot wrap.
    for (const size_t i : draw_budget::KeepingOrder(draws, units)) {
        if (units[i] <= FRAME_UNITS - spent) {
            spent += units[i];
            m_planned += draws[i].cost;
        } else if (draws[i].container) {
            draws[i].container->SetDrawnOutOfBudget(m_drawing);
            ++leftOut;
        }
    }
    Log(whole, draws.size(), leftOut);
}

// Leaves out one more container after planning; the planned cost is not reduced.
void KRT_DrawBudget::LeaveOut(KRT_Container& container) {
    m_cut = true;
    container.SetDrawnOutOfBudget(m_drawing);
}

// A single flag covers all containers, so none has to be marked.
void KRT_DrawBudget::LeaveOutAll() {
    m_planned = {};
    m_cut = true;
    m_all = true;
}

// Before the first Start nothing is left out, even though an unmarked container may carry the
// number 0.
bool KRT_DrawBudget::LeftOut(const KRT_Container& container) const {
    return m_drawing != 0 && (m_all || container.GetDrawnOutOfBudget() == m_drawing);
}

void KRT_DrawBudget::Log(const KRT_DrawCost& whole, size_t draws, size_t leftOut) {
    // One message per budget object, since an overfull scene would otherwise log at every drawing.
    if (m_logged)
        return;
    m_logged = true;
    KrtLog(600, L"SceneBudget",
           L"Part of the scene's drawing is left out: its %llu draws would submit %llu vertices "
           L"and fill about %llu pixels (a drawing of a scene spends at most %llu vertices or "
           L"%llu pixels, or a mix of both); %llu draws are left out, the most costly behind "
           L"the transparent layer first",
           static_cast<unsigned long long>(draws), static_cast<unsigned long long>(whole.vertices),
           static_cast<unsigned long long>(whole.pixels),
           static_cast<unsigned long long>(FRAME_VERTICES),
           static_cast<unsigned long long>(FRAME_PIXELS), static_cast<unsigned long long>(leftOut));
}
