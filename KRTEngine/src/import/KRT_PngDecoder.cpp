#include "import/KRT_PictureDecoders.h"

#include <FreeImage.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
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

// ---- The decoder ----
// libpng reports an error by a long jump out of its call. Every call that may fail runs in
// Guarded, whose frame holds no object with a destructor; the reader and every buffer are
// owned by the caller, outside the jump.

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Damage the decoder can go past is its business, as before: nothing is said.
void OnWarning(png_structp, png_const_charp) {}

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    Source* const source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "the picture ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

class Reader {
public:
    explicit Reader(Source& source)
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning)),
          m_info(m_png ? png_create_info_struct(m_png) : nullptr) {
        if (m_png)
            png_set_read_fn(m_png, &source, ReadBytes);
    }
    ~Reader() { png_destroy_read_struct(m_png ? &m_png : nullptr, m_info ? &m_info : nullptr, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool Usable() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

// Runs step (a closure of references and pointers only) under libpng's error return: false
// when libpng stopped it.
template <typename Step>
bool Guarded(png_structp png, const Step& step) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned bit_depth = 0;
    unsigned color_type = 0;
    bool interlaced = false;
};

struct Trns {
    png_color_16 colour{};
    std::array<uint8_t, 256> type3_alpha{};
    uint32_t n_type3_entries = 0;
};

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
std::optional<Gamma> GammaOf(const Reader& reader, const Header& header) {
    png_fixed_point stated = 0;
    if (header.color_type == kPalette ||
        png_get_gAMA_fixed(reader.png(), reader.info(), &stated) == 0)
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
        png_color_8p sbit = nullptr;
        if (png_get_sBIT(reader.png(), reader.info(), &sbit) != 0 && sbit)
            significant = header.color_type & 2 ? std::max({sbit->red, sbit->green, sbit->blue})
                                                : sbit->gray;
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
    Trns trns;
};

// Grey and palette pictures of 1 or 4 bits without a transparency keep their packed rows
// (the bitmap packs them as PNG does, highest bits first); 2-bit ones and transparent ones
// are spread to a byte a pixel.
bool KeepsPackedRows(const Header& header, bool transparent) {
    return (header.color_type == kGrey || header.color_type == kPalette) && !transparent &&
           (header.bit_depth == 1 || header.bit_depth == 4);
}

// The bitmap for the picture; transparent: it has a tRNS chunk (an alpha channel for grey and
// RGB pictures of 16 bits and RGB ones of 8, a transparency table for the others).
Layout LayoutOf(const Header& header, bool transparent) {
    const bool wide = header.bit_depth == 16;
    if (KeepsPackedRows(header, transparent))
        return {FIT_BITMAP, static_cast<int>(header.bit_depth)};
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
    Header header;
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
                        in[0] == t.colour.red && in[1] == t.colour.green && in[2] == t.colour.blue ? 0 : 255;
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
                pixel[3] = in[x] == t.colour.gray ? 0 : 65535;
            }
            break;
        case kRgb:
            for (uint32_t x = 0; x < width; ++x, in += 3) {
                uint16_t* const pixel = out + size_t{x} * (transparency.present ? 4 : 3);
                for (int c = 0; c < 3; ++c)
                    pixel[c] = Correct(gamma, in[c]);
                if (transparency.present)
                    pixel[3] = in[0] == t.colour.red && in[1] == t.colour.green && in[2] == t.colour.blue ? 0 : 65535;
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

// A tRNS chunk of a picture without an alpha channel (libpng drops one of a picture with
// alpha).
Transparency TransparencyOf(const Reader& reader, const Header& header) {
    Transparency transparency;
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (header.color_type == kGreyAlpha || header.color_type == kRgba ||
        png_get_tRNS(reader.png(), reader.info(), &alpha, &count, &colour) == 0)
        return transparency;
    transparency.present = true;
    if (colour)
        transparency.trns.colour = *colour;
    if (header.color_type == kPalette && alpha) {
        transparency.trns.n_type3_entries = static_cast<uint32_t>(std::clamp(count, 0, 256));
        std::copy_n(alpha, transparency.trns.n_type3_entries, transparency.trns.type3_alpha.begin());
    }
    return transparency;
}

// The palette (entries past the picture's keep the library's default), and the
// transparency of palette entries or of one grey level.
bool SetColourTables(const Reader& reader, const Converter& converter, FIBITMAP* bitmap) {
    const Header& header = converter.header;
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
            const unsigned grey = converter.transparency.trns.colour.gray;
            if (grey < 256)
                table[grey] = 0;
            FreeImage_SetTransparencyTable(bitmap, table.data(), 256);
        }
        return true;
    }
    if (header.color_type != kPalette)
        return true;
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(reader.png(), reader.info(), &entries, &count) == 0 || !entries)
        return false;
    RGBQUAD* const palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < std::min(count, 256); ++i)
        palette[i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
    if (converter.transparency.present) {
        const auto& trns = converter.transparency.trns;
        FreeImage_SetTransparencyTable(bitmap, const_cast<BYTE*>(trns.type3_alpha.data()),
                                       static_cast<int>(std::min<uint32_t>(trns.n_type3_entries, 256)));
    }
    return true;
}

} // namespace

