#pragma once
// Raw pixels of an image record (any format the device uploads, S3TC blocks too) turned into
// a bitmap of 8-bit channels, so that a raw picture larger than the kept side can be fitted
// to it as a decoded picture is: rescaled, and kept in the format of its channels.
#include "import/KRT_ImageDecoding.h"

#include <cstdint>
#include <optional>

namespace KRT_RawPictures {

// How a raw picture of a format is kept once rescaled: its format code and the bytes a
// pixel of it takes. Nothing for the codes the device does not upload (their bytes are kept
// as stored).
struct Kept {
    int format;
    uint32_t bytesPerPixel;
};
std::optional<Kept> KeptWhenFitted(int format);

// The bitmap of width x height raw pixels of format, its scanline y the record's row y:
// 24-bit for colour without alpha, 32-bit for colour with alpha and for one-channel formats
// (whose channel is the alpha). data holds at least the bytes the device reads for it.
// Nothing for a format KeptWhenFitted does not know or when the bitmap cannot be made.
KRT_ImageDecoding::Bitmap ToBitmap(int format, uint32_t width, uint32_t height,
                                   const uint8_t* data);

} // namespace KRT_RawPictures
