/*
 * Two triangles cover the square from -1 to 1; each UV is (position + 1) / 2.
 */
#include "scene/KRT_ImagePlane.h"

const float KRT_ImagePlane::PLANE_VERTEX_OGL[PLANE_VERTEX_COUNT][2] = {
    {1, 1}, {-1, 1}, {-1, -1}, {1, 1}, {-1, -1}, {1, -1},
};

const float KRT_ImagePlane::PLANE_UV_OGL[PLANE_VERTEX_COUNT][2] = {
    {1, 1}, {0, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 0},
};
