#pragma once

// Two single-precision components, x then y.
class KRT_Vector2D {
public:
    float x = 0.0f;
    float y = 0.0f;

    static const KRT_Vector2D ZERO;
    static const KRT_Vector2D UNIT_SCALE;
    static const KRT_Vector2D UNIT_X;
    static const KRT_Vector2D UNIT_Y;

    constexpr KRT_Vector2D() = default;
    constexpr KRT_Vector2D(float fx, float fy) : x(fx), y(fy) {}

    KRT_Vector2D operator+(const KRT_Vector2D& v) const { return {x + v.x, y + v.y}; }
    KRT_Vector2D operator-(const KRT_Vector2D& v) const { return {x - v.x, y - v.y}; }
    KRT_Vector2D operator-() const { return {-x, -y}; }
    KRT_Vector2D operator*(float v) const { return {x * v, y * v}; }
    KRT_Vector2D& operator+=(const KRT_Vector2D& v);
    KRT_Vector2D& operator-=(const KRT_Vector2D& v);
    KRT_Vector2D& operator*=(float v);

    // Multiplies by the reciprocal; dividing by zero is a programming error.
    KRT_Vector2D operator/(float v) const;
    // Component-wise, unchecked: a zero component of d gives an infinity or NaN.
    KRT_Vector2D operator/(const KRT_Vector2D& d) const { return {x / d.x, y / d.y}; }

    float& operator[](unsigned long index);
    float operator[](unsigned long index) const;

    bool operator==(const KRT_Vector2D&) const = default;
};

inline KRT_Vector2D operator*(float s, const KRT_Vector2D& v) {
    return v * s;
}
