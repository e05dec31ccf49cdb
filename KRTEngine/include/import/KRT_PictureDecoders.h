#pragma once
// The two decoders of the picture front, each a maintained library called directly with its
// limits set: JPEG by libjpeg-turbo, PNG by libpng. They are given a sifted picture whose
// declared size the front has admitted, and yield the bitmap the engine's later steps (flip,
// conversion to 24 or 32 bits, rescaling) work on, laid out as the picture library lays out
// a picture of that kind: the library itself never reads the bytes.
//
// A picture the decoder refuses by its limits is logged with 606; one that does not decode
// is only empty. Warnings about damaged data are the decoder's own business: what it made
// of the picture is kept, as before.
#include "import/KRT_ImageDecoding.h"
#include "import/KRT_PictureSieve.h"

namespace KRT_PictureDecoders {

// Bytes the JPEG decoder may hold at once (its coefficient buffers for a progressive
// picture, its rows): a progressive picture of the largest decoded size in four full-sized
// components, with room to spare.
constexpr uint64_t kMaxJpegDecoderBytes = KRT_ImageDecoding::kMaxDecodedPixels * 4 * 2 + (64u << 20);
// Bytes of a PNG chunk other than the picture's data, and the chunks the decoder keeps
// besides the critical ones: a palette and its transparency are under 1,100 bytes; the
// sieve has already dropped texts and profiles, and keeps seven kinds of small chunks.
constexpr size_t kMaxPngChunkBytes = 1u << 16;
constexpr uint32_t kMaxPngCachedChunks = 64;

// 1, 3 (YCbCr, RGB) or 4 (CMYK, YCCK) components of 8 bits, baseline, extended, progressive
// or arithmetic-coded: a greyscale 8-bit bitmap, or 24-bit BGR (CMYK brought to RGB as the
// picture library does, by an inverted K).
KRT_ImageDecoding::Bitmap DecodeJpeg(const KRT_PictureSieve::Picture& picture);

// Every PNG colour type and depth: 8-bit grey (with a transparency table for a tRNS grey),
// 8-bit palette with its transparency, 24/32-bit BGR(A), 16-bit grey, RGB and RGBA; gamma
// corrected for a screen of 2.2 when the picture states a gamma, as the picture library
// asks of libpng.
KRT_ImageDecoding::Bitmap DecodePng(const KRT_PictureSieve::Picture& picture);

} // namespace KRT_PictureDecoders
