#include "import/KRT_ImageDecoding.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "import/KRT_PictureAccount.h"
#include "import/KRT_PictureDecoders.h"
#include "import/KRT_PictureSieve.h"
#include "import/KRT_RawPictures.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_SceneBudget.h"

#include <FreeImage.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

namespace KRT_ImageDecoding {

namespace {

constexpr uint16_t kFallbackSide = 8;

bool WithinDecodeLimits(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           uint64_t{width} * height <= kMaxDecodedPixels;
}

// The frames the JPEG decoder reads: 8-bit samples in 1 (grey), 3 (YCbCr, RGB) or 4 (CMYK,
// YCCK) components; baseline, extended and progressive, Huffman or arithmetic coded. Not
// lossless (C3, CB) nor hierarchical (C5 to C7, CD to CF) frames, whose decoders the library
// does not have.
bool IsDecodedJpegFrame(const KRT_PictureSieve::Picture& picture) {
    const uint32_t frame = picture.kind & 0x07;
    return picture.bitDepth == 8 && frame <= 2 &&
           (picture.components == 1 || picture.components == 3 || picture.components == 4);
}

// Replaces the bitmap by a conversion of it; false (bitmap empty) when the conversion failed.
bool Replace(Bitmap& bitmap, FIBITMAP* (*convert)(FIBITMAP*)) {
    bitmap.reset(convert(bitmap.get()));
    return bitmap != nullptr;
}

FIBITMAP* ConvertGreyscaleTo24Bits(FIBITMAP* bitmap) {
    const Bitmap grey(FreeImage_ConvertToGreyscale(bitmap));
    return grey ? FreeImage_ConvertTo24Bits(grey.get()) : nullptr;
}

// Which byte of a 24- or 32-bit pixel holds each channel is the decoder's business; the
// device reads R, G, B (and A) bytes. Rows are packed tightly, as the device unpacks them
// with an alignment of 1; the bitmap's rows are walked by its own pitch.
enum class PixelLayout { Rgb, Rgba, Alpha };

// The bitmap keeps its bottom row first. Pictures of records are turned upside down, which
// is copying their rows from the last to the first.
enum class RowOrder { AsStored, Flipped };

// Three-byte pixels leave the compiler without vector code for their shuffle (a dozen
// instructions a pixel, a tenth of decoding a PNG). With SSSE3 four pixels are turned at a
// time, sixteen bytes read and written each step, all within the row; answers how many pixels
// from the row's start are done.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) uint32_t SwapRedAndBlueSsse3(const BYTE* in, uint8_t* out,
                                                              uint32_t width) {
    static_assert(FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0);
    // A step's last four bytes are the next pixels' bytes as they came: the next step
    // writes them over, and the row's last two to five pixels are left to the caller.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    uint32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * size_t{x}));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t{x}),
                         _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Indexed rather than walked, so that the compiler can turn the channel shuffle into
// vector code.
template <uint32_t Source, PixelLayout Layout>
void CopyRow(const BYTE* __restrict in, uint8_t* __restrict out, uint32_t width) {
    uint32_t x = 0;
#if defined(__x86_64__)
    if constexpr (Source == 3 && Layout == PixelLayout::Rgb) {
        if (HasSsse3())
            x = SwapRedAndBlueSsse3(in, out, width);
    }
#endif
    for (; x < width; ++x) {
        const BYTE* pixel = in + size_t{x} * Source;
        if constexpr (Layout == PixelLayout::Alpha) {
            out[x] = pixel[FI_RGBA_ALPHA];
        } else if constexpr (Layout == PixelLayout::Rgb) {
            out[3 * size_t{x}] = pixel[FI_RGBA_RED];
            out[3 * size_t{x} + 1] = pixel[FI_RGBA_GREEN];
            out[3 * size_t{x} + 2] = pixel[FI_RGBA_BLUE];
        } else {
            out[4 * size_t{x}] = pixel[FI_RGBA_RED];
            out[4 * size_t{x} + 1] = pixel[FI_RGBA_GREEN];
            out[4 * size_t{x} + 2] = pixel[FI_RGBA_BLUE];
            out[4 * size_t{x} + 3] = pixel[FI_RGBA_ALPHA];
        }
    }
}

template <uint32_t Source, PixelLayout Layout>
std::vector<uint8_t> CopyPixels(FIBITMAP* bitmap, RowOrder order) {
    constexpr uint32_t target = Layout == PixelLayout::Rgb ? 3 : Layout == PixelLayout::Rgba ? 4 : 1;
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    std::vector<uint8_t> pixels(size_t{width} * height * target);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t scanline = order == RowOrder::Flipped ? height - 1 - y : y;
        CopyRow<Source, Layout>(FreeImage_GetScanLine(bitmap, static_cast<int>(scanline)),
                                pixels.data() + size_t{y} * width * target, width);
    }
    return pixels;
}

std::vector<uint8_t> CopyPixels(FIBITMAP* bitmap, PixelLayout layout, RowOrder order) {
    if (FreeImage_GetBPP(bitmap) == 24)
        return CopyPixels<3, PixelLayout::Rgb>(bitmap, order);
    if (layout == PixelLayout::Alpha)
        return CopyPixels<4, PixelLayout::Alpha>(bitmap, order);
    return CopyPixels<4, PixelLayout::Rgba>(bitmap, order);
}

// 24- and 32-bit standard bitmaps are the only ones copied.
std::optional<int> BitsPerPixelToCopy(FIBITMAP* bitmap) {
    if (FreeImage_GetImageType(bitmap) != FIT_BITMAP)
        return std::nullopt;
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    if (bpp != 24 && bpp != 32)
        return std::nullopt;
    return static_cast<int>(bpp);
}

void SetPixels(KRT_Image& image, FIBITMAP* bitmap, int format, PixelLayout layout,
               RowOrder order) {
    const uint64_t channels = FreeImage_GetBPP(bitmap) == 24 ? 3 : layout == PixelLayout::Alpha ? 1 : 4;
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!KRT_PictureAccount::ChargePixels(image, width, height, uint64_t{width} * height * channels,
                                          format)) {
        SetFallbackPicture(image);
        return;
    }
    image.SetWidth(static_cast<uint16_t>(FreeImage_GetWidth(bitmap)));
    image.SetHeight(static_cast<uint16_t>(FreeImage_GetHeight(bitmap)));
    image.SetPixelFormat(format);
    image.SetPixelData(CopyPixels(bitmap, layout, order));
}

