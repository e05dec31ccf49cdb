#pragma once
// The process-wide FreeType handle. Made on first use and released when the process ends;
// the glyph engine needs it only to rasterise outlines.
#include <ft2build.h>
#include FT_FREETYPE_H

class FTLibrary {
public:
    static const FTLibrary& Instance();

    FTLibrary(const FTLibrary&) = delete;
    FTLibrary& operator=(const FTLibrary&) = delete;

    // Null when FreeType could not start (see Error).
    FT_Library GetLibrary() const { return m_library; }
    FT_Error Error() const { return m_error; }

private:
    FTLibrary();
    ~FTLibrary();

    FT_Library m_library = nullptr;
    FT_Error m_error = 0;
};
