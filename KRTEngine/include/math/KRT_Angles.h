#pragma once

namespace KRT_Angles {
// Degrees to radians as the matrix operations take them: the product with pi/180 in double
// precision, rounded to float.
float DegreesToRadians(float degrees);
// Results in degrees use this float factor.
inline constexpr float RADIANS_TO_DEGREES = 57.29578f;
} // namespace KRT_Angles

// The angle in radians whose sine is s, on the side that the sign of c chooses: within
// [-pi/2, pi/2] when c >= 0, else within (pi/2, 3pi/2]. s is clamped to -1..1 first.
float angle_from_sincos(float s, float c);

// Angles in degrees that turn the direction (x, y, z): a about x, b about y.
void ComputeRotationFromVector(float x, float y, float z, float& a, float& b);
