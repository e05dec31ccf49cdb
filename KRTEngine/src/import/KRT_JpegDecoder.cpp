#include "import/KRT_PictureDecoders.h"

#include "KRTError.h"

#include <FreeImage.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace KRT_PictureDecoders {

namespace {

// The decoder writes colour rows straight into the bitmap's rows, in its byte order.
static_assert(FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0,
              "bitmaps hold their pixels as B, G, R");

// Why the decoder gave up, where it is the front's limit rather than the picture's damage.
enum class Stop { None, Scans, Memory };

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoding call. Nothing between that call and the library holds a C++ object.
struct ErrorManager {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    Stop stop = Stop::None;
};

// Everything a decoding holds, in one object outside the frame that jumps, so that what it
// holds is released whatever way the decoding ends.
struct Decoding {
    jpeg_decompress_struct info{};
    ErrorManager error;
    jpeg_progress_mgr progress{};
    KRT_ImageDecoding::Bitmap bitmap;
    std::vector<JSAMPLE> row;
    bool created = false;

    ~Decoding() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void ExitOnError(j_common_ptr info) {
    auto* const error = reinterpret_cast<ErrorManager*>(info->err);
    if (error->stop == Stop::None &&
        (error->manager.msg_code == JERR_OUT_OF_MEMORY ||
         error->manager.msg_code == JERR_NO_BACKING_STORE))
        error->stop = Stop::Memory;
    std::longjmp(error->jump, 1);
}

// The library's warnings (damaged data it decodes around) and traces are not printed.
void Silence(j_common_ptr) {}

// Called as the decoder reads its input: a picture of more scans than the front decodes
// stops at the first scan past the bound, before that scan's pass over the picture.
void CountScans(j_common_ptr common) {
    auto* const info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > static_cast<int>(KRT_ImageDecoding::kMaxDecodedScans)) {
        reinterpret_cast<ErrorManager*>(common->err)->stop = Stop::Scans;
        std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
    }
}

// The colour spaces the player turns into its pixel formats, each with its components.
bool IsDecodedColourSpace(const jpeg_decompress_struct& info) {
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return info.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB:
        return info.num_components == 3;
    case JCS_CMYK:
    case JCS_YCCK:
        return info.num_components == 4;
    default:
        return false;
    }
}

// CMYK as Adobe writes it (inverted): each colour is its own sample scaled by K.
void CmykRowToBgr(const JSAMPLE* in, BYTE* out, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[FI_RGBA_RED] = static_cast<BYTE>(k * in[0] / 255);
        out[FI_RGBA_GREEN] = static_cast<BYTE>(k * in[1] / 255);
        out[FI_RGBA_BLUE] = static_cast<BYTE>(k * in[2] / 255);
    }
}

// Runs the decoding; false when it stopped. Only the decoding's own object is touched after
// the jump point, through its address.
bool Run(Decoding& d, const KRT_PictureSieve::Picture& picture) {
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = ExitOnError;
    d.error.manager.output_message = Silence;
    if (setjmp(d.error.jump) != 0)
        return false;
    d.created = true;
    jpeg_create_decompress(&d.info);
    // Markers are not kept: APP0 and APP14 (JFIF, Adobe) are read for the colour space by the
    // library itself, everything else is skipped unread.
    d.info.mem->max_memory_to_use = static_cast<long>(kMaxJpegDecoderBytes);
    d.progress.progress_monitor = CountScans;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, picture.bytes.data(), static_cast<unsigned long>(picture.bytes.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (d.info.image_width != picture.width || d.info.image_height != picture.height)
        return false;
    if (!IsDecodedColourSpace(d.info)) {
        KrtLog(606, L"Image",
               L"A JPEG picture of %d components in colour space %d is replaced: the player "
               L"decodes grey, YCbCr, RGB, CMYK and YCCK",
               d.info.num_components, static_cast<int>(d.info.jpeg_color_space));
        return false;
    }
    // The picture library's own choice for these pictures: the fast integer transform and
    // plain upsampling, which the pixels of every picture shown so far come from.
    d.info.dct_method = JDCT_IFAST;
    d.info.do_fancy_upsampling = FALSE;
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.info.num_components == 4;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);

    const uint32_t width = d.info.output_width;
    const uint32_t height = d.info.output_height;
    if (width != picture.width || height != picture.height)
        return false;
    d.bitmap.reset(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), grey ? 8 : 24));
    if (!d.bitmap)
        return false;
    if (grey) {
        RGBQUAD* const palette = FreeImage_GetPalette(d.bitmap.get());
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    if (cmyk)
        d.row.resize(size_t{width} * 4);
    while (d.info.output_scanline < height) {
        // The bitmap keeps its bottom row first.
        BYTE* const out = FreeImage_GetScanLine(d.bitmap.get(),
                                                static_cast<int>(height - 1 - d.info.output_scanline));
        JSAMPROW rows[1] = {cmyk ? d.row.data() : out};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1)
            return false;
        if (cmyk)
            CmykRowToBgr(d.row.data(), out, width);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

KRT_ImageDecoding::Bitmap DecodeJpeg(const KRT_PictureSieve::Picture& picture) {
    const auto decoding = std::make_unique<Decoding>();
    if (Run(*decoding, picture))
        return std::move(decoding->bitmap);
    if (decoding->error.stop == Stop::Scans)
        KrtLog(606, L"Image", L"A JPEG picture is replaced: it has more than %u scans",
               KRT_ImageDecoding::kMaxDecodedScans);
    else if (decoding->error.stop == Stop::Memory)
        KrtLog(606, L"Image",
               L"A JPEG picture is replaced: its decoder would hold more than %llu bytes",
               static_cast<unsigned long long>(kMaxJpegDecoderBytes));
    return nullptr;
}

} // namespace KRT_PictureDecoders
