#pragma once
// What one drawing of a scene may submit to the device. Stored objects are bounded each on
// its own, but drawing multiplies them: a mesh is shared by every container that names it,
// so a package of a few kilobytes can name thousands of containers that each draw one mesh
// of millions of vertices, and a single frame would take minutes. Each drawing of a scene
// (a frame of it in one viewport) charges the vertices of everything it draws; once a draw
// no longer fits, it and the rest of that drawing are left out, logged once per scene
// (600), and the next drawing starts with the whole budget again.
//
// What a drawing left out is marked on its containers with the drawing's number, so that
// picking, which must follow what is drawn, leaves them out as well.
#include <cstdint>

class KRT_Container;

class KRT_DrawBudget {
public:
    // Vertices a drawing of one scene may submit: 4,194,304, many times what a rich title
    // scene draws, and milliseconds of a graphics card. Mesa's software rasteriser takes
    // about a second for so many of the smallest triangles, so no frame is held for longer
    // than that by one scene.
    static constexpr uint64_t FRAME_VERTICES = uint64_t{1} << 22;

    KRT_DrawBudget() = default;
    KRT_DrawBudget(const KRT_DrawBudget&) = delete;
    KRT_DrawBudget& operator=(const KRT_DrawBudget&) = delete;

    // A new drawing of the scene, with the whole budget.
    void Start();
    // Charges what the container's drawable submits; false when it does not fit, or an
    // earlier draw of this drawing did not: the container is then left out and marked.
    bool Admit(KRT_Container& container);
    // Of count draws of vertices each, how many fit; the caller charges those it drew.
    // When fewer than count fit, Admit leaves the next one out.
    unsigned int RepeatsThatFit(uint64_t vertices, unsigned int count) const;
    void ChargeRepeats(uint64_t vertices, unsigned int drawn) { m_submitted += vertices * drawn; }

    // Whether the latest drawing of the scene left the container out.
    bool LeftOut(const KRT_Container& container) const;
    // Vertices the current (or latest) drawing has submitted.
    uint64_t Submitted() const { return m_submitted; }

private:
    void Cut(uint64_t wanted);

    uint64_t m_drawing = 0;
    uint64_t m_submitted = 0;
    bool m_cut = false;
    bool m_logged = false;
};
