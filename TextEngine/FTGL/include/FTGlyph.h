#pragma once
// The base of the glyphs a font makes: the outline's box in scene units, the advance and
// the scene geometry that a character node draws (none for an outline without area).
#include "FTBBox.h"
#include "FTPoint.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

class KRT_Geometry;

class FTGlyph {
public:
    virtual ~FTGlyph();
    FTGlyph(const FTGlyph&) = delete;
    FTGlyph& operator=(const FTGlyph&) = delete;

    const FTPoint& Advance() const { return m_advance; }
    const FTBBox& BBox() const { return m_bBox; }
    FT_Error Error() const { return m_error; }
    // Empty when the glyph has nothing to draw.
    const std::shared_ptr<KRT_Geometry>& GetGeometry() const { return m_geometry; }
    // Why a glyph with an outline draws nothing: its outline is past a bound of the glyph
    // engine (FTGlyphBounds.h). Null for a glyph made as usual.
    const wchar_t* DropReason() const { return m_dropReason; }

    // Ends a glyph geometry that was exported: swaps the second and third index of every
    // triangle when the settings ask for the DirectX winding, then gives the geometry a
    // bounding box of its vertices.
    static void FinishGeometry(KRT_Geometry& geometry);
    static void FinishGeometry(KRT_Geometry& geometry, bool flipTriangles);

protected:
    // The box is the outline's exact box divided by the unit divisor u, flat in z. The
    // outline must be one FTFace handed out (checked); the divisor finite and not 0.
    FTGlyph(const FT_Outline& outline, float u);

    void SetGeometry(std::shared_ptr<KRT_Geometry> geometry) { m_geometry = std::move(geometry); }
    // Leaves the glyph without geometry and with an empty box: nothing of it is drawn,
    // picked or counted in the text's height; its character keeps the advance.
    void Drop(const wchar_t* reason);

    FTPoint m_advance;
    FTBBox m_bBox;
    bool m_bUseDisplayList = false;
    FT_Error m_error = 0;

private:
    std::shared_ptr<KRT_Geometry> m_geometry;
    const wchar_t* m_dropReason = nullptr;
};
