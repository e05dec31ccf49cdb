/*
 * Constants and index access for a four-float vector, where indices 0 to 3 stand for x, y, z and
 * w.
 */
#include "math/KRT_Vector4D.h"

#include "KRTAssert.h"

constinit const KRT_Vector4D KRT_Vector4D::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
constinit const KRT_Vector4D KRT_Vector4D::UNIT_X{1.0f, 0.0f, 0.0f, 0.0f};
constinit const KRT_Vector4D KRT_Vector4D::UNIT_Y{0.0f, 1.0f, 0.0f, 0.0f};
constinit const KRT_Vector4D KRT_Vector4D::UNIT_Z{0.0f, 0.0f, 1.0f, 0.0f};
constinit const KRT_Vector4D KRT_Vector4D::UNIT_W{0.0f, 0.0f, 0.0f, 1.0f};

float& KRT_Vector4D::operator[](unsigned long index) {
    KRT_ASSERT(index < 4);
    // Holds addresses, not values, so the returned reference reaches the member itself and
    // outlives this local table.
    float* components[] = {&x, &y, &z, &w};
    return *components[index];
}

float KRT_Vector4D::operator[](unsigned long index) const {
    KRT_ASSERT(index < 4);
    const float components[] = {x, y, z, w};
    return components[index];
}
