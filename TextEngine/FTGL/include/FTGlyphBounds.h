#pragma once
// How much work a glyph outline may hand the libraries that turn it into a glyph. The GLU
// tessellator's time grows with the square of the points it holds at once and makes a
// vertex for every crossing of two edges; FreeType's rasteriser walks every edge over its
// whole length once for each band of rows it overlaps, however far outside the cell it
// runs. An outline past these bounds is refused before the library sees it: its glyph is
// made without a drawing (the font logs it) and the character keeps its advance.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

class FTVectoriser;

namespace glyph_bounds {

// Flattened points of all contours of a polygon glyph.
constexpr size_t kMaxPolygonPoints = 4096;
// Points where two edges of a polygon glyph's contours meet, other than the corner two
// neighbouring edges of a contour share.
constexpr size_t kMaxPolygonCrossings = 1024;
// Rasteriser steps of a texture glyph: for every edge of the outline's control polygon
// (which bounds its curves), its length in pixels times the rows of the raster it overlaps.
// A glyph filling the raster's 256 rows with long straight sides needs under 300,000.
constexpr int64_t kMaxRasterSteps = 8 * 1024 * 1024;

// Why the vectoriser's contours must not be tessellated; null when they may.
const wchar_t* PolygonRefusal(const FTVectoriser& vectoriser);

// Why the outline must not be rasterised into the rows firstLine up to (not including)
// endLine; null when it may.
const wchar_t* RasterRefusal(const FT_Outline& outline, int32_t firstLine, int32_t endLine);

// The steps RasterRefusal counts; stops counting past kMaxRasterSteps.
int64_t RasterSteps(const FT_Outline& outline, int32_t firstLine, int32_t endLine);

// Meetings of non-neighbouring edges of the contours, counted up to limit + 1.
size_t CountCrossings(const FTVectoriser& vectoriser, size_t limit);

} // namespace glyph_bounds