uint32_t NextPowerOfTwoAbove(uint32_t side) {
    return uint32_t{1} << std::bit_width(side);
}

// The bytes a pixel of the bitmap takes once NormalizeImageData has brought it to 24 or 32
// bits (32 for what it leaves alone).
uint64_t NormalizedBytesPerPixel(FIBITMAP* bitmap) {
    switch (FreeImage_GetColorType(bitmap)) {
    case FIC_RGB:
    case FIC_MINISBLACK:
    case FIC_MINISWHITE:
        return 3;
    case FIC_PALETTE:
        return FreeImage_IsTransparent(bitmap) ? 4 : 3;
    default:
        return 4;
    }
}

// Halves both sides (powers of two stay so) until the pixels fit the bound the engine keeps
// external images to, so that the image it keeps as its newest is within it too; false
// (logged with 606) when not even one pixel fits.
bool FitToExternalImageBound(uint32_t& width, uint32_t& height, uint64_t bytesPerPixel) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const uint64_t most = config ? config->m_ui64MaxExternalImageBytes.load()
                                 : KRTConfig::kDefaultMaxExternalImageBytes;
    while (uint64_t{width} * height * bytesPerPixel > most && (width > 1 || height > 1)) {
        width = std::max<uint32_t>(1, width / 2);
        height = std::max<uint32_t>(1, height / 2);
    }
    if (uint64_t{width} * height * bytesPerPixel <= most)
        return true;
    KrtLog(606, L"Image",
           L"An external picture is replaced: external images keep at most %llu bytes",
           static_cast<unsigned long long>(most));
    return false;
}

} // namespace

void BitmapDeleter::operator()(FIBITMAP* bitmap) const {
    FreeImage_Unload(bitmap);
}

std::optional<KRT_PictureSieve::Picture> ReadPictureHeader(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0)
        return std::nullopt;
    // The picture's own markers and chunks only: its metadata is never read.
    std::optional<KRT_PictureSieve::Picture> picture = KRT_PictureSieve::Sift(data, length);
    if (!picture || picture->width == 0 || picture->height == 0)
        return std::nullopt;
    return picture;
}

