#include "import/KRT_PictureDecoders.h"

#include <FreeImage.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace KRT_PictureDecoders {

namespace {

static_assert(FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0 && FI_RGBA_ALPHA == 3,
              "bitmaps hold their pixels as B, G, R, A");

constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kGreyAlpha = 4;
constexpr uint8_t kRgba = 6;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// ---- Gamma ----
// A stated gamma is corrected for a screen of 2.2, with libpng's tables, which made the
// pixels of such pictures until now: a colour sample maps through the exponent 1 / (file
// gamma x screen gamma), rounded to nearest; alpha stays. Gammas within 5 % of the screen's
// inverse change nothing.

constexpr int64_t kUnit = 100000;
constexpr int64_t kScreenGamma = 220000;

// libpng's fixed-point 1e15 / (a x b), rounded; 0 when out of range.
int64_t Reciprocal2(int64_t a, int64_t b) {
    const double r = std::floor(1e15 / static_cast<double>(a) / static_cast<double>(b) + .5);
    return r <= 2147483647. && r >= -2147483648. ? static_cast<int64_t>(r) : 0;
}

bool IsSignificant(int64_t gamma) {
    return gamma <= kUnit - 5000 || gamma >= kUnit + 5000;
}

struct Gamma {
    // Indexed by an 8-bit sample.
    std::array<uint8_t, 256> table8{};
    // Indexed by a 16-bit sample's low byte shifted, then its high byte.
    std::vector<std::array<uint16_t, 256>> table16;
    unsigned shift16 = 0;

    uint8_t operator()(uint8_t sample) const { return table8[sample]; }
    uint16_t operator()(uint16_t sample) const {
        return table16[(sample & 0xFF) >> shift16][sample >> 8];
    }
};

// The correction of a picture that states a gamma far enough from the screen's; nothing
// otherwise. A significant bit count below 16 coarsens the 16-bit table as libpng does.
std::optional<Gamma> GammaOf(spng_ctx* context, const spng_ihdr& header) {
    uint32_t stated = 0;
    if (header.color_type == kPalette || spng_get_gama_int(context, &stated) != 0)
        return std::nullopt;
    // libpng ignores a gamma outside these.
    if (stated < 16 || stated > 625000000)
        return std::nullopt;
    const int64_t product =
        static_cast<int64_t>(std::floor(static_cast<double>(stated) * kScreenGamma / kUnit + .5));
    if (!IsSignificant(product))
        return std::nullopt;
    const int64_t exponent = Reciprocal2(stated, kScreenGamma);
    if (exponent == 0)
        return std::nullopt;
    const double power = static_cast<double>(exponent) * .00001;
    Gamma gamma;
    for (unsigned v = 0; v < 256; ++v)
        gamma.table8[v] = v > 0 && v < 255
                              ? static_cast<uint8_t>(std::floor(255 * std::pow(v / 255., power) + .5))
                              : static_cast<uint8_t>(v);
    if (header.bit_depth == 16) {
        unsigned significant = 0;
        spng_sbit sbit{};
        if (spng_get_sbit(context, &sbit) == 0)
            significant = header.color_type & 2
                              ? std::max({sbit.red_bits, sbit.green_bits, sbit.blue_bits})
                              : sbit.grayscale_bits;
        unsigned shift = significant > 0 && significant < 16 ? 16 - significant : 0;
        shift = std::min(shift, 8u);
        gamma.shift16 = shift;
        const unsigned count = 1u << (8 - shift);
        const double most = static_cast<double>((1u << (16 - shift)) - 1);
        gamma.table16.resize(count);
        for (unsigned i = 0; i < count; ++i)
            for (unsigned j = 0; j < 256; ++j) {
                const unsigned ig = (j << (8 - shift)) + i;
                gamma.table16[i][j] =
                    static_cast<uint16_t>(std::floor(65535. * std::pow(ig / most, power) + .5));
            }
    }
    return gamma;
}

template <typename Sample>
Sample Correct(const std::optional<Gamma>& gamma, Sample sample) {
    return gamma ? (*gamma)(sample) : sample;
}

// ---- Rows ----

// What the picture turns into, as the picture library lays it out.
struct Layout {
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    int bpp = 0;
};

struct Transparency {
    bool present = false;
    spng_trns trns{};
};

// Grey and palette pictures of 1 or 4 bits without a transparency keep their packed rows
// (the bitmap packs them as PNG does, highest bits first); 2-bit ones and transparent ones
// are spread to a byte a pixel.
bool KeepsPackedRows(const spng_ihdr& header, bool transparent) {
    return (header.color_type == kGrey || header.color_type == kPalette) && !transparent &&
           (header.bit_depth == 1 || header.bit_depth == 4);
}

// The bitmap for the picture; transparent: it has a tRNS chunk (an alpha channel for grey and
// RGB pictures of 16 bits and RGB ones of 8, a transparency table for the others).
Layout LayoutOf(const spng_ihdr& header, bool transparent) {
    const bool wide = header.bit_depth == 16;
    if (KeepsPackedRows(header, transparent))
        return {FIT_BITMAP, header.bit_depth};
    switch (header.color_type) {
    case kGrey:
        if (wide)
            return transparent ? Layout{FIT_RGBA16, 64} : Layout{FIT_UINT16, 16};
        return {FIT_BITMAP, 8};
    case kRgb:
        if (wide)
            return transparent ? Layout{FIT_RGBA16, 64} : Layout{FIT_RGB16, 48};
        return {FIT_BITMAP, transparent ? 32 : 24};
    case kPalette:
        return {FIT_BITMAP, 8};
    default: // grey and alpha, RGBA
        return wide ? Layout{FIT_RGBA16, 64} : Layout{FIT_BITMAP, 32};
    }
}

// The sample at index of a row of samples of depth bits (1, 2, 4: the highest bits first).
unsigned PackedSample(const uint8_t* row, uint32_t index, unsigned depth) {
    const unsigned perByte = 8 / depth;
    const unsigned shift = 8 - depth * (1 + index % perByte);
    return (row[index / perByte] >> shift) & ((1u << depth) - 1);
}

struct Converter {
    spng_ihdr header{};
    Transparency transparency;
    std::optional<Gamma> gamma;

