/*
 * Compares the engine's own PNG and JPEG decoding with FreeImage's loader, and checks what happens
 * to pictures that are refused or damaged. Test files are made in memory by a Python script,
 * FreeImage, libjpeg and the package writer. For the comparison each goes through
 * ReadPictureHeader, AdmitsDeclaredPicture and DecodePicture, and the result is set against the
 * bitmap FreeImage loads from the same bytes. Refusals are instead observed through
 * KRTObjectLoader, with its substitute picture and logged error, and damage through DecodeImage.
 */
#include "import/KRT_PictureDecoders.h"

#include "CacheMarker.h"
#include "FreeImageBytes.h"
#include "PythonOracle.h"
#include "RecordPayload.h"
#include "WriterRecord.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"
#include "import/KRT_ImageDecoding.h"
#include "scene/KRT_Image.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace KRT_PictureDecoders_test {

namespace {

using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The name is more than a label for failures: two tests look up PNG files by the exact text the
// script prints, so a renamed picture is no longer found there.
struct Picture {
    std::string name;
    Bytes file;
};

// PNG files written by Python from the format (struct, zlib), one per line as "name hex":
// every colour type at every depth, interlaced or not, with a transparent colour that the
// picture uses, with a gamma far from the screen's (and significant bits below 16), from
// pseudo-random samples.
std::vector<Picture> Pngs() {
    // The fixed seed gives the same files on every run, and adding or reordering pictures changes
    // the samples of those after them. A width of 13 leaves rows below 8 bits ending in a partly
    // filled byte: at depth 1 the last 5 samples are shifted up by 3 bits. Each row starts with
    // filter byte 0, in interlaced files within each of the seven passes too. Transparency takes
    // the first pixel's colour, or for palettes an alpha for just over half the entries. The
    // damage test relies on the first picture printed being plain, and on gAMA directly following
    // IHDR.
    const std::string script = R"(
import random, struct, zlib
random.seed(7)
W, H = 13, 7
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
def pack(pixels, depth):
    samples = [s for p in pixels for s in p]
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, value, count = bytearray(), 0, 0
    for s in samples:
        value, count = (value << depth) | s, count + depth
        if count == 8:
            out.append(value); value = count = 0
    if count:
        out.append(value << (8 - count))
    return bytes(out)
def png(ctype, depth, interlace=0, trns=False, gama=None, sbit=None):
    entries = 1 << min(depth, 8)
    top = entries if ctype == 3 else 1 << depth
    px = [[[random.randrange(top) for _ in range(SAMPLES[ctype])] for x in range(W)] for y in range(H)]
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, ctype, 0, 0, interlace))
    if gama:
        out += chunk(b'gAMA', struct.pack('>I', gama))
    if sbit:
        out += chunk(b'sBIT', bytes([sbit] * (3 if ctype & 2 else 1)))
    if ctype == 3:
        out += chunk(b'PLTE', bytes(random.randrange(256) for _ in range(3 * entries)))
    if trns:
        first = px[0][0]
        body = bytes(random.randrange(256) for _ in range(entries // 2 + 1)) if ctype == 3 else \
            b''.join(struct.pack('>H', s) for s in first)
        out += chunk(b'tRNS', body)
    if interlace:
        data = b''.join(b'\0' + pack([px[y][x] for x in range(x0, W, dx)], depth)
                        for x0, y0, dx, dy in ADAM7 if x0 < W for y in range(y0, H, dy))
    else:
        data = b''.join(b'\0' + pack(row, depth) for row in px)
    return out + chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
for ctype, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
    for depth in depths:
        name = 'type %d depth %d' % (ctype, depth)
        print(name, png(ctype, depth).hex())
        print(name + ' interlaced', png(ctype, depth, interlace=1).hex())
        if ctype in (0, 2, 3):
            print(name + ' tRNS', png(ctype, depth, trns=True).hex())
        if ctype != 3:
            print(name + ' gamma 0.2', png(ctype, depth, gama=20000).hex())
            print(name + ' gamma 1.0 interlaced', png(ctype, depth, gama=100000, interlace=1).hex())
            print(name + ' gamma 1/2.2', png(ctype, depth, gama=45455).hex())
        if depth == 16:
            print(name + ' gamma 0.2, 12 significant bits', png(ctype, depth, gama=20000, sbit=12).hex())
)";
    std::vector<Picture> pictures;
    std::istringstream lines(quelm::test::RunPython(script));
    for (std::string line; std::getline(lines, line);) {
        // Names contain spaces and the hex digits do not, so the line is split at its last space.
        const size_t space = line.rfind(' ');
        const std::string bytes = quelm::test::FromHex(line.substr(space + 1));
        pictures.push_back({line.substr(0, space), Bytes(bytes.begin(), bytes.end())});
    }
    return pictures;
}

