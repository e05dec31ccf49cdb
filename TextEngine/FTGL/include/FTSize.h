#pragma once
// The character size of a face. Fonts made from a base font take their metrics from the
// base font and never size a face, so this stays at its unsized state there.
#include <ft2build.h>
#include FT_FREETYPE_H

class FTSize {
public:
    FTSize() = default;
    virtual ~FTSize() = default;

    unsigned int CharSize() const { return m_size; }
    unsigned int HorizontalResolution() const { return m_xResolution; }
    unsigned int VerticalResolution() const { return m_yResolution; }
    // Metrics of the sized face, in pixels; 0 while unsized.
    float Ascender() const { return Pixels(m_metrics.ascender); }
    float Descender() const { return Pixels(m_metrics.descender); }
    float Height() const { return Pixels(m_metrics.height); }
    float Width() const { return Pixels(m_metrics.max_advance); }
    FT_Error Error() const { return m_error; }

private:
    // Face metrics are 26.6 fixed point.
    static float Pixels(FT_Pos value) { return static_cast<float>(value) / 64.0f; }

    unsigned int m_size = 0;
    unsigned int m_xResolution = 0;
    unsigned int m_yResolution = 0;
    FT_Size_Metrics m_metrics{};
    FT_Error m_error = 0;
};
