#pragma once
// What the decoder is given of an encoded PNG or JPEG picture: the chunks and markers that
// make its pixels, and nothing else. Metadata (Exif, XMP, ICC profiles, texts, comments) is
// never parsed nor decompressed: the player needs pixels only, and the picture library's
// metadata readers are where hostile pictures crash or take gigabytes. The size the picture
// declares (IHDR, the first SOF) and the number of its scans are read on the way, so that a
// picture past the decode limits is refused before the decoder starts. That header (size,
// components, bit depth, scans, interlacing) is what the picture asks of the decoder, known
// before any of its pixels are.
//
// PNG keeps its critical chunks and the ancillary chunks that change its pixels or are a few
// fixed bytes (tRNS, gAMA, cHRM, sRGB, sBIT, bKGD, pHYs); the rest, compressed text and ICC
// profiles among them, goes. JPEG keeps every marker but APP1 to APP13, APP15 and COM (APP0
// and APP14 tell the decoder the colour space). Both end at their end marker (IEND, EOI).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace KRT_PictureSieve {

enum class Format { Png, Jpeg };

struct Picture {
    Format format = Format::Png;
    // As declared by IHDR or the first SOF.
    uint32_t width = 0;
    uint32_t height = 0;
    // Start-of-scan markers of a JPEG (each one a pass of the decoder over the picture); 0
    // for PNG.
    uint32_t scans = 0;
    // Samples a pixel: the frame's components of a JPEG; 1 (grey, palette), 2 (grey and
    // alpha), 3 (RGB) or 4 (RGBA) by a PNG's colour type.
    uint32_t components = 0;
    // Bits a sample: a JPEG's precision, a PNG's bit depth.
    uint32_t bitDepth = 0;
    // A progressive or hierarchical JPEG frame (the decoder keeps the whole picture's
    // coefficients), an interlaced PNG (seven passes).
    bool progressive = false;
    // The code of a JPEG's first frame marker (C0 baseline ... CF); a PNG's colour type.
    uint32_t kind = 0;
    std::vector<uint8_t> bytes;
};

// The decoding work the picture declares: pixels x samples a pixel becomes (its components;
// a palette PNG's RGBA) x bytes a sample x the passes of the decoder (its scans, at least
// one), all before the decoder starts.
uint64_t DecodingWork(const Picture& picture);

// The sifted picture, or nothing when the bytes start as neither a PNG nor a JPEG or declare
// no size before their pixels.
std::optional<Picture> Sift(const uint8_t* data, size_t length);

} // namespace KRT_PictureSieve