// Pseudo-random 24-bit pixels with some structure, so that transforms and upsampling show.
void FillPattern(FIBITMAP* bitmap) {
    // FreeImage_GetLine counts bytes, so x runs over the single channels, not the pixels. The sum
    // wraps at 256 and the remainder term breaks up the even ramp: x = 10, y = 2 gives 70 + 26 +
    // 620 % 47 = 105.
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        for (unsigned x = 0; x < FreeImage_GetLine(bitmap); ++x)
            row[x] = static_cast<BYTE>(x * 7 + y * 13 + (x * y * 31) % 47);
    }
}

Bytes EncodeWithFreeImage(int width, int height, int flags, bool grey) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    FillPattern(bitmap);
    if (grey) {
        // The conversion returns a new bitmap and leaves the source alone, so the colour one is
        // released before the pointer moves on. Either way one bitmap remains for the final
        // unload.
        FIBITMAP* const greyBitmap = FreeImage_ConvertToGreyscale(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = greyBitmap;
    }
    Bytes bytes = quelm::test::SaveWithFreeImage(FIF_JPEG, bitmap, flags);
    FreeImage_Unload(bitmap);
    return bytes;
}

// What libjpeg's own encoder makes of pattern samples in the given colour spaces.
struct JpegSettings {
    // The tables below fill these fields by position, so inserting or reordering one would
    // silently give those pictures other settings.
    J_COLOR_SPACE input = JCS_RGB;
    int components = 3;
    J_COLOR_SPACE stored = JCS_YCbCr;
    // Whether the Adobe segment is written. It tells a decoder how the stored colours were
    // transformed, so the same CMYK samples are tried with it and without it.
    bool adobe = true;
    bool arithmetic = false;
    bool progressive = false;
    // Restart interval in MCUs, libjpeg's unit; 0 writes no restart markers.
    unsigned restart = 0;
    // Horizontal sampling factor of the first component alone; the others keep what libjpeg chose
    // for the stored colour space.
    int lumaSampling = 2;
};

