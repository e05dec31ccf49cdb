#pragma once
// A font file opened with FreeType, for tests only: the engine never opens font files, but
// tests take real outlines from one to fill base fonts and to ask FreeType for oracles.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

class KRT_BaseFont;

namespace quelm::test {

// The sans face Debian's fonts-dejavu-core installs.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontFileFace {
public:
    // Opens the file with outlines scaled to pixelSize pixels an em, in 26.6 fixed point.
    explicit FontFileFace(const char* path, unsigned int pixelSize = 64);
    ~FontFileFace();
    FontFileFace(const FontFileFace&) = delete;
    FontFileFace& operator=(const FontFileFace&) = delete;

    bool IsOpen() const { return m_face != nullptr; }
    // The unhinted outline of the character, owned by the face until the next Load; null
    // when the character cannot be loaded.
    FT_Outline* Load(char32_t character);
    // The advance of the last loaded character, 26.6.
    FT_Vector Advance() const;

    // A base font holding the characters' outlines and advances (divided by unitDivisor):
    // character i of chars maps to glyph i + 1; glyph 0 is empty.
    std::shared_ptr<KRT_BaseFont> MakeBaseFont(const std::u32string& chars, float unitDivisor);

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

} // namespace quelm::test