    // A grey sample of a depth below 16, scaled to 8 bits by repeating its bits.
    uint8_t Grey8(unsigned sample) const {
        return static_cast<uint8_t>(sample * (255u / ((1u << header.bit_depth) - 1)));
    }

    // Packed grey rows: gamma corrects each 4-bit sample through the 8-bit table, as libpng
    // does, and leaves 1-bit ones.
    void PackedRow(const uint8_t* in, BYTE* out, uint32_t width) const {
        const size_t bytes = (size_t{width} * header.bit_depth + 7) / 8;
        for (size_t i = 0; i < bytes; ++i) {
            if (header.color_type != kGrey || header.bit_depth != 4 || !gamma) {
                out[i] = in[i];
                continue;
            }
            const unsigned high = in[i] >> 4;
            const unsigned low = in[i] & 0x0F;
            out[i] = static_cast<BYTE>(((*gamma)(static_cast<uint8_t>(high * 17)) & 0xF0) |
                                       ((*gamma)(static_cast<uint8_t>(low * 17)) >> 4));
        }
    }

    void Row8(const uint8_t* in, BYTE* out, uint32_t width) const {
        const auto& t = transparency.trns;
        if (KeepsPackedRows(header, transparency.present)) {
            PackedRow(in, out, width);
            return;
        }
        switch (header.color_type) {
        case kGrey:
            for (uint32_t x = 0; x < width; ++x)
                out[x] = Correct(gamma, Grey8(header.bit_depth == 8 ? in[x]
                                                                    : PackedSample(in, x, header.bit_depth)));
            break;
        case kPalette:
            for (uint32_t x = 0; x < width; ++x)
                out[x] = static_cast<BYTE>(header.bit_depth == 8 ? in[x]
                                                                 : PackedSample(in, x, header.bit_depth));
            break;
        case kRgb:
            for (uint32_t x = 0; x < width; ++x, in += 3) {
                BYTE* const pixel = out + size_t{x} * (transparency.present ? 4 : 3);
                pixel[FI_RGBA_RED] = Correct(gamma, in[0]);
                pixel[FI_RGBA_GREEN] = Correct(gamma, in[1]);
                pixel[FI_RGBA_BLUE] = Correct(gamma, in[2]);
                if (transparency.present)
                    pixel[FI_RGBA_ALPHA] =
                        in[0] == t.red && in[1] == t.green && in[2] == t.blue ? 0 : 255;
            }
            break;
        case kGreyAlpha:
            for (uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
                out[0] = out[1] = out[2] = Correct(gamma, in[0]);
                out[FI_RGBA_ALPHA] = in[1];
            }
            break;
        default:
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                out[FI_RGBA_RED] = Correct(gamma, in[0]);
                out[FI_RGBA_GREEN] = Correct(gamma, in[1]);
                out[FI_RGBA_BLUE] = Correct(gamma, in[2]);
                out[FI_RGBA_ALPHA] = in[3];
            }
            break;
        }
    }