// Steps follow the order libjpeg needs. The input colour space must be known before
// jpeg_set_defaults, and jpeg_set_colorspace then replaces the stored space along with the
// sampling factors and the Adobe flag. The individual settings therefore come after both calls, or
// they would be overwritten. The scan script for progressive files depends on the components and
// the colour space, so it is made last.
Bytes EncodeWithLibjpeg(int width, int height, const JpegSettings& s) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager must be attached before the compressor is created, since creation itself
    // can report errors. libjpeg's standard handler ends the process on a fatal error, so no
    // return codes are checked here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself and enlarges it as needed. The
    // pointer and size are final only after jpeg_finish_compress, and the buffer is then the
    // caller's to free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = s.components;
    info.in_color_space = s.input;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, s.stored);
    info.write_Adobe_marker = s.adobe ? TRUE : FALSE;
    info.arith_code = s.arithmetic ? TRUE : FALSE;
    info.restart_interval = s.restart;
    info.comp_info[0].h_samp_factor = s.lumaSampling;
    if (s.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * s.components);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own, and
    // the pattern uses the same number as its row.
    while (info.next_scanline < info.image_height) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<JSAMPLE>(x * 5 + info.next_scanline * 11 + (x * info.next_scanline) % 37);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied before the buffer is released; destroying the compressor does not free
    // it.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<Picture> Jpegs() {
    std::vector<Picture> pictures;
    // Five encoder settings, each in colour and in grey, make ten files. Neither 37 x 29 here nor
    // 45 x 23 below is a multiple of the 8 or 16 pixel block size, so the blocks at the right and
    // bottom edges are only partly used.
    const struct {
        const char* name;
        int flags;
    } freeImageFlags[] = {
        {"4:2:0", 0},
        {"4:2:2", JPEG_SUBSAMPLING_422},
        {"4:4:4, low quality", JPEG_SUBSAMPLING_444 | JPEG_QUALITYBAD},
        {"progressive", JPEG_PROGRESSIVE},
        {"optimised", JPEG_OPTIMIZE | JPEG_QUALITYSUPERB},
    };
    for (const auto& f : freeImageFlags)
        for (const bool grey : {false, true})
            pictures.push_back({std::string(grey ? "grey " : "colour ") + f.name,
                                EncodeWithFreeImage(37, 29, f.flags, grey)});
    // Kinds of JPEG set up through libjpeg directly: four components, untransformed RGB,
    // arithmetic coding and restart markers. The values are in the order of the fields of
    // JpegSettings.
    const struct {
        const char* name;
        JpegSettings settings;
    } libjpeg[] = {
        {"CMYK with an Adobe segment", {JCS_CMYK, 4, JCS_CMYK, true}},
        {"CMYK without an Adobe segment", {JCS_CMYK, 4, JCS_CMYK, false}},
        {"YCCK", {JCS_CMYK, 4, JCS_YCCK, true}},
        {"RGB (Adobe transform 0)", {JCS_RGB, 3, JCS_RGB, true}},
        {"arithmetic-coded", {JCS_RGB, 3, JCS_YCbCr, false, true}},
        {"arithmetic-coded progressive", {JCS_RGB, 3, JCS_YCbCr, false, true, true}},
        {"restart every block row, 4:1:1", {JCS_RGB, 3, JCS_YCbCr, false, false, false, 1, 4}},
        {"grey, progressive", {JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, false, true, 0, 1}},
    };
    for (const auto& j : libjpeg)
        pictures.push_back({j.name, EncodeWithLibjpeg(45, 23, j.settings)});
    return pictures;
}

struct BitmapFree {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapFree>;

// The memory stream reads the caller's bytes in place, so the file has to outlive it; it is closed
// before returning. The cast is needed because FreeImage_OpenMemory takes a non-const pointer,
// though the data is only read. A picture that cannot be loaded gives a null bitmap, which the
// comparison reports.
Bitmap LoadWithFreeImage(const Bytes& file) {
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
    Bitmap bitmap(FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0));
    FreeImage_CloseMemory(memory);
    return bitmap;
}

// Equal in everything the engine's later steps read: type, depth, colour type, the palette
// and transparency table, and every row's pixel bytes.
void ExpectSameBitmap(FIBITMAP* ours, FIBITMAP* oracle) {
    // Type, depth and size are asserted before any pixels are compared, because the row loop uses
    // the oracle's height and row length on both bitmaps and would read outside a smaller one. A
    // failed assertion leaves only this helper, so the calling test goes on to its next picture.
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(oracle, nullptr);
    ASSERT_EQ(FreeImage_GetImageType(ours), FreeImage_GetImageType(oracle));
    ASSERT_EQ(FreeImage_GetBPP(ours), FreeImage_GetBPP(oracle));
    ASSERT_EQ(FreeImage_GetWidth(ours), FreeImage_GetWidth(oracle));
    ASSERT_EQ(FreeImage_GetHeight(ours), FreeImage_GetHeight(oracle));
    EXPECT_EQ(FreeImage_GetColorType(ours), FreeImage_GetColorType(oracle));
    EXPECT_EQ(FreeImage_IsTransparent(ours), FreeImage_IsTransparent(oracle));
    // Zero for bitmaps without a palette. The counts must agree before the palettes are compared,
    // since the oracle's count sets how many bytes are read from both.
    const unsigned colours = FreeImage_GetColorsUsed(oracle);
    ASSERT_EQ(FreeImage_GetColorsUsed(ours), colours);
    if (colours) {
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(ours), FreeImage_GetPalette(oracle),
                              colours * sizeof(RGBQUAD)),
                  0);
    }
    const unsigned transparent = FreeImage_GetTransparencyCount(oracle);
    ASSERT_EQ(FreeImage_GetTransparencyCount(ours), transparent);
    if (transparent) {
        EXPECT_EQ(std::memcmp(FreeImage_GetTransparencyTable(ours),
                              FreeImage_GetTransparencyTable(oracle), transparent),
                  0);
    }
    // The length of a row's pixel data, without the padding that aligns rows in memory; padding
    // bytes carry no picture and may differ.
    const unsigned rowBytes = FreeImage_GetLine(oracle);
    // Differing rows are counted, so a wrong picture gives one failure with a number instead of
    // one per row.
    int rowsOff = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(oracle); ++y)
        rowsOff += std::memcmp(FreeImage_GetScanLine(ours, static_cast<int>(y)),
                               FreeImage_GetScanLine(oracle, static_cast<int>(y)), rowBytes) != 0;
    EXPECT_EQ(rowsOff, 0);
}

