/*
 * Gathers tessellator output into finished primitives: Begin opens one, AddPoint fills it, and
 * only End moves it into the list.
 */
#include "FTMesh.h"

FTMesh::FTMesh() {
    m_tesselationList.reserve(16);
}

FTMesh::~FTMesh() = default;

void FTMesh::Begin(unsigned int polygonType) {
    m_currentTesselation = std::make_unique<FTTesselation>(polygonType);
}

void FTMesh::AddPoint(const FTPoint& point) {
    if (m_currentTesselation)
        m_currentTesselation->AddPoint(point);
}

const FTPoint* FTMesh::Combine(double x, double y, double z) {
    // The tessellator keeps this address as vertex data, so later additions must not move earlier
    // points.
    m_tempPointList.emplace_back(x, y, z);
    return &m_tempPointList.back();
}

void FTMesh::End() {
    if (m_currentTesselation)
        m_tesselationList.push_back(std::move(m_currentTesselation));
}

const FTTesselation* FTMesh::Tesselation(size_t index) const {
    return index < m_tesselationList.size() ? m_tesselationList[index].get() : nullptr;
}
