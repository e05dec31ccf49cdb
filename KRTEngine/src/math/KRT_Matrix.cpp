/*
 * Builds, combines and takes apart 4x4 matrices stored row by row, with points treated as row
 * vectors and the translation in elements 12 to 14. The translate, rotate and scale methods change
 * the rows in place, which equals multiplying from the left, so the step added last acts on a
 * point first. The projection builders instead overwrite the whole matrix. Determinant and inverse
 * work through 3x3 submatrices, and get_rotation reads back the angles that rotate builds in x, y,
 * z order.
 */
#include "math/KRT_Matrix.h"

#include "KRTAssert.h"
#include "math/KRT_Angles.h"

#include <cmath>
#include <cstring>
#include <utility>

constinit const KRT_Matrix KRT_Matrix::IDENTITY{};

namespace {
constexpr float kInverseThreshold = 1.1920929e-7f; // 2^-23
constexpr float kAxisThreshold = 1.1920929e-7f;    // 2^-23
constexpr float kGimbalThreshold = 1.9073486e-6f;  // 2^-19

// Row i <- c * row i + s * row j and row j <- -s * row i + c * row j, from the old rows,
// over all four columns.
void RotateRows(float* m, int i, int j, float c, float s) {
    // Both old values are read before either row is written, since each new row needs both.
    for (int col = 0; col < 4; ++col) {
        const float a = m[4 * i + col];
        const float b = m[4 * j + col];
        m[4 * i + col] = c * a + s * b;
        m[4 * j + col] = -s * a + c * b;
    }
}
} // namespace

KRT_Matrix::KRT_Matrix(const float* elements) {
    // The source must hold as many floats as the matrix, in the same row order.
    std::memcpy(m_data, elements, sizeof m_data);
}

float KRT_Matrix::operator()(unsigned long row, unsigned long col) const {
    KRT_ASSERT(row < 4);
    KRT_ASSERT(col < 4);
    return m_data[4 * row + col];
}

float& KRT_Matrix::operator()(unsigned long row, unsigned long col) {
    KRT_ASSERT(row < 4);
    KRT_ASSERT(col < 4);
    return m_data[4 * row + col];
}

float KRT_Matrix::operator[](unsigned long index) const {
    KRT_ASSERT(index < 16);
    return m_data[index];
}

float& KRT_Matrix::operator[](unsigned long index) {
    KRT_ASSERT(index < 16);
    return m_data[index];
}

void KRT_Matrix::setZero() {
    std::memset(m_data, 0, sizeof m_data);
}

KRT_Matrix KRT_Matrix::operator*(const KRT_Matrix& B) const {
    const float* a = m_data;
    const float* b = B.m_data;
    // The product goes into a separate matrix, so an operand may also be the target, as in
    // operator*=.
    KRT_Matrix C;
    for (int i = 0; i < 4; ++i) {
        const float a0 = a[4 * i], a1 = a[4 * i + 1], a2 = a[4 * i + 2], a3 = a[4 * i + 3];
        for (int j = 0; j < 4; ++j)
            C.m_data[4 * i + j] = a0 * b[j] + a1 * b[4 + j] + a2 * b[8 + j] + a3 * b[12 + j];
    }
    return C;
}

// B goes on the left, as in the translate and rotate methods: a point meets B first and then the
// old matrix.
KRT_Matrix& KRT_Matrix::operator*=(const KRT_Matrix& B) {
    *this = B * *this;
    return *this;
}

KRT_Matrix& KRT_Matrix::operator/=(const KRT_Matrix& B) {
    KRT_Matrix inv = B;
    // When B cannot be inverted the copy is still B; multiplying by it would be a wrong result.
    if (inv.inverse())
        *this *= inv;
    return *this;
}

