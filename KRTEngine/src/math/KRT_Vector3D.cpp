/*
 * Arithmetic, length and matrix transformation for a three-float vector. The compound operators
 * and normalize work in place, while the others leave the vector as it is and return a new value.
 */
#include "math/KRT_Vector3D.h"

#include "KRTAssert.h"
#include "math/KRT_Matrix.h"

#include <cmath>

constinit const KRT_Vector3D KRT_Vector3D::ZERO{0.0f, 0.0f, 0.0f};
constinit const KRT_Vector3D KRT_Vector3D::UNIT_SCALE{1.0f, 1.0f, 1.0f};
constinit const KRT_Vector3D KRT_Vector3D::UNIT_X{1.0f, 0.0f, 0.0f};
constinit const KRT_Vector3D KRT_Vector3D::UNIT_Y{0.0f, 1.0f, 0.0f};
constinit const KRT_Vector3D KRT_Vector3D::UNIT_Z{0.0f, 0.0f, 1.0f};

KRT_Vector3D& KRT_Vector3D::operator+=(const KRT_Vector3D& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

KRT_Vector3D& KRT_Vector3D::operator-=(const KRT_Vector3D& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

KRT_Vector3D& KRT_Vector3D::operator*=(float v) {
    x *= v;
    y *= v;
    z *= v;
    return *this;
}

KRT_Vector3D KRT_Vector3D::operator/(float v) const {
    KRT_ASSERT(v != 0.0f);
    const float inv = 1.0f / v;
    return {x * inv, y * inv, z * inv};
}

// Treats the vector as a row with a fourth component of 1, which is why m[12] to m[14] are added
// unscaled as the translation. The fourth column is not read and no perspective divide follows.
KRT_Vector3D KRT_Vector3D::operator*(const KRT_Matrix& M) const {
    const float* m = M.data();
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

// Goes through the full product, because each new component needs the old x, y and z.
KRT_Vector3D& KRT_Vector3D::operator*=(const KRT_Matrix& M) {
    *this = *this * M;
    return *this;
}

KRT_Vector3D KRT_Vector3D::cross(const KRT_Vector3D& v) const {
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
}

float KRT_Vector3D::length() const {
    return std::sqrt(x * x + y * y + z * z);
}

// Returns the length from before the change: (3, 0, 4) returns 5 and becomes (0.6, 0, 0.8). A
// length of 1e-8 or less leaves the vector unscaled.
float KRT_Vector3D::normalize() {
    const float L = length();
    if (static_cast<double>(L) > 1e-8) {
        const float inv = 1.0f / L;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return L;
}

float& KRT_Vector3D::operator[](unsigned long index) {
    KRT_ASSERT(index < 3);
    return index == 0 ? x : (index == 1 ? y : z);
}

float KRT_Vector3D::operator[](unsigned long index) const {
    KRT_ASSERT(index < 3);
    return index == 0 ? x : (index == 1 ? y : z);
}
