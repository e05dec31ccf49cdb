#include "import/KRT_PictureSieve.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace KRT_PictureSieve {

namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t BigEndian16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}

void Append(std::vector<uint8_t>& out, const uint8_t* data, size_t from, size_t to) {
    out.insert(out.end(), data + from, data + to);
}

// ---- PNG ----

bool IsLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Ancillary chunks the decoder turns into pixels (transparency, gamma and what it checks
// gamma against) or reads as a few fixed bytes. Compressed ones (zTXt, iTXt, iCCP) are not
// among them.
bool IsKeptAncillary(const uint8_t* type) {
    static constexpr const char* kKept[] = {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs"};
    return std::any_of(std::begin(kKept), std::end(kKept),
                       [type](const char* kept) { return std::memcmp(type, kept, 4) == 0; });
}

// A chunk the decoder would refuse by its name (not four letters) or needs (a capital first
// letter: critical) is kept, so that the decoder answers it as before.
bool KeepsChunk(const uint8_t* type) {
    if (!std::all_of(type, type + 4, IsLetter))
        return true;
    return (type[0] & 0x20) == 0 || IsKeptAncillary(type);
}

std::optional<Picture> SiftPng(const uint8_t* data, size_t length) {
    // The first chunk is a whole IHDR of 13 bytes.
    constexpr size_t kHeaderEnd = kPngSignature.size() + 8 + 13 + 4;
    if (length < kHeaderEnd || BigEndian32(data + 8) != 13 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    Picture picture;
    picture.format = Format::Png;
    picture.width = BigEndian32(data + 16);
    picture.height = BigEndian32(data + 20);
    picture.bitDepth = data[24];
    picture.kind = data[25];
    picture.progressive = data[28] != 0;
    // Grey, -, RGB, palette, grey and alpha, -, RGBA; an unknown type is the decoder's to
    // refuse.
    static constexpr uint32_t kSamples[] = {1, 0, 3, 1, 2, 0, 4};
    picture.components = picture.kind < std::size(kSamples) ? kSamples[picture.kind] : 0;
    picture.bytes.reserve(length);
    size_t at = kPngSignature.size();
    Append(picture.bytes, data, 0, at);
    while (at < length) {
        if (length - at < 8) {
            // A cut chunk header: the decoder meets the end as before.
            Append(picture.bytes, data, at, length);
            break;
        }
        const uint8_t* type = data + at + 4;
        const uint64_t end = uint64_t{at} + 12 + BigEndian32(data + at);
        const size_t stop = static_cast<size_t>(std::min<uint64_t>(end, length));
        if (KeepsChunk(type))
            Append(picture.bytes, data, at, stop);
        if (end >= length || std::memcmp(type, "IEND", 4) == 0)
            break;
        at = static_cast<size_t>(end);
    }
    return picture;
}

// ---- JPEG ----

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kCom = 0xFE;

bool IsStartOfFrame(uint8_t code) {
    // C4 (DHT), C8 (JPG) and CC (DAC) sit among them.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Application segments but JFIF (APP0) and Adobe (APP14), and comments: metadata only.
bool IsMetadata(uint8_t code) {
    return (code >= 0xE1 && code <= 0xED) || code == 0xEF || code == kCom;
}

// 00 after FF is a stuffed data byte, D0 to D7 are restart markers: both belong to the
// entropy-coded data around them.
bool IsInData(uint8_t code) {
    return code == 0x00 || (code >= 0xD0 && code <= 0xD7);
}

std::optional<Picture> SiftJpeg(const uint8_t* data, size_t length) {
    Picture picture;
    picture.format = Format::Jpeg;
    picture.bytes.reserve(length);
    bool sawFrame = false;
    // The bytes from kept on are copied as they are until a metadata segment or the end.
    size_t kept = 0;
    size_t at = 2;
    while (at < length) {
        // Entropy-coded data and stray bytes between segments are the decoder's to read.
        if (data[at] != 0xFF) {
            const auto* next =
                static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, length - at));
            at = next ? static_cast<size_t>(next - data) : length;
            continue;
        }
        // Fill bytes: any number of FF before the code.
        size_t code_at = at + 1;
        while (code_at < length && data[code_at] == 0xFF)
            ++code_at;
        if (code_at >= length) {
            at = length;
            break;
        }
        const uint8_t code = data[code_at];
        if (IsInData(code) || code == kSoi || code == kTem) {
            at = code_at + 1;
            continue;
        }
        if (code == kEoi) {
            at = code_at + 1;
            break;
        }
        if (length - code_at < 3) {
            at = length;
            break;
        }
        // The segment's length counts its own two bytes.
        const size_t end = std::min<size_t>(code_at + 1 + BigEndian16(data + code_at + 1), length);
        if (IsStartOfFrame(code) && !sawFrame) {
            // Precision, height, width, the component count.
            if (end < code_at + 9)
                return std::nullopt;
            picture.bitDepth = data[code_at + 3];
            picture.height = BigEndian16(data + code_at + 4);
            picture.width = BigEndian16(data + code_at + 6);
            picture.components = data[code_at + 8];
            picture.kind = code;
            // Progressive (C2, C6, CA, CE) and hierarchical (C5 to C7, CD to CF) frames.
            picture.progressive = (code & 0x03) == 0x02 || (code & 0x07) >= 0x05;
            sawFrame = true;
        }
        if (code == kSos) {
            // The decoder needs the frame before the first scan.
            if (!sawFrame)
                return std::nullopt;
            ++picture.scans;
        }
        if (IsMetadata(code)) {
            Append(picture.bytes, data, kept, at);
            kept = end;
        }
        at = end;
    }
    if (!sawFrame)
        return std::nullopt;
    Append(picture.bytes, data, kept, std::max(kept, std::min(at, length)));
    return picture;
}

} // namespace

namespace {

// Samples a pixel becomes: what the header declares, but a PNG's palette pictures are
// expanded to RGBA, and a PNG colour type without samples counts as the largest.
uint32_t DecodedSamples(const Picture& picture) {
    if (picture.format == Format::Png && (picture.kind == 3 || picture.components == 0))
        return 4;
    return std::max<uint32_t>(picture.components, 1);
}

} // namespace

uint64_t DecodingWork(const Picture& picture) {
    const uint64_t sampleBytes = std::max<uint64_t>(1, (uint64_t{picture.bitDepth} + 7) / 8);
    return uint64_t{picture.width} * picture.height * DecodedSamples(picture) * sampleBytes *
           std::max<uint32_t>(picture.scans, 1);
}

std::optional<Picture> Sift(const uint8_t* data, size_t length) {
    if (data == nullptr)
        return std::nullopt;
    if (length >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), data))
        return SiftPng(data, length);
    if (length >= 2 && data[0] == 0xFF && data[1] == kSoi)
        return SiftJpeg(data, length);
    return std::nullopt;
}

} // namespace KRT_PictureSieve