// Swaps the six pairs across the diagonal; elements 0, 5, 10 and 15 stay in place.
void KRT_Matrix::transpose() {
    std::swap(m_data[1], m_data[4]);
    std::swap(m_data[2], m_data[8]);
    std::swap(m_data[3], m_data[12]);
    std::swap(m_data[6], m_data[9]);
    std::swap(m_data[7], m_data[13]);
    std::swap(m_data[11], m_data[14]);
}

// Adds x, y and z times the first three rows to the last one, so the offset is measured along the
// matrix's current axes. On a matrix scaled by 2, moving by x = 3 changes element 12 by 6.
void KRT_Matrix::translate(float x, float y, float z) {
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return;
    for (int c = 0; c < 4; ++c) {
        float add = 0.0f;
        // Skipping a zero part also keeps an infinite or NaN element of that row out of the sum,
        // as 0 times either is NaN.
        if (x != 0.0f)
            add += x * m_data[c];
        if (y != 0.0f)
            add += y * m_data[4 + c];
        if (z != 0.0f)
            add += z * m_data[8 + c];
        m_data[12 + c] += add;
    }
}

void KRT_Matrix::translate(const KRT_Vector3D& v) {
    translate(v.x, v.y, v.z);
}

void KRT_Matrix::rotate_x(float degrees) {
    if (degrees == 0.0f)
        return;
    const float rad = KRT_Angles::DegreesToRadians(degrees);
    RotateRows(m_data, 1, 2, std::cos(rad), std::sin(rad));
}

void KRT_Matrix::rotate_y(float degrees) {
    if (degrees == 0.0f)
        return;
    const float rad = KRT_Angles::DegreesToRadians(degrees);
    // The sine is negated because the rows are passed as 0 and 2: row 0 becomes c * row 0 - s *
    // row 2. This matches the y axis case of the general rotate.
    RotateRows(m_data, 0, 2, std::cos(rad), -std::sin(rad));
}

void KRT_Matrix::rotate_z(float degrees) {
    if (degrees == 0.0f)
        return;
    const float rad = KRT_Angles::DegreesToRadians(degrees);
    RotateRows(m_data, 0, 1, std::cos(rad), std::sin(rad));
}

// The order matters, because turns about different axes do not commute. A point meets the z turn
// first and the x turn last, and get_rotation relies on this order.
void KRT_Matrix::rotate(const KRT_Vector3D& degrees) {
    rotate_x(degrees.x);
    rotate_y(degrees.y);
    rotate_z(degrees.z);
}

void KRT_Matrix::rotate(float degrees, float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len != 0.0f) {
        // The formula below needs an axis of length 1; any other length would scale and skew the
        // result.
        x /= len;
        y /= len;
        z /= len;
    }
    const float rad = KRT_Angles::DegreesToRadians(degrees);
    const float c = std::cos(rad), s = std::sin(rad), t = 1.0f - c;
    const float R[3][3] = {{x * x * t + c, x * y * t + z * s, x * z * t - y * s},
                           {x * y * t - z * s, y * y * t + c, y * z * t + x * s},
                           {x * z * t + y * s, y * z * t - x * s, z * z * t + c}};
    // The new rows are built aside, because each of them needs all three old ones. The last row,
    // with the translation, is left alone.
    float rows[12];
    for (int i = 0; i < 3; ++i)
        for (int col = 0; col < 4; ++col)
            rows[4 * i + col] =
                R[i][0] * m_data[col] + R[i][1] * m_data[4 + col] + R[i][2] * m_data[8 + col];
    std::memcpy(m_data, rows, sizeof rows);
}

void KRT_Matrix::rotate(float degrees, const KRT_Vector3D& axis) {
    rotate(degrees, axis.x, axis.y, axis.z);
}

void KRT_Matrix::scale(const KRT_Vector3D& v) {
    const float factors[3] = {v.x, v.y, v.z};
    for (int row = 0; row < 3; ++row) {
        // A factor of 0 leaves its row as it is instead of wiping it out, so the axis is not
        // collapsed.
        if (factors[row] == 0.0f)
            continue;
        for (int col = 0; col < 4; ++col)
            m_data[4 * row + col] *= factors[row];
    }
}

