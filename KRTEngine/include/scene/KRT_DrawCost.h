#pragma once
// What one draw costs the device, estimated before it is submitted: the vertices it sends
// and the pixels its triangles fill. Vertices alone say little of the time: one mesh that
// repeats a quad over the whole view costs a software rasteriser seconds with a few
// hundred thousand indices, while millions of indices of small triangles are ordinary.
//
// The pixels come from how a mesh's triangles cover its own box. Seen along each axis, the
// triangles' areas projected on the box's face, over the face's area, say how many times
// they cover it there; any view of the box mixes the three sides. So a draw fills about
// the pixels of its box on the screen, clipped to the viewport, times how often its
// triangles cover the box from that side: a flat card covers its box once, a closed shape
// about twice, a mesh of stacked layers as often as it has layers.
#include "math/KRT_Vector3D.h"

#include <cstdint>

class KRT_Drawable;
class KRT_Matrix;

struct KRT_DrawCost {
    uint64_t vertices = 0;
    uint64_t pixels = 0;

    KRT_DrawCost& operator+=(const KRT_DrawCost& other);
};

// How a mesh's triangles cover their box, kept with the mesh (it changes only with its
// arrays).
struct KRT_Coverage {
    // The vertices one draw submits and the triangles they make.
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    // The box of the vertices the triangles use.
    KRT_Vector3D low;
    KRT_Vector3D high;
    // Sum of the triangles' areas projected along x, y and z (on the planes x, y and z = 0).
    double areas[3] = {0.0, 0.0, 0.0};

    // How many times the triangles cover the box, seen from the side that shows it most:
    // at most the number of triangles.
    double layers = 0.0;
};

namespace draw_cost {

// The coverage of the triangles drawn through indices (or, without indices, of the
// vertices in order) in an OpenGL mode: triangles, strip or fan; a line loop fills
// nothing. Indices past the vertices are not drawn and not counted.
KRT_Coverage OfTriangles(const float* xyz, int vertexCount, const uint16_t* indices,
                         int64_t indexCount, int mode);

// The cost of one draw of what the coverage describes, through toClip (the drawable's
// coordinates to clip space: its world matrix times the camera's projection and view) in a
// viewport of width x height pixels.
KRT_DrawCost Estimate(const KRT_Coverage& coverage, const KRT_Matrix& toClip, int width,
                      int height);

// The same for a drawable (what it submits through one draw of its container).
KRT_DrawCost Estimate(const KRT_Drawable& drawable, const KRT_Matrix& toClip, int width,
                      int height);

// A bound of a draw's cost that needs no projection: each layer of its triangles filling
// the whole viewport.
KRT_DrawCost Bound(const KRT_Coverage& coverage, int width, int height);

} // namespace draw_cost