bool AdmitsDeclaredPicture(const KRT_PictureSieve::Picture& picture) {
    // The declared size and the scans, before the decoder starts: a progressive JPEG's
    // decoder fills a buffer of the declared size with every scan before it yields a row.
    if (!WithinDecodeLimits(picture.width, picture.height)) {
        KrtLog(606, L"Image",
               L"A picture declaring %u x %u pixels is replaced: at most %u a side and %llu "
               L"pixels are decoded",
               picture.width, picture.height, kMaxDecodedSide,
               static_cast<unsigned long long>(kMaxDecodedPixels));
        return false;
    }
    if (picture.scans > kMaxDecodedScans) {
        KrtLog(606, L"Image", L"A picture of %u scans is replaced: at most %u are decoded",
               picture.scans, kMaxDecodedScans);
        return false;
    }
    if (picture.format == KRT_PictureSieve::Format::Jpeg && !IsDecodedJpegFrame(picture)) {
        KrtLog(606, L"Image",
               L"A JPEG picture of %u components of %u bits (frame %X) is replaced: the player "
               L"decodes 1, 3 or 4 components of 8 bits, sequential or progressive",
               picture.components, picture.bitDepth, picture.kind);
        return false;
    }
    return true;
}

Bitmap DecodePicture(const KRT_PictureSieve::Picture& picture) {
    Bitmap bitmap = picture.format == KRT_PictureSieve::Format::Png
                        ? KRT_PictureDecoders::DecodePng(picture)
                        : KRT_PictureDecoders::DecodeJpeg(picture);
    if (!bitmap || !FreeImage_HasPixels(bitmap.get()) ||
        !WithinDecodeLimits(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get())))
        return nullptr;
    return bitmap;
}

Bitmap DecodeImage(const uint8_t* data, uint32_t length, const Admission& admit) {
    const std::optional<KRT_PictureSieve::Picture> picture = ReadPictureHeader(data, length);
    if (!picture || !AdmitsDeclaredPicture(*picture))
        return nullptr;
    // The account is asked once the front would decode the picture, before the decoder
    // starts.
    if (admit && !admit(*picture))
        return nullptr;
    return DecodePicture(*picture);
}

bool NormalizeImageData(Bitmap& bitmap) {
    if (!bitmap)
        return false;
    const unsigned bpp = FreeImage_GetBPP(bitmap.get());
    switch (FreeImage_GetColorType(bitmap.get())) {
    case FIC_RGB:
        return bpp == 24 || Replace(bitmap, FreeImage_ConvertTo24Bits);
    case FIC_MINISBLACK:
    case FIC_MINISWHITE:
        return Replace(bitmap, ConvertGreyscaleTo24Bits);
    case FIC_PALETTE:
        return Replace(bitmap, FreeImage_IsTransparent(bitmap.get()) ? FreeImage_ConvertTo32Bits
                                                                     : FreeImage_ConvertTo24Bits);
    case FIC_RGBALPHA:
        return bpp == 32 || Replace(bitmap, FreeImage_ConvertTo32Bits);
    default:
        return true;
    }
}

uint32_t GetMaximumTextureSize() {
    int size = KRT_DeviceCapData::kKeptPictureSide;
    if (KRTConfig::getSingletonPtr() && KRTConfig::getSingleton().m_pDeviceCapData)
        size = KRTConfig::getSingleton().m_pDeviceCapData->m_iTextureSize;
    return static_cast<uint32_t>(std::clamp(size, 1, static_cast<int>(kMaxDecodedSide)));
}

void FitToDeviceCap(uint32_t& width, uint32_t& height, uint32_t maximum) {
    if (width <= maximum && height <= maximum)
        return;
    uint32_t& longer = width >= height ? width : height;
    uint32_t& shorter = width >= height ? height : width;
    const float share = static_cast<float>(shorter) / static_cast<float>(longer);
    shorter = std::max<uint32_t>(1, static_cast<uint32_t>(share * static_cast<float>(maximum)));
    longer = maximum;
}