// The JPEG as the package writer encodes it.
Bytes WriterJpeg(const std::string& description) {
    // The description goes in through standard input, so its quotes need no escaping in the
    // script. The JPEG comes back as hex because the output is read as text, and it is written
    // without a newline so that only hex digits arrive.
    const std::string bytes = quelm::test::FromHex(quelm::test::RunPython(
        "import json, sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.jpeg import jpeg_from_description\n"
        "sys.stdout.write(jpeg_from_description(json.loads(sys.stdin.read())).hex())\n",
        description));
    return Bytes(bytes.begin(), bytes.end());
}

class PictureFront : public testing::Test {
protected:
    // The fixture is built anew for each test, so each one starts with its own cache directory,
    // log and configuration.
    quelm::test::ScopedCacheDir m_cacheDir;
    // The refusal test switches on this log's console output and reads the last error number from
    // it.
    KRTError m_log;
    KRTConfig m_config;
};

} // namespace

// Every picture the front decodes is, bit for bit, the bitmap the picture library's own
// loader makes of the same bytes (the loader is only an oracle here): the steps after
// decoding and the pixels the engine keeps are the same as before the front.
TEST_F(PictureFront, DecodesAsThePictureLibrarysLoader) {
    std::vector<Picture> pictures = Pngs();
    for (Picture& jpeg : Jpegs())
        pictures.push_back(std::move(jpeg));
    pictures.push_back({"package writer's grey", WriterJpeg(R"({"width": 16, "height": 16, "levels": [[0], [255], [100]]})")});
    // Both four-component files hold the same levels and differ in the Adobe value alone, 0 for
    // CMYK and 2 for YCCK, so the pair shows whether the colour transform is taken from that
    // segment.
    pictures.push_back({"package writer's CMYK", WriterJpeg(R"({"width": 24, "height": 16, "components": 4, "adobe": 0,
        "jfif": false, "levels": [[10, 200, 30, 250], [200, 100, 50, 128]]})")});
    pictures.push_back({"package writer's YCCK", WriterJpeg(R"({"width": 24, "height": 16, "components": 4, "adobe": 2,
        "jfif": false, "levels": [[10, 200, 30, 250], [200, 100, 50, 128]]})")});
    // Guards against a script that printed little or nothing, which would leave the loop with
    // hardly anything to compare. The script makes 78 files, the two encoders 18 and the package
    // writer 3, so 99 are expected; without the PNG files only 21 would remain.
    ASSERT_GT(pictures.size(), 80u);
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        // Decoding takes the header and no bytes, so whatever DecodePicture needs of the file has
        // to reach it through this object. The header must therefore exist and be admitted before
        // it is dereferenced and decoded.
        const auto header = KRT_ImageDecoding::ReadPictureHeader(picture.file.data(),
                                                                 static_cast<uint32_t>(picture.file.size()));
        ASSERT_TRUE(header);
        ASSERT_TRUE(KRT_ImageDecoding::AdmitsDeclaredPicture(*header));
        const KRT_ImageDecoding::Bitmap ours = KRT_ImageDecoding::DecodePicture(*header);
        const Bitmap oracle = LoadWithFreeImage(picture.file);
        ExpectSameBitmap(ours.get(), oracle.get());
    }
}

// What a picture declares is read before anything is decoded, for whatever account charges
// it: its size, samples, depth, scans and whether it is progressive or interlaced.
TEST_F(PictureFront, TheHeaderIsReadBeforeDecoding) {
    const Bytes progressive = EncodeWithLibjpeg(45, 23, {JCS_RGB, 3, JCS_YCbCr, false, false, true});
    const Bytes cmyk = EncodeWithLibjpeg(45, 23, {JCS_CMYK, 4, JCS_CMYK, true});
    std::vector<Picture> pngs = Pngs();
    // Returns a copy of the file with that name, or an empty one when the script printed no such
    // name.
    const auto find = [&pngs](const std::string& name) {
        for (const Picture& p : pngs)
            if (p.name == name)
                return p.file;
        return Bytes();
    };
    // One set of fields serves both formats. For PNG the scan count is 0 and the progressive flag
    // means interlaced; a palette picture has one component, its index, and the depth is that of
    // the index. The 10 scans of the progressive JPEG are those of libjpeg's standard script for
    // YCbCr.
    const struct {
        const char* name;
        Bytes file;
        KRT_PictureSieve::Format format;
        uint32_t width, height, components, bitDepth, scans;
        bool progressive;
    } cases[] = {
        {"progressive JPEG", progressive, KRT_PictureSieve::Format::Jpeg, 45, 23, 3, 8, 10, true},
        {"CMYK JPEG", cmyk, KRT_PictureSieve::Format::Jpeg, 45, 23, 4, 8, 1, false},
        {"12-bit JPEG of 7 components", WriterJpeg(R"({"width": 40, "height": 8, "components": 7, "precision": 12})"),
         KRT_PictureSieve::Format::Jpeg, 40, 8, 7, 12, 1, false},
        {"interlaced 16-bit RGBA PNG", find("type 6 depth 16 interlaced"), KRT_PictureSieve::Format::Png,
         13, 7, 4, 16, 0, true},
        {"2-bit palette PNG", find("type 3 depth 2"), KRT_PictureSieve::Format::Png, 13, 7, 1, 2, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = KRT_ImageDecoding::ReadPictureHeader(c.file.data(), static_cast<uint32_t>(c.file.size()));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, c.format);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->components, c.components);
        EXPECT_EQ(header->bitDepth, c.bitDepth);
        EXPECT_EQ(header->scans, c.scans);
        EXPECT_EQ(header->progressive, c.progressive);
    }
}

