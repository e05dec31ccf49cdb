#pragma once
// Turns a glyph outline into flattened contours and tessellates them into a mesh of
// triangles, strips and fans.
#include "FTContour.h"
#include "FTMesh.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <vector>

class FTVectoriser {
public:
    // A contour whose end does not lie between its start and the last point is dropped.
    explicit FTVectoriser(const FT_Outline& outline);
    virtual ~FTVectoriser();
    FTVectoriser(const FTVectoriser&) = delete;
    FTVectoriser& operator=(const FTVectoriser&) = delete;

    // Points of all contours together.
    size_t PointCount() const;
    size_t ContourCount() const { return m_contourList.size(); }
    // None when index is not below the count.
    const FTContour* Contour(size_t index) const;

    // Tessellates the contours with the winding rule of the outline's flags, replacing any
    // earlier mesh.
    void MakeMesh(double zNormal = 1.0);
    // None before MakeMesh.
    const FTMesh* GetMesh() const { return m_mesh.get(); }

private:
    void ProcessContours(const FT_Outline& outline);

    std::vector<std::unique_ptr<FTContour>> m_contourList;
    std::unique_ptr<FTMesh> m_mesh;
    int m_contourFlag = 0;
};
