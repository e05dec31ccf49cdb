#pragma once
// One primitive the tessellator made: its OpenGL primitive type and its points.
#include "FTPoint.h"

#include <cstddef>
#include <vector>

class FTTesselation {
public:
    explicit FTTesselation(unsigned int polygonType) : m_polygonType(polygonType) {
        m_pointList.reserve(128);
    }

    void AddPoint(const FTPoint& point) { m_pointList.push_back(point); }
    size_t PointCount() const { return m_pointList.size(); }
    const FTPoint& Point(size_t index) const { return m_pointList[index]; }
    // GL_TRIANGLES, GL_TRIANGLE_STRIP or GL_TRIANGLE_FAN.
    unsigned int PolygonType() const { return m_polygonType; }

private:
    unsigned int m_polygonType;
    std::vector<FTPoint> m_pointList;
};
