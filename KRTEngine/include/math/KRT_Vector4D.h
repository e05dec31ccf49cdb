/*
 * Holds homogeneous coordinates as a plain value, built from four floats or explicitly from a 3D
 * point.
 */
#pragma once

#include "math/KRT_Vector3D.h"

// Four single-precision components, x, y, z, w.
class KRT_Vector4D {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    static const KRT_Vector4D ZERO;
    static const KRT_Vector4D UNIT_X;
    static const KRT_Vector4D UNIT_Y;
    static const KRT_Vector4D UNIT_Z;
    static const KRT_Vector4D UNIT_W;

    // Leaves w at 0, unlike the conversion from KRT_Vector3D.
    constexpr KRT_Vector4D() = default;
    constexpr KRT_Vector4D(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    // The point v in homogeneous form.
    constexpr explicit KRT_Vector4D(const KRT_Vector3D& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

    float& operator[](unsigned long index);
    float operator[](unsigned long index) const;

    // Exact, without tolerance: -0 equals 0, and a vector holding a NaN differs even from itself.
    bool operator==(const KRT_Vector4D&) const = default;
};
