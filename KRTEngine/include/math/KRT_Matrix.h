#pragma once

#include "math/KRT_Vector3D.h"

// 4x4 float matrix for row vectors: element (row r, column c) is element 4r + c, a point
// is (x, y, z, 1) x M, rows 0-2 are the axes and row 3 (elements 12-14) the translation.
// The same 16 floats are what OpenGL's column-major matrix stack holds.
//
// Every building operation multiplies from the left (M = T x M), so a point meets the
// operations in the reverse of the order they were applied.
class KRT_Matrix {
public:
    static const KRT_Matrix IDENTITY;

    constexpr KRT_Matrix()
        : m_data{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    constexpr KRT_Matrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                         float m7, float m8, float m9, float m10, float m11, float m12, float m13,
                         float m14, float m15)
        : m_data{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
    explicit KRT_Matrix(const float* elements);

    float operator()(unsigned long row, unsigned long col) const;
    float& operator()(unsigned long row, unsigned long col);
    float operator[](unsigned long index) const;
    float& operator[](unsigned long index);
    const float* data() const { return m_data; }
    float* data() { return m_data; }

    // this x B.
    KRT_Matrix operator*(const KRT_Matrix& B) const;
    // this = B x this.
    KRT_Matrix& operator*=(const KRT_Matrix& B);
    // this = (inverse of B, negated as `inverse` gives it) x this; unchanged when B is singular.
    KRT_Matrix& operator/=(const KRT_Matrix& B);
    void transpose();

    void translate(float x, float y, float z);
    void translate(const KRT_Vector3D& v);
    void rotate_x(float degrees);
    void rotate_y(float degrees);
    void rotate_z(float degrees);
    // rotate_x, then rotate_y, then rotate_z.
    void rotate(const KRT_Vector3D& degrees);
    void rotate(float degrees, float x, float y, float z);
    void rotate(float degrees, const KRT_Vector3D& axis);
    // A zero component leaves its axis unscaled.
    void scale(const KRT_Vector3D& v);

    void perspective(float fovy, float aspect, float n, float f);
    void orthoLH(float l, float r, float b, float t, float n, float f);
    void orthoRH(float l, float r, float b, float t, float n, float f);
    void frustumLH(float l, float r, float b, float t, float n, float f);
    void frustumRH(float l, float r, float b, float t, float n, float f);

    // Only the upper-left 3x3 block of the result is meaningful (row stride stays 4).
    KRT_Matrix get_submatrix3x3(int row, int col) const;
    float get_determinante3x3() const;
    // The NEGATED 4x4 determinant: the identity gives -1.
    float get_determinante() const;
    // Replaces M by the NEGATED inverse (-M^-1) and returns true; returns false and leaves M
    // alone when |get_determinante()| < 2^-23 or the determinant is not finite.
    bool inverse();

    void get_translation(KRT_Vector3D& out) const;
    void get_scaling(KRT_Vector3D& out) const;
    // Euler angles in degrees; (0, 0, 0) when an axis row is (nearly) zero.
    void get_rotation(KRT_Vector3D& out) const;
    // Projects p; with w and h half the viewport's size, out.x and out.y are viewport pixels
    // and out.z the depth in 0..1. False, out untouched, when p is not in front (W <= 0).
    bool Project(const KRT_Vector3D& p, KRT_Vector3D& out, int w, int h) const;

    bool operator==(const KRT_Matrix&) const = default;

private:
    void setZero();

    float m_data[16];
};