int ScaleImageByDeviceCap(Bitmap& bitmap, uint32_t* outWidth, uint32_t* outHeight) {
    const uint32_t width = FreeImage_GetWidth(bitmap.get());
    const uint32_t height = FreeImage_GetHeight(bitmap.get());
    uint32_t fittedWidth = width;
    uint32_t fittedHeight = height;
    FitToDeviceCap(fittedWidth, fittedHeight, GetMaximumTextureSize());
    int result = 0;
    if (fittedWidth != width || fittedHeight != height) {
        Bitmap scaled(FreeImage_Rescale(bitmap.get(), static_cast<int>(fittedWidth),
                                        static_cast<int>(fittedHeight), FILTER_BILINEAR));
        if (!scaled)
            return -1;
        bitmap = std::move(scaled);
        result = 1;
    }
    if (outWidth)
        *outWidth = FreeImage_GetWidth(bitmap.get());
    if (outHeight)
        *outHeight = FreeImage_GetHeight(bitmap.get());
    return result;
}

void SetFallbackPicture(KRT_Image& image) {
    image.PixelCharge().Release();
    image.SetWidth(kFallbackSide);
    image.SetHeight(kFallbackSide);
    image.SetPixelFormat(KRT_Image::PIXEL_RGB8);
    image.SetPixelData(std::vector<uint8_t>(size_t{kFallbackSide} * kFallbackSide * 3, 0));
}

bool AdmitsRawPicture(uint32_t width, uint32_t height) {
    // An empty raw picture is the device's to skip, as before.
    if (width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
        uint64_t{width} * height <= kMaxDecodedPixels)
        return true;
    KrtLog(606, L"Image",
           L"A raw picture of %u x %u pixels is replaced: at most %u a side and %llu pixels "
           L"are kept",
           width, height, kMaxDecodedSide, static_cast<unsigned long long>(kMaxDecodedPixels));
    return false;
}

RawKept RawPictureKept(int format, uint32_t width, uint32_t height, uint32_t length) {
    RawKept kept{width, height, format, length, false};
    const std::optional<KRT_RawPictures::Kept> fitted = KRT_RawPictures::KeptWhenFitted(format);
    FitToDeviceCap(kept.width, kept.height, GetMaximumTextureSize());
    if (!fitted || (kept.width == width && kept.height == height))
        return {width, height, format, length, false};
    kept.format = fitted->format;
    kept.bytes = uint64_t{kept.width} * kept.height * fitted->bytesPerPixel;
    kept.fitted = true;
    return kept;
}

void FitRawPicture(KRT_Image& image, const uint8_t* data, const RawKept& kept) {
    // Its pixels are expanded to 8-bit channels, at most 4 a pixel, in one pass.
    KRT_BudgetCharge decoding(KRT_BudgetItem::DECODING_WORK);
    if (!KRT_PictureAccount::ChargeDecodingWork(
            decoding, uint64_t{image.GetWidth()} * image.GetHeight() * 4)) {
        SetFallbackPicture(image);
        return;
    }
    Bitmap bitmap = KRT_RawPictures::ToBitmap(image.GetPixelFormat(), image.GetWidth(),
                                              image.GetHeight(), data);
    if (bitmap)
        bitmap.reset(FreeImage_Rescale(bitmap.get(), static_cast<int>(kept.width),
                                       static_cast<int>(kept.height), FILTER_BILINEAR));
    if (!bitmap) {
        SetFallbackPicture(image);
        return;
    }
    // One-channel pictures keep their channel as the bitmap's alpha.
    const PixelLayout layout = KRT_PictureAccount::DriverBytesPerPixel(kept.format) == 1
                                   ? PixelLayout::Alpha
                                   : FreeImage_GetBPP(bitmap.get()) == 24 ? PixelLayout::Rgb
                                                                          : PixelLayout::Rgba;
    SetPixels(image, bitmap.get(), kept.format, layout, RowOrder::AsStored);
}

