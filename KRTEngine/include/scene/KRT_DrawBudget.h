#pragma once
// What one drawing of a scene (a frame of it in one viewport) may cost the device. Stored
// objects are bounded each on its own, but drawing multiplies them: a mesh is shared by
// every container that names it, and one small mesh of stacked layers over the whole view
// fills billions of pixels. So each draw is estimated before the drawing starts, in what
// the device spends on it (its vertices and the pixels it fills, KRT_DrawCost.h), and the
// whole drawing is weighed against the budget first.
//
// When it does not fit, the drawing decides then what it leaves out, so that what is drawn
// last and in front stays: the masks first, then the transparent layer (texts, lower
// thirds, bands) from the front, then the opaque geometry behind it from the cheapest; a
// draw that does not fit what is left is left out and the next one tried. So the most
// costly opaque meshes go first, and the overlay only once nothing behind it is drawn,
// unless the overlay draw is itself too costly. The cut is logged once per scene (600);
// the next drawing starts with the whole budget again.
//
// What a drawing leaves out is marked on its containers with the drawing's number, so that
// picking, which must follow what is drawn, leaves them out as well.
#include "scene/KRT_DrawCost.h"

#include <chrono>
#include <cstdint>
#include <span>

class KRT_Container;

class KRT_DrawBudget {
public:
    // Vertices a drawing of one scene may submit: 16,777,216. A heavy broadcast scene
    // draws about 5 million (a dozen detailed models with texts and a band in front);
    // milliseconds of a graphics card.
    static constexpr uint64_t FRAME_VERTICES = uint64_t{1} << 24;
    // Pixels a drawing of one scene may fill: 268,435,456, about 130 layers over a
    // 1920 x 1080 view where a heavy show stacks a few tens; about a second of Mesa's
    // software rasteriser, milliseconds of a graphics card.
    static constexpr uint64_t FRAME_PIXELS = uint64_t{1} << 28;
    // A drawing spends both from one budget of this many units: a vertex costs
    // FRAME_UNITS / FRAME_VERTICES of them and a pixel FRAME_UNITS / FRAME_PIXELS.
    static constexpr uint64_t FRAME_UNITS = uint64_t{1} << 32;

    // The units of a draw's cost (saturating: a cost past every budget stays past it).
    static uint64_t Units(const KRT_DrawCost& cost);

    // An upload of a picture's pixels cannot be cut once it has begun either: Mesa's software
    // rasteriser copies them into its own layout and builds their mipmaps, a few nanoseconds a
    // byte (taken a little above: a picture of 4096 x 4096 RGBA comes to about a quarter of a
    // second).
    static constexpr uint64_t PICOSECONDS_PER_UPLOADED_BYTE = 4'000;
    static std::chrono::nanoseconds UploadTime(uint64_t bytes);

    // Where a draw stands in the drawing, which decides what stays when it does not fit.
    enum class Layer { Mask, Opaque, Overlay };
    struct Draw {
        KRT_Container* container = nullptr;
        KRT_DrawCost cost;
        Layer layer = Layer::Opaque;
    };

    KRT_DrawBudget() = default;
    KRT_DrawBudget(const KRT_DrawBudget&) = delete;
    KRT_DrawBudget& operator=(const KRT_DrawBudget&) = delete;

    // A new drawing of the scene, with the whole budget and nothing left out.
    void Start();
    // Of the whole drawing (its draws in the order it draws them), leaves out what does
    // not fit the budget and marks it; nothing when everything fits.
    void Plan(std::span<const Draw> draws);
    // A drawing whose draws fit the budget together even at a bound of their cost (whole,
    // their sum): nothing is left out.
    void PlanWhole(const KRT_DrawCost& whole) { m_planned = whole; }
    // Leaves out a container the drawing reaches once the scene's time is spent, marked as
    // what the plan leaves out is, so that picking leaves it out as well.
    void LeaveOut(KRT_Container& container);
    // A drawing that leaves out the whole scene: its time ran out before or while its
    // update pass built what would be drawn, and what that pass left out has no mark.
    void LeaveOutAll();
    // Whether the container is drawn in this drawing.
    bool Admit(const KRT_Container& container) const { return !m_cut || !LeftOut(container); }
    // Whether this drawing leaves anything out.
    bool Cut() const { return m_cut; }

    // Whether the latest drawing of the scene left the container out.
    bool LeftOut(const KRT_Container& container) const;
    // What the current (or latest) drawing draws, as estimated.
    const KRT_DrawCost& Planned() const { return m_planned; }

private:
    void Log(const KRT_DrawCost& whole, size_t draws, size_t leftOut);

    uint64_t m_drawing = 0;
    KRT_DrawCost m_planned;
    bool m_cut = false;
    bool m_all = false;
    bool m_logged = false;
};