// Frames the player has no pixel format for never reach a decoder that would write past its
// rows: refused by their header (606), the record still loads with the black picture.
// (Played by the host from a package and loaded by the page: picture_bounds_test.)
TEST_F(PictureFront, FramesThePlayerCannotShowAreRefused) {
    // Thirteen records in two groups: seven with component counts other than 1, 3 and 4 at
    // otherwise default settings, and six that vary precision, frame type or progressive coding.
    std::vector<std::string> descriptions;
    for (const int components : {2, 5, 6, 7, 8, 9, 10})
        descriptions.push_back(R"({"kind": "IMAGE", "id": 1, "jpeg": {"width": 64, "height": 64, "components": )" +
                               std::to_string(components) + "}}");
    for (const char* more : {R"("components": 3, "precision": 12)", R"("precision": 16)",
                             R"("frame": 195)", R"("frame": 197)", R"("frame": 203)",
                             R"("components": 5, "progressive": true)"})
        descriptions.push_back(R"({"kind": "IMAGE", "id": 1, "jpeg": {"width": 64, "height": 64, )" +
                               std::string(more) + "}}");
    // Payloads are matched to descriptions by position, so the counts must agree, or the trace
    // would name the wrong record.
    const auto payloads = quelm::test::WriterPayloads(descriptions);
    ASSERT_EQ(payloads.size(), descriptions.size());
    // The message is looked for in captured standard output, so the log has to write to the
    // console.
    m_log.SetConsoleOutput(true);
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(descriptions[i]);
        KRTObjectLoader loader;
        quelm::test::PayloadReader reader(payloads[i]);
        CaptureStdout();
        const auto image = loader.LoadImage(reader.get());
        // The capture is ended before the first assertion. An assertion that returned from the
        // test earlier would leave standard output captured, and GoogleTest allows only one such
        // capture at a time.
        const std::string out = GetCapturedStdout();
        ASSERT_NE(image, nullptr);
        // The records declare 64 x 64, so a size of 8 x 8 shows that the substitute picture was
        // put in place and nothing of the refused one was kept.
        EXPECT_EQ(image->GetWidth(), 8);
        EXPECT_EQ(image->GetHeight(), 8);
        EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
        EXPECT_EQ(m_log.GetLastErrorID(), 606u);
        EXPECT_NE(out.find("Out of video memory"), std::string::npos) << out;
    }
}

