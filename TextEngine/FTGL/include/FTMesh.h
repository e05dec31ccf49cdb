#pragma once
// What the tessellator made of one outline: its primitives in order, the points it had to
// create where contours cross, and its last error.
#include "FTPoint.h"
#include "FTTesselation.h"

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

class FTMesh {
public:
    FTMesh();
    ~FTMesh();
    FTMesh(const FTMesh&) = delete;
    FTMesh& operator=(const FTMesh&) = delete;

    // The tessellator's callbacks.
    void Begin(unsigned int polygonType);
    void AddPoint(const FTPoint& point);
    // Keeps a point the tessellator made; the address stays valid as long as the mesh.
    const FTPoint* Combine(double x, double y, double z);
    void End();
    void Error(unsigned int error) { m_err = error; }

    size_t TesselationCount() const { return m_tesselationList.size(); }
    // None when index is not below the count.
    const FTTesselation* Tesselation(size_t index) const;
    // 0 when the tessellator reported nothing.
    unsigned int Error() const { return m_err; }

private:
    std::unique_ptr<FTTesselation> m_currentTesselation;
    std::vector<std::unique_ptr<FTTesselation>> m_tesselationList;
    // A list, not a vector: the tessellator holds on to the addresses it was given.
    std::list<FTPoint> m_tempPointList;
    unsigned int m_err = 0;
};
