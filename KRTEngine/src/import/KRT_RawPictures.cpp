#include "import/KRT_RawPictures.h"

#include "scene/KRT_Image.h"

#include <FreeImage.h>

#include <algorithm>
#include <array>

namespace KRT_RawPictures {

namespace {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An n-bit channel widened to 8 bits by repeating its bits.
uint8_t Widen(unsigned value, unsigned bits) {
    const unsigned shifted = value << (8 - bits);
    return static_cast<uint8_t>(shifted | (shifted >> bits));
}

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// ---- Pixels of whole bytes or packed 16-bit words (little-endian, as the device reads
// them on this machine) ----

using PixelReader = Rgba (*)(const uint8_t*);

Rgba OneChannel(const uint8_t* p) {
    return {0, 0, 0, p[0]};
}
Rgba Rgb8(const uint8_t* p) {
    return {p[0], p[1], p[2], 255};
}
Rgba Rgba8(const uint8_t* p) {
    return {p[0], p[1], p[2], p[3]};
}
Rgba Rgb565(const uint8_t* p) {
    const unsigned w = Word(p);
    return {Widen(w >> 11, 5), Widen((w >> 5) & 0x3F, 6), Widen(w & 0x1F, 5), 255};
}
Rgba Rgba4444(const uint8_t* p) {
    const unsigned w = Word(p);
    return {Widen(w >> 12, 4), Widen((w >> 8) & 0xF, 4), Widen((w >> 4) & 0xF, 4),
            Widen(w & 0xF, 4)};
}
// The alpha bit is dropped: the device keeps no alpha of this format.
Rgba Rgba5551(const uint8_t* p) {
    const unsigned w = Word(p);
    return {Widen(w >> 11, 5), Widen((w >> 6) & 0x1F, 5), Widen((w >> 1) & 0x1F, 5), 255};
}

// ---- S3TC blocks: 4 x 4 texels each, row after row of blocks ----

using Block = std::array<Rgba, 16>;
using BlockReader = void (*)(const uint8_t*, Block&);

// The colour part of a block (8 bytes). Three-colour blocks (first colour not above the
// second) have a fourth entry that is black, transparent in DXT1 with alpha; blocks of DXT3
// and DXT5 always have four colours.
void ColourBlock(const uint8_t* p, Block& texels, bool threeColourBlocks) {
    const unsigned c0 = Word(p);
    const unsigned c1 = Word(p + 2);
    std::array<Rgba, 4> colours{Rgb565(p), Rgb565(p + 2)};
    const auto mix = [&](unsigned w0, unsigned w1, unsigned d) {
        const Rgba& a = colours[0];
        const Rgba& b = colours[1];
        return Rgba{static_cast<uint8_t>((w0 * a.r + w1 * b.r) / d),
                    static_cast<uint8_t>((w0 * a.g + w1 * b.g) / d),
                    static_cast<uint8_t>((w0 * a.b + w1 * b.b) / d), 255};
    };
    if (c0 > c1 || !threeColourBlocks) {
        colours[2] = mix(2, 1, 3);
        colours[3] = mix(1, 2, 3);
    } else {
        colours[2] = mix(1, 1, 2);
        colours[3] = Rgba{0, 0, 0, 0};
    }
    const uint32_t indices = Word(p + 4) | (uint32_t{Word(p + 6)} << 16);
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = colours[(indices >> (2 * i)) & 3];
}

void Dxt1(const uint8_t* p, Block& texels) {
    ColourBlock(p, texels, true);
}

// Sixteen explicit 4-bit alphas, then the colours.
void Dxt3(const uint8_t* p, Block& texels) {
    ColourBlock(p + 8, texels, false);
    for (unsigned i = 0; i < 16; ++i)
        texels[i].a = Widen((p[i / 2] >> (4 * (i % 2))) & 0xF, 4);
}

// Two alphas and sixteen 3-bit indices between them, then the colours.
void Dxt5(const uint8_t* p, Block& texels) {
    ColourBlock(p + 8, texels, false);
    const unsigned a0 = p[0];
    const unsigned a1 = p[1];
    std::array<uint8_t, 8> alphas{static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alphas[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alphas[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    uint64_t indices = 0;
    for (unsigned i = 0; i < 6; ++i)
        indices |= uint64_t{p[2 + i]} << (8 * i);
    for (unsigned i = 0; i < 16; ++i)
        texels[i].a = alphas[(indices >> (3 * i)) & 7];
}

struct RawFormat {
    int format;
    Kept kept;
    // The bitmap's bits a pixel: 24 without alpha, 32 with it (one-channel pictures keep
    // their channel in the alpha).
    unsigned bpp;
    // One of the two: bytes a pixel and its reader, or bytes a block and its reader.
    uint32_t pixelBytes;
    PixelReader pixel;
    uint32_t blockBytes;
    BlockReader block;
};

constexpr std::array<RawFormat, 11> kFormats{{
    {KRT_Image::PIXEL_ALPHA8, {KRT_Image::PIXEL_ALPHA8, 1}, 32, 1, OneChannel, 0, nullptr},
    {KRT_Image::PIXEL_LUMINANCE8, {KRT_Image::PIXEL_LUMINANCE8, 1}, 32, 1, OneChannel, 0, nullptr},
    {KRT_Image::PIXEL_RGB8, {KRT_Image::PIXEL_RGB8, 3}, 24, 3, Rgb8, 0, nullptr},
    {KRT_Image::PIXEL_RGBA8, {KRT_Image::PIXEL_RGBA8, 4}, 32, 4, Rgba8, 0, nullptr},
    {KRT_Image::PIXEL_RGB565, {KRT_Image::PIXEL_RGB8, 3}, 24, 2, Rgb565, 0, nullptr},
    {KRT_Image::PIXEL_RGBA4444, {KRT_Image::PIXEL_RGBA8, 4}, 32, 2, Rgba4444, 0, nullptr},
    {KRT_Image::PIXEL_RGBA5551, {KRT_Image::PIXEL_RGB8, 3}, 24, 2, Rgba5551, 0, nullptr},
    {KRT_Image::PIXEL_DXT1, {KRT_Image::PIXEL_RGB8, 3}, 24, 0, nullptr, 8, Dxt1},
    {KRT_Image::PIXEL_DXT1_ALPHA, {KRT_Image::PIXEL_RGBA8, 4}, 32, 0, nullptr, 8, Dxt1},
    {KRT_Image::PIXEL_DXT3, {KRT_Image::PIXEL_RGBA8, 4}, 32, 0, nullptr, 16, Dxt3},
    {KRT_Image::PIXEL_DXT5, {KRT_Image::PIXEL_RGBA8, 4}, 32, 0, nullptr, 16, Dxt5},
}};

const RawFormat* Find(int format) {
    const auto found = std::find_if(kFormats.begin(), kFormats.end(),
                                    [format](const RawFormat& f) { return f.format == format; });
    return found == kFormats.end() ? nullptr : &*found;
}

void Put(FIBITMAP* bitmap, unsigned bpp, uint32_t x, uint32_t y, const Rgba& colour) {
    BYTE* const pixel = FreeImage_GetScanLine(bitmap, static_cast<int>(y)) + size_t{x} * (bpp / 8);
    pixel[FI_RGBA_RED] = colour.r;
    pixel[FI_RGBA_GREEN] = colour.g;
    pixel[FI_RGBA_BLUE] = colour.b;
    if (bpp == 32)
        pixel[FI_RGBA_ALPHA] = colour.a;
}

} // namespace

std::optional<Kept> KeptWhenFitted(int format) {
    const RawFormat* const raw = Find(format);
    return raw ? std::optional<Kept>(raw->kept) : std::nullopt;
}

KRT_ImageDecoding::Bitmap ToBitmap(int format, uint32_t width, uint32_t height,
                                   const uint8_t* data) {
    const RawFormat* const raw = Find(format);
    if (!raw || width == 0 || height == 0)
        return nullptr;
    KRT_ImageDecoding::Bitmap bitmap(
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(raw->bpp)));
    if (!bitmap)
        return nullptr;
    if (raw->pixel) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                Put(bitmap.get(), raw->bpp, x, y,
                    raw->pixel(data + (size_t{y} * width + x) * raw->pixelBytes));
        return bitmap;
    }
    const uint32_t blocksWide = (width + 3) / 4;
    Block texels;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            raw->block(data + (size_t{by} * blocksWide + bx) * raw->blockBytes, texels);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + i % 4;
                const uint32_t y = by * 4 + i / 4;
                if (x < width && y < height)
                    Put(bitmap.get(), raw->bpp, x, y, texels[i]);
            }
        }
    return bitmap;
}

} // namespace KRT_RawPictures
