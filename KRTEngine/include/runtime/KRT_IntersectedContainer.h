#pragma once
// One container whose drawable's bounding box a picking ray went through, and the interactive
// container that hit counts for.
#include "math/KRT_Matrix.h"

#include <memory>

class KRT_Container;

struct KRT_IntersectedContainer {
    // The hit container's transformation combined with all its ancestors'.
    KRT_Matrix worldMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::shared_ptr<KRT_Container> hitContainer;
    // The hit container itself or its nearest ancestor with a script; empty when neither.
    std::shared_ptr<KRT_Container> interactiveContainer;
    // Where the ray crossed the interactive container's own box: barycentric u and v on box
    // triangle 0 to 11, or triangle -1 when that box was not crossed.
    float u = 0.0f;
    float v = 0.0f;
    int triangle = 0;
};
