#pragma once

class KRT_Matrix;

// Three single-precision components, x, y, z. As a point it is the row vector (x, y, z, 1).
class KRT_Vector3D {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static const KRT_Vector3D ZERO;
    static const KRT_Vector3D UNIT_SCALE;
    static const KRT_Vector3D UNIT_X;
    static const KRT_Vector3D UNIT_Y;
    static const KRT_Vector3D UNIT_Z;

    constexpr KRT_Vector3D() = default;
    constexpr KRT_Vector3D(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    KRT_Vector3D operator+(const KRT_Vector3D& v) const { return {x + v.x, y + v.y, z + v.z}; }
    KRT_Vector3D operator-(const KRT_Vector3D& v) const { return {x - v.x, y - v.y, z - v.z}; }
    KRT_Vector3D operator-() const { return {-x, -y, -z}; }
    KRT_Vector3D operator*(float v) const { return {x * v, y * v, z * v}; }
    KRT_Vector3D& operator+=(const KRT_Vector3D& v);
    KRT_Vector3D& operator-=(const KRT_Vector3D& v);
    KRT_Vector3D& operator*=(float v);

    // Multiplies by the reciprocal; dividing by zero is a programming error.
    KRT_Vector3D operator/(float v) const;

    // The point (x, y, z, 1) times M, without the division by w.
    KRT_Vector3D operator*(const KRT_Matrix& M) const;
    KRT_Vector3D& operator*=(const KRT_Matrix& M);

    float dot(const KRT_Vector3D& v) const { return x * v.x + y * v.y + z * v.z; }
    KRT_Vector3D cross(const KRT_Vector3D& v) const;
    float length() const;
    // Scales to unit length unless the length is 1e-8 or less; returns the length before.
    float normalize();

    float& operator[](unsigned long index);
    float operator[](unsigned long index) const;

    bool operator==(const KRT_Vector3D&) const = default;
};

inline KRT_Vector3D operator*(float s, const KRT_Vector3D& v) {
    return v * s;
}