    // 16-bit samples, host order, into 16-bit grey, RGB or RGBA (in that order).
    void Row16(const uint16_t* in, uint16_t* out, uint32_t width) const {
        const auto& t = transparency.trns;
        switch (header.color_type) {
        case kGrey:
            for (uint32_t x = 0; x < width; ++x) {
                if (!transparency.present) {
                    out[x] = Correct(gamma, in[x]);
                    continue;
                }
                uint16_t* const pixel = out + size_t{x} * 4;
                pixel[0] = pixel[1] = pixel[2] = Correct(gamma, in[x]);
                pixel[3] = in[x] == t.gray ? 0 : 65535;
            }
            break;
        case kRgb:
            for (uint32_t x = 0; x < width; ++x, in += 3) {
                uint16_t* const pixel = out + size_t{x} * (transparency.present ? 4 : 3);
                for (int c = 0; c < 3; ++c)
                    pixel[c] = Correct(gamma, in[c]);
                if (transparency.present)
                    pixel[3] = in[0] == t.red && in[1] == t.green && in[2] == t.blue ? 0 : 65535;
            }
            break;
        case kGreyAlpha:
            for (uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
                out[0] = out[1] = out[2] = Correct(gamma, in[0]);
                out[3] = in[1];
            }
            break;
        default:
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                for (int c = 0; c < 3; ++c)
                    out[c] = Correct(gamma, in[c]);
                out[3] = in[3];
            }
            break;
        }
    }

    void Row(const uint8_t* in, BYTE* out, uint32_t width) const {
        if (header.bit_depth == 16)
            Row16(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(out), width);
        else
            Row8(in, out, width);
    }
};

// The palette (entries past the picture's keep the library's default), and the
// transparency of palette entries or of one grey level.
bool SetColourTables(spng_ctx* context, const Converter& converter, FIBITMAP* bitmap) {
    const spng_ihdr& header = converter.header;
    if (header.color_type == kGrey && header.bit_depth <= 8) {
        // A ramp over the bitmap's entries.
        RGBQUAD* const palette = FreeImage_GetPalette(bitmap);
        const unsigned entries = FreeImage_GetColorsUsed(bitmap);
        for (unsigned i = 0; i < entries; ++i) {
            const auto level = static_cast<BYTE>(i * 255 / (entries - 1));
            palette[i] = {level, level, level, 0};
        }
        if (converter.transparency.present) {
            // The transparent level's own value picks the entry, unscaled, as the picture
            // library sets it.
            std::array<BYTE, 256> table;
            table.fill(255);
            const unsigned grey = converter.transparency.trns.gray;
            if (grey < 256)
                table[grey] = 0;
            FreeImage_SetTransparencyTable(bitmap, table.data(), 256);
        }
        return true;
    }
    if (header.color_type != kPalette)
        return true;
    spng_plte plte{};
    if (spng_get_plte(context, &plte) != 0)
        return false;
    RGBQUAD* const palette = FreeImage_GetPalette(bitmap);
    for (uint32_t i = 0; i < std::min<uint32_t>(plte.n_entries, 256); ++i)
        palette[i] = {plte.entries[i].blue, plte.entries[i].green, plte.entries[i].red, 0};
    if (converter.transparency.present) {
        const auto& trns = converter.transparency.trns;
        FreeImage_SetTransparencyTable(bitmap, const_cast<BYTE*>(trns.type3_alpha),
                                       static_cast<int>(std::min<uint32_t>(trns.n_type3_entries, 256)));
    }
    return true;
}

} // namespace