// Damage the decoder finds is the black picture, never a crash nor a half-read picture kept:
// a chunk whose CRC is wrong (the data's or an ancillary one), data cut short, a JPEG whose
// arithmetic-coded frame holds Huffman data.
TEST_F(PictureFront, DamagedPicturesAreNotKept) {
    const std::vector<Picture> pngs = Pngs();
    Bytes badData = pngs.front().file;
    // The last 12 bytes are the IEND chunk, so the thirteenth from the end is the final byte of
    // the CRC before it. Only the checksum is changed; the compressed data stays intact, and the
    // picture is rejected for the CRC alone.
    badData[badData.size() - 13] ^= 0x01; // IDAT's CRC, before IEND's 12 bytes
    Bytes withGamma;
    for (const Picture& p : pngs)
        if (p.name == "type 2 depth 8 gamma 0.2")
            withGamma = p.file;
    // Indexing the empty vector left by a name that was not found would be undefined, so the test
    // stops here first.
    ASSERT_FALSE(withGamma.empty());
    // The signature takes 8 bytes and IHDR 25, so gAMA starts at 33. Its length and type take 8
    // more and its value 4, which makes byte 45 the first of its CRC.
    withGamma[33 + 8 + 4] ^= 0x01; // gAMA's CRC, after the signature, IHDR and its body
    // The cut below takes 20 bytes off the end: the 12 of IEND, the 4 of the data's CRC and the
    // last 4 of the compressed data itself.
    const Bytes png = pngs.front().file;
    const Bytes jpeg = EncodeWithLibjpeg(45, 23, {});
    const struct {
        const char* name;
        Bytes file;
        // The width a picture decoded as far as it goes has; 0: not decoded.
        unsigned width;
    } cases[] = {
        {"PNG data whose CRC is wrong", badData, 0},
        {"PNG gamma whose CRC is wrong", withGamma, 0},
        {"PNG cut inside its data", Bytes(png.begin(), png.end() - 20), 0},
        // Both decoded as far as they go, as by every decoder: the rest is grey.
        {"JPEG of an arithmetic frame with Huffman data", WriterJpeg(R"({"width": 16, "height": 16, "frame": 201})"), 16},
        {"JPEG cut after its header", Bytes(jpeg.begin(), jpeg.begin() + 700), 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DecodeImage runs the whole way from raw bytes to bitmap, so a failure at any stage shows
        // up here as a null result.
        const KRT_ImageDecoding::Bitmap bitmap =
            KRT_ImageDecoding::DecodeImage(c.file.data(), static_cast<uint32_t>(c.file.size()));
        // A null bitmap counts as width 0, so one comparison covers both outcomes: no picture at
        // all, or one with its declared width.
        EXPECT_EQ(bitmap ? FreeImage_GetWidth(bitmap.get()) : 0u, c.width);
    }
}

} // namespace KRT_PictureDecoders_test