// Right-handed, looking along -z: a point at -n gets depth -1 and one at -f gets 1 after the
// division by w. A fovy of 90 degrees gives F = 1. The aspect must not be 0, and n and f must
// differ.
void KRT_Matrix::perspective(float fovy, float aspect, float n, float f) {
    const float F = 1.0f / std::tan(KRT_Angles::DegreesToRadians(fovy) / 2.0f);
    setZero();
    m_data[0] = F / aspect;
    m_data[5] = F;
    m_data[10] = (f + n) / (n - f);
    // Puts -z into w, so the later division shrinks what is farther away.
    m_data[11] = -1.0f;
    m_data[14] = 2.0f * f * n / (n - f);
}

// Maps l to r and b to t onto -1 to 1, and depth n to f onto 0 to 1. With l = 0 and r = 800, x =
// 800 gives 2 - 1 = 1. Opposite bounds must differ, or the divisions fail.
void KRT_Matrix::orthoLH(float l, float r, float b, float t, float n, float f) {
    setZero();
    m_data[0] = 2.0f / (r - l);
    m_data[5] = 2.0f / (t - b);
    m_data[10] = 1.0f / (f - n);
    m_data[12] = (r + l) / (l - r);
    m_data[13] = (t + b) / (b - t);
    m_data[14] = n / (n - f);
    m_data[15] = 1.0f;
}

void KRT_Matrix::orthoRH(float l, float r, float b, float t, float n, float f) {
    setZero();
    m_data[0] = 2.0f / (r - l);
    m_data[5] = 2.0f / (t - b);
    // Half of glOrtho's depth scale on purpose: the cameras' depth values are built on it.
    m_data[10] = 1.0f / (n - f);
    m_data[12] = (r + l) / (l - r);
    m_data[13] = (t + b) / (b - t);
    m_data[14] = (n + f) / (n - f);
    m_data[15] = 1.0f;
}

// Left-handed, looking along +z: w takes z itself, and depth runs from 0 at n to 1 at f.
void KRT_Matrix::frustumLH(float l, float r, float b, float t, float n, float f) {
    setZero();
    m_data[0] = 2.0f * n / (r - l);
    m_data[5] = 2.0f * n / (t - b);
    m_data[8] = (r + l) / (l - r);
    m_data[9] = (t + b) / (b - t);
    m_data[10] = f / (f - n);
    m_data[11] = 1.0f;
    m_data[14] = n * f / (n - f);
}

// Right-handed, looking along -z: depth runs from -1 at -n to 1 at -f. The signs of elements 8 and
// 9 are the reverse of frustumLH, because w is -z here.
void KRT_Matrix::frustumRH(float l, float r, float b, float t, float n, float f) {
    setZero();
    m_data[0] = 2.0f * n / (r - l);
    m_data[5] = 2.0f * n / (t - b);
    m_data[8] = (r + l) / (r - l);
    m_data[9] = (t + b) / (t - b);
    m_data[10] = (n + f) / (n - f);
    m_data[11] = -1.0f;
    m_data[14] = 2.0f * n * f / (n - f);
}

// Leaves out one row and one column and packs the rest into the upper left corner, where
// get_determinante3x3 reads it. The fourth row and column stay 0.
KRT_Matrix KRT_Matrix::get_submatrix3x3(int row, int col) const {
    KRT_ASSERT(row >= 0 && row < 4);
    KRT_ASSERT(col >= 0 && col < 4);
    KRT_Matrix sub;
    sub.setZero();
    int to = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row)
            continue;
        int toCol = 0;
        for (int c = 0; c < 4; ++c) {
            if (c == col)
                continue;
            sub.m_data[4 * to + toCol] = m_data[4 * r + c];
            ++toCol;
        }
        ++to;
    }
    return sub;
}