int ExtractPixelData(KRT_Image& image, const uint8_t* data, uint32_t length) {
    // The picture is turned upside down as its rows are copied; scaling and normalising
    // treat every row alike, so they need not wait for it.
    // Its scene pays for the decoding and for the most the picture may keep before the
    // decoder starts; what it keeps is charged exactly once its rows are copied. The
    // decoding work is given back when the decoding is done, here.
    KRT_BudgetCharge decoding(KRT_BudgetItem::DECODING_WORK);
    const auto admit = [&image, &decoding](const KRT_PictureSieve::Picture& picture) {
        uint32_t width = picture.width;
        uint32_t height = picture.height;
        FitToDeviceCap(width, height, GetMaximumTextureSize());
        const bool alpha = image.GetPixelFormat() == KRT_Image::PIXEL_ALPHA8 ||
                           image.GetPixelFormat() == KRT_Image::PIXEL_LUMINANCE8;
        return KRT_PictureAccount::ChargeBeforeDecoding(image, decoding, picture, width, height,
                                                        alpha ? 1 : 4);
    };
    Bitmap bitmap = DecodeImage(data, length, admit);
    if (!bitmap || ScaleImageByDeviceCap(bitmap, nullptr, nullptr) < 0 ||
        !NormalizeImageData(bitmap)) {
        SetFallbackPicture(image);
        return 1;
    }
    const std::optional<int> bpp = BitsPerPixelToCopy(bitmap.get());
    if (!bpp) {
        SetFallbackPicture(image);
    } else if (*bpp == 24) {
        SetPixels(image, bitmap.get(), KRT_Image::PIXEL_RGB8, PixelLayout::Rgb, RowOrder::Flipped);
    } else if (image.GetPixelFormat() == KRT_Image::PIXEL_ALPHA8 ||
               image.GetPixelFormat() == KRT_Image::PIXEL_LUMINANCE8) {
        SetPixels(image, bitmap.get(), image.GetPixelFormat(), PixelLayout::Alpha,
                  RowOrder::Flipped);
    } else {
        // RGBA bytes are format 2 whatever the record declared: any other code would make the
        // device read them as something else.
        SetPixels(image, bitmap.get(), KRT_Image::PIXEL_RGBA8, PixelLayout::Rgba,
                  RowOrder::Flipped);
    }
    return 1;
}

void ExtractExternalPixelData(KRT_Image& image, const uint8_t* data, uint32_t length) {
    // The decoding is paid for before the decoder starts (and given back when this is
    // done), the pixels before the rescale.
    KRT_BudgetCharge decoding(KRT_BudgetItem::DECODING_WORK);
    const auto admit = [&image, &decoding](const KRT_PictureSieve::Picture& picture) {
        return KRT_PictureAccount::ChargeBeforeDecoding(image, decoding, picture, 0, 0, 4);
    };
    Bitmap bitmap = DecodeImage(data, length, admit);
    if (!bitmap) {
        image.SetContentWidth(kFallbackSide);
        image.SetContentHeight(kFallbackSide);
        SetFallbackPicture(image);
        return;
    }
    const uint32_t width = FreeImage_GetWidth(bitmap.get());
    const uint32_t height = FreeImage_GetHeight(bitmap.get());
    image.SetContentWidth(static_cast<uint16_t>(width));
    image.SetContentHeight(static_cast<uint16_t>(height));

    // Each side grows to the power of two above its highest set bit (a power of two
    // doubles); the device limit then applies. Both are settled before the one rescale, so
    // no enlarged intermediate is ever made.
    uint32_t finalWidth = NextPowerOfTwoAbove(width);
    uint32_t finalHeight = NextPowerOfTwoAbove(height);
    FitToDeviceCap(finalWidth, finalHeight, GetMaximumTextureSize());
    const uint64_t bytesPerPixel = NormalizedBytesPerPixel(bitmap.get());
    if (!FitToExternalImageBound(finalWidth, finalHeight, bytesPerPixel) ||
        !KRT_PictureAccount::ChargePixels(image, finalWidth, finalHeight,
                                          uint64_t{finalWidth} * finalHeight * bytesPerPixel,
                                          KRT_Image::PIXEL_RGBA8)) {
        SetFallbackPicture(image);
        return;
    }
    bitmap.reset(FreeImage_Rescale(bitmap.get(), static_cast<int>(finalWidth),
                                   static_cast<int>(finalHeight), FILTER_BILINEAR));
    std::optional<int> bpp;
    if (bitmap && NormalizeImageData(bitmap))
        bpp = BitsPerPixelToCopy(bitmap.get());
    if (!bpp) {
        SetFallbackPicture(image);
    } else if (*bpp == 24) {
        SetPixels(image, bitmap.get(), KRT_Image::PIXEL_RGB8, PixelLayout::Rgb, RowOrder::AsStored);
    } else {
        SetPixels(image, bitmap.get(), KRT_Image::PIXEL_RGBA8, PixelLayout::Rgba,
                  RowOrder::AsStored);
    }
}

} // namespace KRT_ImageDecoding
