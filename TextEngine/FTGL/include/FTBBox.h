#pragma once
// An axis-aligned box of a glyph: lower and upper corner, single precision.
#include "FTPoint.h"

class FTBBox {
public:
    constexpr FTBBox() = default;
    constexpr FTBBox(float lx, float ly, float lz, float ux, float uy, float uz)
        : lowerX(lx), lowerY(ly), lowerZ(lz), upperX(ux), upperY(uy), upperZ(uz) {}

    // Moves both corners by the point.
    FTBBox& Move(const FTPoint& p) {
        lowerX = static_cast<float>(lowerX + p.X());
        lowerY = static_cast<float>(lowerY + p.Y());
        lowerZ = static_cast<float>(lowerZ + p.Z());
        upperX = static_cast<float>(upperX + p.X());
        upperY = static_cast<float>(upperY + p.Y());
        upperZ = static_cast<float>(upperZ + p.Z());
        return *this;
    }

    constexpr bool operator==(const FTBBox& b) const = default;

    float lowerX = 0.0f;
    float lowerY = 0.0f;
    float lowerZ = 0.0f;
    float upperX = 0.0f;
    float upperY = 0.0f;
    float upperZ = 0.0f;
};