float KRT_Matrix::get_determinante3x3() const {
    const float* m = m_data;
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

float KRT_Matrix::get_determinante() const {
    float D = 0.0f;
    float sign = -1.0f;
    for (int col = 0; col < 4; ++col) {
        D += sign * m_data[col] * get_submatrix3x3(0, col).get_determinante3x3();
        sign = -sign;
    }
    return D;
}

bool KRT_Matrix::inverse() {
    // The threshold is absolute, so small scales are refused as well: a uniform scale of 0.004 has
    // a determinant of size 6.4e-8, below 1.19e-7, and the matrix stays unchanged.
    const float D = get_determinante();
    // A NaN or infinite determinant would "succeed" with a matrix of NaNs.
    if (!std::isfinite(D) || std::fabs(D) < kInverseThreshold)
        return false;
    // The loop overwrites the elements, while every minor has to come from the old ones.
    const KRT_Matrix old = *this;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float sign = ((i + j) % 2 == 0) ? 1.0f : -1.0f;
            // Row and column are swapped for the minor, which transposes the cofactors on the way.
            m_data[4 * i + j] = sign * old.get_submatrix3x3(j, i).get_determinante3x3() / D;
        }
    }
    return true;
}

void KRT_Matrix::get_translation(KRT_Vector3D& out) const {
    out = KRT_Vector3D(m_data[12], m_data[13], m_data[14]);
}

// The scale of an axis is the length of its row, so a sign is lost: a mirroring scale of -2 reads
// back as 2.
void KRT_Matrix::get_scaling(KRT_Vector3D& out) const {
    const float* m = m_data;
    out = KRT_Vector3D(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]),
                       std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]),
                       std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]));
}

void KRT_Matrix::get_rotation(KRT_Vector3D& out) const {
    const float* m = m_data;
    const float B0 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    const float B1 = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
    const float B2 = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
    // A collapsed axis has no angle; never read the caller's vector for it.
    if (!(B0 > kAxisThreshold) || !(B1 > kAxisThreshold) || !(B2 > kAxisThreshold)) {
        out = KRT_Vector3D::ZERO;
        return;
    }
    const float L0 = std::sqrt(B0), L1 = std::sqrt(B1), L2 = std::sqrt(B2);
    // Dividing by the squared row lengths takes the scale out, leaving the size of the cosine of
    // the y angle.
    const float cy = std::sqrt(m[0] * m[0] / B0 + m[4] * m[4] / B1);
    float x, y, z;
    if (cy > kGimbalThreshold) {
        // Both elements are from the same row, so its scale cancels out in the quotient.
        x = std::atan2(-m[9], m[10]);
        y = std::atan2(m[8] / L2, cy);
        z = std::atan2(-m[4] / L1, m[0] / L0);
    } else {
        // Looking straight along y: x and z turn about the same axis, so all of it goes to x.
        x = std::atan2(m[6] / L0, m[5] / L1);
        y = std::atan2(m[8] / L2, cy);
        z = 0.0f;
    }
    out = KRT_Vector3D(x * KRT_Angles::RADIANS_TO_DEGREES, y * KRT_Angles::RADIANS_TO_DEGREES,
                       z * KRT_Angles::RADIANS_TO_DEGREES);
}

bool KRT_Matrix::Project(const KRT_Vector3D& p, KRT_Vector3D& out, int w, int h) const {
    const float* m = m_data;
    // A W of 0 or less, or NaN, is refused before out is touched, since dividing by it would give
    // no usable position.
    const float W = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (!(W > 0.0f))
        return false;
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    out.x = fw + fw * (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / W;
    out.y = fh + fh * (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / W;
    // Moves a depth of -1 to 1 onto 0 to 1: a value of 0 after the division becomes 0.5.
    out.z = ((p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]) / W + 1.0f) * 0.5f;
    return true;
}
