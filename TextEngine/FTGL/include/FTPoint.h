/*
 * Holds three doubles and does componentwise arithmetic on them; a point made from two coordinates
 * lies at z = 0, and the operators return new points except +=, which changes its own.
 */
#pragma once
// A point or vector of the glyph engine, in double precision; compared exactly.
class FTPoint {
public:
    constexpr FTPoint() = default;
    constexpr FTPoint(double x, double y, double z = 0.0) : m_x(x), m_y(y), m_z(z) {}

    constexpr double X() const { return m_x; }
    constexpr double Y() const { return m_y; }
    constexpr double Z() const { return m_z; }
    void X(double x) { m_x = x; }
    void Y(double y) { m_y = y; }
    void Z(double z) { m_z = z; }

    constexpr FTPoint operator+(const FTPoint& p) const {
        return {m_x + p.m_x, m_y + p.m_y, m_z + p.m_z};
    }
    constexpr FTPoint operator-(const FTPoint& p) const {
        return {m_x - p.m_x, m_y - p.m_y, m_z - p.m_z};
    }
    constexpr FTPoint operator*(double s) const { return {m_x * s, m_y * s, m_z * s}; }
    FTPoint& operator+=(const FTPoint& p) {
        m_x += p.m_x;
        m_y += p.m_y;
        m_z += p.m_z;
        return *this;
    }

    // Compares the doubles with ==, so 0.1 + 0.2 differs from 0.3, and a point with a NaN
    // coordinate is unequal even to itself.
    constexpr bool operator==(const FTPoint& p) const = default;

private:
    double m_x = 0.0;
    double m_y = 0.0;
    double m_z = 0.0;
};