KRT_ImageDecoding::Bitmap DecodePng(const KRT_PictureSieve::Picture& picture) {
    Source source{picture.bytes.data(), picture.bytes.size(), 0};
    const Reader reader(source);
    if (!reader.Usable())
        return nullptr;
    png_structp const png = reader.png();
    png_infop const info = reader.info();
    // Every chunk's CRC and the data's checksum are checked; unknown chunks are not kept.
    const bool set = Guarded(png, [png, info] {
        png_set_user_limits(png, KRT_ImageDecoding::kMaxDecodedSide,
                            KRT_ImageDecoding::kMaxDecodedSide);
        png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
        png_set_chunk_cache_max(png, kMaxPngCachedChunks);
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_OFF);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_read_info(png, info);
    });
    if (!set)
        return nullptr;

    Converter converter;
    Header& header = converter.header;
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.bit_depth = png_get_bit_depth(png, info);
    header.color_type = png_get_color_type(png, info);
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (header.width != picture.width || header.height != picture.height || header.height == 0)
        return nullptr;
    converter.transparency = TransparencyOf(reader, header);
    converter.gamma = GammaOf(reader, header);

    const Layout layout = LayoutOf(header, converter.transparency.present);
    KRT_ImageDecoding::Bitmap bitmap(FreeImage_AllocateT(layout.type, static_cast<int>(header.width),
                                                         static_cast<int>(header.height), layout.bpp));
    if (!bitmap || !SetColourTables(reader, converter, bitmap.get()))
        return nullptr;

    // 8-bit RGB and RGBA rows that nothing changes are the bitmap's rows once libpng puts
    // blue first: they are read straight into it.
    const bool direct = header.bit_depth == 8 && !header.interlaced && !converter.gamma &&
                        !converter.transparency.present &&
                        (header.color_type == kRgb || header.color_type == kRgba);
    size_t rowBytes = 0;
    const bool updated = Guarded(png, [&] {
        // 16-bit samples in host order.
        if (header.bit_depth == 16)
            png_set_swap(png);
        if (direct)
            png_set_bgr(png);
        if (header.interlaced)
            png_set_interlace_handling(png);
        png_read_update_info(png, info);
        rowBytes = png_get_rowbytes(png, info);
    });
    if (!updated || rowBytes == 0)
        return nullptr;

    // The bitmap keeps its bottom row first.
    const auto scanline = [&bitmap, &header](uint32_t y) {
        return FreeImage_GetScanLine(bitmap.get(), static_cast<int>(header.height - 1 - y));
    };
    if (header.interlaced) {
        // The passes are put together by libpng in one buffer of whole rows.
        std::vector<uint8_t> raw(rowBytes * header.height);
        std::vector<png_bytep> rows(header.height);
        for (uint32_t y = 0; y < header.height; ++y)
            rows[y] = raw.data() + size_t{y} * rowBytes;
        if (!Guarded(png, [png, &rows] { png_read_image(png, rows.data()); }))
            return nullptr;
        for (uint32_t y = 0; y < header.height; ++y)
            converter.Row(rows[y], scanline(y), header.width);
    } else {
        std::vector<uint8_t> row(direct ? 0 : rowBytes);
        for (uint32_t y = 0; y < header.height; ++y) {
            png_bytep const into = direct ? scanline(y) : row.data();
            if (!Guarded(png, [png, into] { png_read_row(png, into, nullptr); }))
                return nullptr;
            if (!direct)
                converter.Row(row.data(), scanline(y), header.width);
        }
    }
    // The chunks after the data, up to IEND: the data's checksum and the CRCs are checked
    // there.
    if (!Guarded(png, [png] { png_read_end(png, nullptr); }))
        return nullptr;
    return bitmap;
}

} // namespace KRT_PictureDecoders
