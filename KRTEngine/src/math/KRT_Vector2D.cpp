/*
 * Componentwise arithmetic and index access for a two-float vector, with the compound operators
 * changing it in place and returning it so that calls chain.
 */
#include "math/KRT_Vector2D.h"

#include "KRTAssert.h"

constinit const KRT_Vector2D KRT_Vector2D::ZERO{0.0f, 0.0f};
constinit const KRT_Vector2D KRT_Vector2D::UNIT_SCALE{1.0f, 1.0f};
constinit const KRT_Vector2D KRT_Vector2D::UNIT_X{1.0f, 0.0f};
constinit const KRT_Vector2D KRT_Vector2D::UNIT_Y{0.0f, 1.0f};

KRT_Vector2D& KRT_Vector2D::operator+=(const KRT_Vector2D& v) {
    x += v.x;
    y += v.y;
    return *this;
}

KRT_Vector2D& KRT_Vector2D::operator-=(const KRT_Vector2D& v) {
    x -= v.x;
    y -= v.y;
    return *this;
}

KRT_Vector2D& KRT_Vector2D::operator*=(float v) {
    x *= v;
    y *= v;
    return *this;
}

// Divides once and multiplies by the inverse: (2, 6) / 4 gives (0.5, 1.5). The divisor must not be
// zero.
KRT_Vector2D KRT_Vector2D::operator/(float v) const {
    KRT_ASSERT(v != 0.0f);
    const float inv = 1.0f / v;
    return {x * inv, y * inv};
}

// Any index but 0 yields y, so the range rests on the assertion.
float& KRT_Vector2D::operator[](unsigned long index) {
    KRT_ASSERT(index < 2);
    return index == 0 ? x : y;
}

float KRT_Vector2D::operator[](unsigned long index) const {
    KRT_ASSERT(index < 2);
    return index == 0 ? x : y;
}