KRT_ImageDecoding::Bitmap DecodePng(const KRT_PictureSieve::Picture& picture) {
    const Context context(spng_ctx_new(0));
    if (!context)
        return nullptr;
    spng_ctx* const c = context.get();
    // Every chunk's CRC and the data's checksum are checked; unknown chunks are not kept.
    if (spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0 ||
        spng_set_image_limits(c, KRT_ImageDecoding::kMaxDecodedSide,
                              KRT_ImageDecoding::kMaxDecodedSide) != 0 ||
        spng_set_chunk_limits(c, kMaxPngChunkBytes, kMaxPngCachedBytes) != 0 ||
        spng_set_option(c, SPNG_KEEP_UNKNOWN_CHUNKS, 0) != 0 ||
        spng_set_png_buffer(c, picture.bytes.data(), picture.bytes.size()) != 0)
        return nullptr;

    Converter converter;
    spng_ihdr& header = converter.header;
    if (spng_get_ihdr(c, &header) != 0 || header.width != picture.width ||
        header.height != picture.height)
        return nullptr;
    // tRNS is only asked for after the decoder has read up to the data.
    size_t rawBytes = 0;
    if (spng_decoded_image_size(c, SPNG_FMT_PNG, &rawBytes) != 0)
        return nullptr;
    const bool interlaced = header.interlace_method != 0;
    // An interlaced picture's passes are put together by the decoder in one buffer; the
    // rows of another go one by one.
    std::vector<uint8_t> raw;
    if (interlaced) {
        raw.resize(rawBytes);
        if (spng_decode_image(c, raw.data(), raw.size(), SPNG_FMT_PNG, 0) != 0)
            return nullptr;
    } else if (spng_decode_image(c, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
        return nullptr;
    }
    converter.transparency.present = header.color_type != kGreyAlpha && header.color_type != kRgba &&
                                     spng_get_trns(c, &converter.transparency.trns) == 0;
    converter.gamma = GammaOf(c, header);

    const Layout layout = LayoutOf(header, converter.transparency.present);
    KRT_ImageDecoding::Bitmap bitmap(FreeImage_AllocateT(layout.type, static_cast<int>(header.width),
                                                         static_cast<int>(header.height), layout.bpp));
    if (!bitmap || !SetColourTables(c, converter, bitmap.get()))
        return nullptr;

    const size_t rowBytes = rawBytes / header.height;
    std::vector<uint8_t> row(interlaced ? 0 : rowBytes);
    for (uint32_t y = 0; y < header.height; ++y) {
        const uint8_t* in = nullptr;
        if (interlaced) {
            in = raw.data() + size_t{y} * rowBytes;
        } else {
            const int result = spng_decode_row(c, row.data(), row.size());
            if (result != 0 && !(result == SPNG_EOI && y + 1 == header.height))
                return nullptr;
            in = row.data();
        }
        // The bitmap keeps its bottom row first.
        converter.Row(in, FreeImage_GetScanLine(bitmap.get(), static_cast<int>(header.height - 1 - y)),
                      header.width);
    }
    // The chunks after the data, up to IEND: the last data chunk's CRC is checked there.
    if (spng_decode_chunks(c) != 0)
        return nullptr;
    return bitmap;
}

} // namespace KRT_PictureDecoders
