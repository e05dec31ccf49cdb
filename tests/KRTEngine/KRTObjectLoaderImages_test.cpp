#include "import/KRTObjectLoader.h"

#include "CacheMarker.h"
#include "FreeImageBytes.h"
#include "PythonOracle.h"
#include "RecordPayload.h"
#include "RecordReaderFixture.h"
#include "TempDir.h"
#include "WriterRecord.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "import/KRT_ImageDecoding.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_TextureF.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace KRTObjectLoaderImages_test {

namespace {

using quelm::test::CacheMarker;
using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;

// PNG colour types.
constexpr int kGrey = 0;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
constexpr int kRgba = 6;

// A PNG file written by Python from 8-bit samples, rows top first. Pixels that do not fill
// width x height are compressed as they are (a picture whose data is short).
Bytes Png(uint32_t width, uint32_t height, int colourType, const Bytes& samples,
          const Bytes& palette = {}, const Bytes& transparency = {}) {
    const std::string script = R"(
import struct, sys, zlib
w, h, ctype, data, plte, trns = sys.stdin.read().split(' ')
w, h, ctype = int(w), int(h), int(ctype)
data, plte, trns = bytes.fromhex(data), bytes.fromhex(plte[1:]), bytes.fromhex(trns[1:])
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
row = w * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
if len(data) == row * h:
    data = b''.join(b'\0' + data[y * row:(y + 1) * row] for y in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, ctype, 0, 0, 0))
if plte:
    png += chunk(b'PLTE', plte)
if trns:
    png += chunk(b'tRNS', trns)
png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
sys.stdout.write(png.hex())
)";
    const auto hex = [](const Bytes& b) { return quelm::test::ToHex(b.data(), b.size()); };
    const std::string input = std::to_string(width) + " " + std::to_string(height) + " " +
                              std::to_string(colourType) + " " + hex(samples) + " x" +
                              hex(palette) + " x" + hex(transparency);
    const std::string png = quelm::test::FromHex(quelm::test::RunPython(script, input));
    return Bytes(png.begin(), png.end());
}

Bytes Uniform(uint32_t width, uint32_t height, const Bytes& pixel) {
    Bytes samples;
    samples.reserve(size_t{width} * height * pixel.size());
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return samples;
}

// A picture encoded by FreeImage itself: a 24-bit picture of one colour.
Bytes EncodeWithFreeImage(FREE_IMAGE_FORMAT format, int width, int height, RGBQUAD colour,
                          int flags = 0) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    FreeImage_FillBackground(bitmap, &colour);
    Bytes bytes = quelm::test::SaveWithFreeImage(format, bitmap, flags);
    FreeImage_Unload(bitmap);
    return bytes;
}

RecordPayload ImageRecord(int32_t width, int32_t height, int32_t authoredWidth,
                          int32_t authoredHeight, int32_t encoded, int32_t format,
                          const Bytes& data) {
    RecordPayload p;
    p.I32(width).I32(height).I32(authoredWidth).I32(authoredHeight).I32(encoded).I32(format);
    p.Bool(true).U32(static_cast<uint32_t>(data.size())).Bytes(data);
    return p;
}

std::shared_ptr<KRT_Image> ReadImage(const Bytes& bytes) {
    KRTObjectLoader loader;
    PayloadReader reader(bytes);
    const auto image = loader.LoadImage(reader.get());
    EXPECT_LE(reader->GetTotalRead(), bytes.size());
    return image;
}

std::shared_ptr<KRT_Image> ReadEncoded(const Bytes& file, int32_t format = 3,
                                       int32_t authoredWidth = 100, int32_t authoredHeight = 50) {
    return ReadImage(ImageRecord(7, 7, authoredWidth, authoredHeight, 1, format, file).bytes());
}

Bytes Pixels(const KRT_Image& image, size_t bytesPerPixel) {
    const size_t size = size_t{image.GetWidth()} * image.GetHeight() * bytesPerPixel;
    EXPECT_GE(image.GetPixelDataSize(), size);
    if (image.GetPixelData() == nullptr || image.GetPixelDataSize() < size)
        return {};
    return Bytes(image.GetPixelData(), image.GetPixelData() + size);
}

void ExpectFallback(const std::shared_ptr<KRT_Image>& image) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetHeight(), 8);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(Pixels(*image, 3), Bytes(192, 0));
}

class ImageRecords : public testing::Test {
protected:
    quelm::test::ScopedCacheDir m_cacheDir;
    KRTError m_log;
    KRTConfig m_config;
};

// Raw pixels are kept exactly as stored, whatever the format code, as long as they cover the
// picture: tightly packed rows, or 4 x 4 blocks for the compressed formats.
TEST_F(ImageRecords, RawPixelsAreKeptAsStored) {
    const struct {
        const char* name;
        int32_t width, height, format;
        size_t bytes;
    } cases[] = {
        {"RGB", 2, 2, 3, 12},
        {"RGB rows of 15 bytes", 5, 2, 3, 30},
        {"RGBA with bytes to spare", 1, 1, 2, 7},
        {"alpha", 3, 3, 1, 9},
        {"luminance", 1, 4, 4, 4},
        {"5-6-5", 3, 1, 5, 6},
        {"4-4-4-4", 1, 1, 6, 2},
        {"5-5-5-1", 2, 1, 7, 4},
        {"DXT1 5 x 5: four blocks", 5, 5, 20, 32},
        {"DXT1 with alpha", 4, 4, 21, 8},
        {"DXT3", 8, 4, 22, 32},
        {"DXT5 1 x 1: one block", 1, 1, 23, 16},
        {"unknown format", 4, 4, 99, 5},
        {"no picture", 0, 0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.bytes);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 1);
        const auto image =
            ReadImage(ImageRecord(c.width, c.height, 640, 360, 0, c.format, data).bytes());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetObjectToken(), IMAGE);
        EXPECT_FALSE(image->IsVideo());
        EXPECT_EQ(image->GetEncoded(), 0);
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        EXPECT_EQ(image->GetContentWidth(), 640);
        EXPECT_EQ(image->GetContentHeight(), 360);
        ASSERT_GE(image->GetPixelDataSize(), data.size());
        if (!data.empty()) {
            EXPECT_EQ(Bytes(image->GetPixelData(), image->GetPixelData() + data.size()), data);
        }
    }
}

// Pixel data that does not cover its picture fails the record with a log line and leaves
// the cache alone; only data longer than the rest of the payload empties the cache.
TEST_F(ImageRecords, RawRecordsThatLie) {
    const struct {
        const char* name;
        Bytes record;
        bool purges;
    } cases[] = {
        {"RGB one byte short", ImageRecord(5, 2, 5, 2, 0, 3, Bytes(29)).bytes(), false},
        {"RGBA a row short", ImageRecord(4, 4, 4, 4, 0, 2, Bytes(48)).bytes(), false},
        {"sides above 16 bits are kept in 16 bits", ImageRecord(65536 + 4, 4, 4, 4, 0, 1, Bytes(15)).bytes(), false},
        {"DXT1 5 x 5 sized as 1 block", ImageRecord(5, 5, 5, 5, 0, 20, Bytes(8)).bytes(), false},
        {"DXT5 block short", ImageRecord(4, 4, 4, 4, 0, 23, Bytes(15)).bytes(), false},
        {"fields cut short", ImageRecord(1, 1, 1, 1, 0, 3, Bytes(3)).Cut(20), false},
        {"data length past the payload", [] {
             RecordPayload p = ImageRecord(1, 1, 1, 1, 0, 3, Bytes(3));
             Bytes b = p.bytes();
             b[25] = 4; // the length field: 4 bytes claimed, 3 present
             return b;
         }(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CacheMarker cache;
        ASSERT_TRUE(cache.Usable());
        m_log.GetLastErrorID();
        EXPECT_EQ(ReadImage(c.record), nullptr);
        EXPECT_EQ(m_log.GetLastErrorID(), 102u);
        EXPECT_EQ(cache.MarkerKept(), !c.purges);
    }
}

// Raw pixels pass the same bounds as decoded ones, before their bytes are copied: a record
// past the pixels decoded at most is the black picture (606), its data passed over, and the
// next record is read where it starts. (Played from a package: picture_bounds_test.)
TEST_F(ImageRecords, RawRecordsPastTheBoundsAreRefusedBeforeTheirBytesAreCopied) {
    // 8193 x 8192 in DXT1 blocks: one block row past 8192 x 8192 pixels, 32 MiB.
    const Bytes blocks(size_t{2049} * 2048 * 8, 0x5A);
    const uint64_t liveBefore = KRT_Image::GetLivePixelBytes();
    const Bytes record = ImageRecord(8193, 8192, 8193, 8192, 0, 20, blocks).bytes();
    KRTObjectLoader loader;
    PayloadReader reader(record);
    m_log.SetConsoleOutput(true);
    CaptureStdout();
    const auto image = loader.LoadImage(reader.get());
    const std::string out = GetCapturedStdout();
    ExpectFallback(image);
    EXPECT_EQ(m_log.GetLastErrorID(), 606u);
    EXPECT_NE(out.find("raw picture of 8193 x 8192"), std::string::npos) << out;
    EXPECT_EQ(reader->GetTotalRead(), record.size());
    EXPECT_EQ(KRT_Image::GetLivePixelBytes(), liveBefore + 192);
}

// A raw record is charged before its bytes are copied: the bytes kept and the driver's copy,
// with the mipmaps the upload asks for, none for a compressed picture (the device asks for
// none); past the account, its data is passed over and the next record read where it starts.
TEST_F(ImageRecords, RawRecordsAreChargedAsTheDriverKeepsThemBeforeTheirBytesAreCopied) {
    const uint64_t driver = 64 * 64 * 4;
    const struct {
        const char* name;
        int format;
        Bytes data;
        uint64_t charged;
    } cases[] = {
        {"RGB, with mipmaps", KRT_Image::PIXEL_RGB8, Bytes(64 * 64 * 3, 5), 64 * 64 * 3 + driver + driver / 3},
        {"DXT1, without", KRT_Image::PIXEL_DXT1, Bytes(16 * 16 * 8, 5), 16 * 16 * 8 + driver},
        {"DXT5, without", KRT_Image::PIXEL_DXT5, Bytes(16 * 16 * 16, 5), 16 * 16 * 16 + driver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ReadImage(ImageRecord(64, 64, 64, 64, 0, c.format, c.data).bytes());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        EXPECT_EQ(image->PixelCharge().Amount(), c.charged);

        m_config.SetMaxPictureBytes(KRT_SceneBudget::EngineUsed(KRT_BudgetItem::PICTURE_BYTES) +
                                    c.charged - 1);
        const Bytes record = ImageRecord(64, 64, 64, 64, 0, c.format, c.data).bytes();
        KRTObjectLoader loader;
        PayloadReader reader(record);
        ExpectFallback(loader.LoadImage(reader.get()));
        EXPECT_EQ(m_log.GetLastErrorID(), 606u);
        EXPECT_EQ(reader->GetTotalRead(), record.size());
        m_config.SetMaxPictureBytes(KRTConfig::kDefaultMaxPictureBytes);
    }
}

// A raw record larger than the kept side is fitted to it as a decoded picture is, its pixels
// charged as kept: rescaled, in the format of its channels (8-bit RGB for colour without
// alpha, RGBA with it, one channel stays one). Each case is a uniform picture of 64 x 32, its
// pixels or blocks repeated, on a device of 16: 16 x 8 of the same colour.
TEST_F(ImageRecords, RawPicturesPastTheKeptSideAreFittedToIt) {
    const struct {
        const char* name;
        int format;
        Bytes unit; // one pixel, or one 4 x 4 block
        int keptFormat;
        Bytes colour;
    } cases[] = {
        {"RGB", KRT_Image::PIXEL_RGB8, {10, 20, 30}, KRT_Image::PIXEL_RGB8, {10, 20, 30}},
        {"RGBA", KRT_Image::PIXEL_RGBA8, {10, 20, 30, 40}, KRT_Image::PIXEL_RGBA8, {10, 20, 30, 40}},
        {"alpha", KRT_Image::PIXEL_ALPHA8, {77}, KRT_Image::PIXEL_ALPHA8, {77}},
        {"luminance", KRT_Image::PIXEL_LUMINANCE8, {99}, KRT_Image::PIXEL_LUMINANCE8, {99}},
        {"5-6-5 red", KRT_Image::PIXEL_RGB565, {0x00, 0xF8}, KRT_Image::PIXEL_RGB8, {255, 0, 0}},
        {"4-4-4-4", KRT_Image::PIXEL_RGBA4444, {0x21, 0x84}, KRT_Image::PIXEL_RGBA8, {0x88, 0x44, 0x22, 0x11}},
        {"5-5-5-1 magenta, its alpha bit dropped", KRT_Image::PIXEL_RGBA5551, {0x3E, 0xF8},
         KRT_Image::PIXEL_RGB8, {255, 0, 255}},
        {"DXT1 red", KRT_Image::PIXEL_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, KRT_Image::PIXEL_RGB8, {255, 0, 0}},
        {"DXT1 with alpha, the transparent black of a three-colour block", KRT_Image::PIXEL_DXT1_ALPHA,
         {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF}, KRT_Image::PIXEL_RGBA8, {0, 0, 0, 0}},
        {"DXT3 green, alpha 8 of 15", KRT_Image::PIXEL_DXT3,
         {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xE0, 0x07, 0, 0, 0, 0, 0, 0},
         KRT_Image::PIXEL_RGBA8, {0, 255, 0, 0x88}},
        {"DXT5 blue, alpha between 128 and 0 at the first seventh", KRT_Image::PIXEL_DXT5,
         {0x80, 0x00, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x1F, 0x00, 0, 0, 0, 0, 0, 0},
         KRT_Image::PIXEL_RGBA8, {0, 0, 255, 109}},
    };
    m_config.m_pDeviceCapData->m_iTextureSize = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool blocks = c.format >= KRT_Image::PIXEL_DXT1;
        const size_t units = blocks ? 16 * 8 : 64 * 32;
        Bytes data;
        for (size_t i = 0; i < units; ++i)
            data.insert(data.end(), c.unit.begin(), c.unit.end());
        const auto image = ReadImage(ImageRecord(64, 32, 64, 32, 0, c.format, data).bytes());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), 16);
        EXPECT_EQ(image->GetHeight(), 8);
        EXPECT_EQ(image->GetContentWidth(), 64);
        EXPECT_EQ(image->GetPixelFormat(), c.keptFormat);
        const Bytes pixels = Pixels(*image, c.colour.size());
        ASSERT_EQ(pixels.size(), 16 * 8 * c.colour.size());
        int off = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            off += std::abs(pixels[i] - c.colour[i % c.colour.size()]) > 1;
        EXPECT_EQ(off, 0) << "a uniform picture stays uniform";
        const uint32_t driver = c.colour.size() == 1 ? 1 : 4;
        EXPECT_EQ(image->PixelCharge().Amount(),
                  KRT_SceneBudget::PictureBytes(16, 8, pixels.size(), driver));
    }
}

TEST_F(ImageRecords, VideoImage) {
    KRTObjectLoader loader;
    RecordPayload p;
    p.I32(2);
    PayloadReader reader(p);
    const auto image = loader.LoadVdoImage(reader.get());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsVideo());
    EXPECT_EQ(image->GetObjectToken(), VDOIMAGE);
    EXPECT_EQ(image->GetVideoSourceNumber(), 2);
    EXPECT_EQ(image->GetPixelData(), nullptr);

    PayloadReader shortReader(p.Cut(3));
    EXPECT_EQ(loader.LoadVdoImage(shortReader.get()), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 102u);
}

// A 24-bit picture: flipped so that its top row comes first, R, G, B bytes, rows packed
// tightly (15 bytes here; the device unpacks with an alignment of 1); the authored size
// is the record's.
TEST_F(ImageRecords, EncodedRgbPicture) {
    const Bytes samples = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, // top row
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, // bottom row
    };
    const auto image = ReadEncoded(Png(5, 2, kRgb, samples), 3, 320, 240);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetHeight(), 2);
    EXPECT_EQ(image->GetContentWidth(), 320);
    EXPECT_EQ(image->GetContentHeight(), 240);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(image->GetEncoded(), 1);
    EXPECT_EQ(Pixels(*image, 3), samples);
}

// Every width, whatever part of a row is copied a few pixels at a time: each pixel's red,
// green and blue where Python's encoder put them, rows top first.
TEST_F(ImageRecords, EncodedRgbRowsOfEveryWidth) {
    for (const uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 31u, 64u,
                                 67u, 301u}) {
        SCOPED_TRACE(width);
        constexpr uint32_t kHeight = 3;
        Bytes samples;
        for (uint32_t i = 0; i < width * kHeight * 3; ++i)
            samples.push_back(static_cast<uint8_t>(i * 7 + i / 3 + 11));
        const auto image = ReadEncoded(Png(width, kHeight, kRgb, samples), 3, 320, 240);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), width);
        ASSERT_EQ(image->GetHeight(), kHeight);
        EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
        EXPECT_EQ(Pixels(*image, 3), samples);
    }
}

TEST_F(ImageRecords, GreyscalePictureBecomesRgb) {
    const auto image = ReadEncoded(Png(3, 1, kGrey, {0, 128, 255}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(Pixels(*image, 3), (Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255}));
}

// A palette picture with a transparent index becomes RGBA; without one, RGB.
TEST_F(ImageRecords, PalettePictures) {
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    const Bytes indices = {0, 1, 2, 3};
    const auto opaque = ReadEncoded(Png(2, 2, kPalette, indices, palette), 2);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(Pixels(*opaque, 3), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}));

    const auto transparent = ReadEncoded(Png(2, 2, kPalette, indices, palette, {0}), 2);
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(transparent->GetPixelFormat(), KRT_Image::PIXEL_RGBA8);
    EXPECT_EQ(Pixels(*transparent, 4),
              (Bytes{255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255}));
}

// A 32-bit picture in a record that declares an alpha or luminance format gives one byte a
// pixel, its alpha; one that declares anything else gives RGBA bytes and format 2.
TEST_F(ImageRecords, ThirtyTwoBitPictures) {
    const Bytes samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}; // 3 x 1
    const Bytes file = Png(3, 1, kRgba, samples);
    const struct {
        int32_t declared;
        int32_t format;
        Bytes pixels;
    } cases[] = {
        {1, 1, {40, 80, 120}},
        {4, 4, {40, 80, 120}},
        {2, 2, samples},
        {3, 2, samples},
        {20, 2, samples},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        const auto image = ReadEncoded(file, c.declared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        EXPECT_EQ(Pixels(*image, c.pixels.size() / 3), c.pixels);
    }
}

// Pictures larger than the device's largest texture side are scaled down: the longer side
// becomes that size and the shorter keeps its share (never below 1).
TEST_F(ImageRecords, ScaledToTheDeviceLimit) {
    const Bytes colour = {200, 100, 50};
    const struct {
        int maximum;
        uint32_t width, height;
        uint16_t expectedWidth, expectedHeight;
    } cases[] = {
        {1024, 2048, 512, 1024, 256},
        {1024, 300, 600, 300, 600},
        {1024, 1024, 1024, 1024, 1024},
        {256, 300, 600, 128, 256},
        {16, 3000, 2, 16, 1},
        {1, 5, 3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " within " << c.maximum);
        m_config.m_pDeviceCapData->m_iTextureSize = c.maximum;
        const auto image = ReadEncoded(Png(c.width, c.height, kRgb, Uniform(c.width, c.height, colour)));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
        EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
        const Bytes pixels = Pixels(*image, 3);
        ASSERT_EQ(pixels.size(), size_t{c.expectedWidth} * c.expectedHeight * 3);
        int off = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            off += std::abs(pixels[i] - colour[i % 3]) > 1;
        EXPECT_EQ(off, 0) << "a uniform picture stays uniform";
    }
}

TEST_F(ImageRecords, JpegPicture) {
    const Bytes file = EncodeWithFreeImage(FIF_JPEG, 16, 8, {40, 160, 220, 0}, JPEG_QUALITYSUPERB);
    const auto image = ReadEncoded(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 16);
    EXPECT_EQ(image->GetHeight(), 8);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    const Bytes pixels = Pixels(*image, 3);
    ASSERT_EQ(pixels.size(), 16u * 8u * 3u);
    // RGBQUAD is blue, green, red: the picture is R 220, G 160, B 40.
    EXPECT_NEAR(pixels[0], 220, 3);
    EXPECT_NEAR(pixels[1], 160, 3);
    EXPECT_NEAR(pixels[2], 40, 3);
}

// Only PNG and JPEG reach the decoder; anything else, anything that does not decode and
// anything larger than the decode limits becomes the black 8 x 8 picture, and the record
// still loads.
TEST_F(ImageRecords, PicturesThatCannotBeUsedBecomeTheBlackPicture) {
    const Bytes png = Png(4, 4, kRgb, Uniform(4, 4, {1, 2, 3}));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"BMP", EncodeWithFreeImage(FIF_BMP, 4, 4, {1, 2, 3, 0})},
        {"TARGA", EncodeWithFreeImage(FIF_TARGA, 4, 4, {1, 2, 3, 0})},
        {"garbage", Bytes(100, 0xAB)},
        {"nothing", Bytes()},
        {"PNG cut short", Bytes(png.begin(), png.begin() + 40)},
        {"PNG of 100000 x 100000", Png(100000, 100000, kRgb, Bytes(64, 0))},
        {"PNG wider than 16 bits", Png(70000, 1, kRgb, Bytes(64, 0))},
        {"PNG above the pixel limit", Png(16384, 8193, kGrey, Bytes(64, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ReadEncoded(c.file, 3, 640, 480);
        ExpectFallback(image);
        EXPECT_EQ(image->GetContentWidth(), 640);
        EXPECT_EQ(image->GetContentHeight(), 480);
    }
}

// A small package may hold pictures that decode to hundreds of megabytes each: the pixels
// every picture holds keep to the settings' bound, and a picture past it (decoded or raw)
// is the black one until others have gone.
TEST_F(ImageRecords, PicturesPastThePixelBoundBecomeTheBlackPicture) {
    // A picture of 64 x 64 RGB holds its bytes and the driver's copy with its mipmaps.
    const uint64_t each = KRT_SceneBudget::PictureBytes(64, 64, 64 * 64 * 3, 4);
    m_config.SetMaxPictureBytes(KRT_SceneBudget::EngineUsed(KRT_BudgetItem::PICTURE_BYTES) +
                                3 * each + each / 2);
    const Bytes png = Png(64, 64, kRgb, Uniform(64, 64, {9, 8, 7}));
    std::vector<std::shared_ptr<KRT_Image>> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(ReadEncoded(png));
        ASSERT_NE(kept.back(), nullptr);
        EXPECT_EQ(kept.back()->GetWidth(), 64) << i;
    }
    ExpectFallback(ReadEncoded(png));
    ExpectFallback(ReadImage(ImageRecord(64, 64, 64, 64, 0, 3, Bytes(64 * 64 * 3, 5)).bytes()));

    kept.pop_back();
    const auto again = ReadEncoded(png);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetWidth(), 64) << "room again once a picture went";
}

// A 16 x 8 picture, its left half black and its right half white, as the package writer
// encodes it: a grey JPEG of two flat blocks or a grey PNG of two cells.
std::string HalvesJpeg(const std::string& more) {
    return R"({"kind": "IMAGE", "id": 1, "jpeg": {"width": 16, "height": 8,
               "levels": [[0], [255]])" + more + "}}";
}

std::string HalvesPng(const std::string& more) {
    return R"({"kind": "IMAGE", "id": 1, "png": {"width": 16, "height": 8, "mode": "gray",
               "checker": [[0], [255]], "cell": 8)" + more + "}}";
}

void ExpectHalves(const std::shared_ptr<KRT_Image>& image) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetWidth(), 16);
    ASSERT_EQ(image->GetHeight(), 8);
    ASSERT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    const Bytes pixels = Pixels(*image, 3);
    int off = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        off += std::abs(pixels[i] - ((i / 3) % 16 < 8 ? 0 : 255)) > 1;
    EXPECT_EQ(off, 0);
}

// Metadata is never read, whatever it claims: an Exif segment whose directory claims 65,535
// entries or that ends inside its header, compressed texts and colour profiles. The pixels
// are the ones the writer put in.
TEST_F(ImageRecords, MetadataIsNeverReadAndThePixelsStay) {
    std::vector<std::string> descriptions = {
        HalvesJpeg(""),
        HalvesJpeg(R"(, "exif": {})"),
        HalvesJpeg(R"(, "exif": {"entries": 65535})"),
        HalvesJpeg(R"(, "exif": {"entries": 65535}, "progressive": true)"),
        HalvesPng(""),
        HalvesPng(R"(, "interlace": true, "chunks": [
            {"type": "tEXt", "data": {"utf8": "Title\u0000x"}},
            {"type": "zTXt", "data": {"utf8": "Comment\u0000\u0000"},
             "deflate": {"repeat": "41", "times": 100000}},
            {"type": "iTXt", "data": {"utf8": "XML:com.adobe.xmp\u0000\u0001\u0000\u0000\u0000"},
             "deflate": {"utf8": "<x/>"}},
            {"type": "iCCP", "data": {"utf8": "icc\u0000\u0000"},
             "deflate": {"repeat": "00", "times": 500}},
            {"type": "eXIf", "data": {"hex": "49492a0008000000ffff"}}])"),
        HalvesPng(R"(, "bit_depth": 16, "checker": [[0], [65535]])"),
    };
    // Cut at every byte of its TIFF header and first entry.
    for (int cut = 0; cut <= 14; ++cut)
        descriptions.push_back(HalvesJpeg(R"(, "exif": {"cut": )" + std::to_string(cut) + "}"));
    const auto payloads = quelm::test::WriterPayloads(descriptions);
    ASSERT_EQ(payloads.size(), descriptions.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(descriptions[i]);
        ExpectHalves(ReadImage(payloads[i]));
    }
}

// The size a picture declares and its scans are looked at before it is decoded: a picture
// past them is the black one, logged as refused (606). (Pictures that would take gigabytes
// if decoded: picture_bounds_test, under a memory ceiling.)
TEST_F(ImageRecords, PicturesDeclaringMoreThanTheBoundsAreRefused) {
    const uint32_t scans = KRT_ImageDecoding::kMaxDecodedScans;
    // A progressive picture has a DC scan and an AC scan before the empty ones.
    const std::vector<std::string> jpegs = {
        HalvesJpeg(R"(, "progressive": true, "empty_scans": )" + std::to_string(scans - 2)),
        HalvesJpeg(R"(, "progressive": true, "empty_scans": )" + std::to_string(scans - 1)),
        HalvesJpeg(R"(, "progressive": true, "declared": [8193, 8193])"),
        HalvesJpeg(R"(, "declared": [16384, 4097])"),
    };
    const auto payloads = quelm::test::WriterPayloads(jpegs);
    ASSERT_EQ(payloads.size(), jpegs.size());
    const auto png = [](uint32_t width, uint32_t height) {
        return ImageRecord(7, 7, 7, 7, 1, 3, Png(width, height, kGrey, Bytes(64, 0))).bytes();
    };
    const struct {
        const char* name;
        Bytes payload;
        bool refused;
    } cases[] = {
        {"JPEG of as many scans as decoded", payloads[0], false},
        {"JPEG of one scan more", payloads[1], true},
        {"progressive JPEG declaring 8193 x 8193", payloads[2], true},
        {"JPEG declaring 16384 x 4097", payloads[3], true},
        {"PNG declaring 70000 x 1", png(70000, 1), true},
        {"PNG declaring 8193 x 8193", png(8193, 8193), true},
    };
    m_log.SetConsoleOutput(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        const auto image = ReadImage(c.payload);
        const std::string out = GetCapturedStdout();
        if (c.refused) {
            ExpectFallback(image);
            EXPECT_EQ(m_log.GetLastErrorID(), 606u);
            EXPECT_NE(out.find("Out of video memory"), std::string::npos) << out;
        } else {
            ExpectHalves(image);
            EXPECT_EQ(out.find("Out of video memory"), std::string::npos) << out;
        }
    }
}

class ExternalImages : public ImageRecords {
protected:
    std::wstring Write(const std::string& name, const Bytes& bytes) {
        const std::filesystem::path path = m_files.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.wstring();
    }
    std::shared_ptr<KRT_Image> Load(const std::wstring& path) {
        KRTObjectLoader loader;
        return loader.LoadExternalImage(path);
    }
    quelm::test::TempDir m_files;
};

// Each side grows to the power of two above its highest bit (a power of two doubles), then
// the device limit applies; the authored size is the decoded size.
TEST_F(ExternalImages, SidesGrowToPowersOfTwo) {
    m_config.m_pDeviceCapData->m_iTextureSize = 1024;
    const struct {
        uint32_t width, height;
        uint16_t expectedWidth, expectedHeight;
    } cases[] = {
        {256, 100, 512, 128},
        {1000, 1000, 1024, 1024},
        {1024, 1024, 1024, 1024},
        {1, 3, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const auto image = Load(Write("picture.png", Png(c.width, c.height, kRgb,
                                                         Uniform(c.width, c.height, {9, 8, 7}))));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetObjectToken(), IMAGE);
        EXPECT_EQ(image->GetEncoded(), 0);
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
        EXPECT_EQ(image->GetContentWidth(), c.width);
        EXPECT_EQ(image->GetContentHeight(), c.height);
        EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
        EXPECT_EQ(Pixels(*image, 3).size(), size_t{c.expectedWidth} * c.expectedHeight * 3);
    }
}

// External pictures are not flipped: the bottom row comes first. RGBA pictures give format 2.
TEST_F(ExternalImages, RowsAndFormats) {
    // 1 x 2 RGBA, top row red and opaque, bottom row blue and half transparent; it becomes
    // 2 x 4, each source row two rows.
    const auto image = Load(Write("rows.png", Png(1, 2, kRgba, {255, 0, 0, 255, 0, 0, 255, 128})));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_RGBA8);
    ASSERT_EQ(image->GetWidth(), 2);
    ASSERT_EQ(image->GetHeight(), 4);
    const Bytes pixels = Pixels(*image, 4);
    ASSERT_EQ(pixels.size(), 32u);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{0, 0, 255, 128}));
    EXPECT_EQ(Bytes(pixels.end() - 4, pixels.end()), (Bytes{255, 0, 0, 255}));

    const Bytes palette = {255, 0, 0, 0, 255, 0};
    const auto transparent = Load(Write("palette.png", Png(2, 1, kPalette, {0, 1}, palette, {0})));
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(transparent->GetPixelFormat(), KRT_Image::PIXEL_RGBA8);
    const auto opaque = Load(Write("palette.png", Png(2, 1, kPalette, {0, 1}, palette)));
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
}

// The pixels kept are within the bound of external images, whose newest image the engine
// keeps whatever its size: past it both power-of-two sides are halved until they fit.
TEST_F(ExternalImages, TheStoredPixelsKeepToTheBoundOfExternalImages) {
    m_config.m_pDeviceCapData->m_iTextureSize = 4096;
    m_config.SetMaxExternalImageBytes(1 << 20);
    const struct {
        uint32_t width, height;
        int channels;
        uint16_t expectedWidth, expectedHeight;
    } cases[] = {
        {512, 512, 3, 512, 512},  // 1024 x 1024 x 3 would be 3 MiB
        {300, 200, 4, 512, 256},  // 512 x 256 x 4 fits
        {500, 300, 4, 512, 512},  // 512 x 512 x 4 fits exactly
        {2000, 200, 3, 1024, 128}, // 2048 x 256 x 3 would be 1.5 MiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels);
        const Bytes pixel = c.channels == 3 ? Bytes{9, 8, 7} : Bytes{9, 8, 7, 128};
        const int type = c.channels == 3 ? kRgb : kRgba;
        const Bytes file = Png(c.width, c.height, type, Uniform(c.width, c.height, pixel));
        const auto image = Load(Write("picture.png", file));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), c.expectedWidth);
        EXPECT_EQ(image->GetHeight(), c.expectedHeight);
        EXPECT_EQ(image->GetContentWidth(), c.width);
        EXPECT_LE(image->GetPixelDataSize(), 1u << 20);
        EXPECT_EQ(Pixels(*image, c.channels).size(),
                  size_t{c.expectedWidth} * c.expectedHeight * c.channels);
    }
}

// A JPEG of a few hundred kilobytes declaring 8192 x 8192 on a device of 16384: its sides
// would double to 768 MiB of pixels; the settings' 256 MiB keep it at 8192 x 8192.
TEST_F(ExternalImages, AnExternalPictureOf8192By8192KeepsToTheBound) {
    m_config.m_pDeviceCapData->m_iTextureSize = 16384;
    const Bytes record = quelm::test::WriterPayload(
        R"({"kind": "IMAGE", "id": 1, "jpeg": {"width": 8192, "height": 8192}})");
    // The picture is the record's data, after its 29 bytes of fields.
    const auto image = Load(Write("large.jpg", Bytes(record.begin() + 29, record.end())));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetContentWidth(), 8192);
    EXPECT_EQ(image->GetWidth(), 8192);
    EXPECT_EQ(image->GetHeight(), 8192);
    EXPECT_LE(image->GetPixelDataSize(), KRTConfig::kDefaultMaxExternalImageBytes);
}

TEST_F(ExternalImages, MissingAndUnusableFiles) {
    EXPECT_EQ(Load((m_files.path() / "absent.png").wstring()), nullptr);
    EXPECT_EQ(Load(Write("empty.png", {})), nullptr);
    EXPECT_EQ(Load(m_files.path().wstring()), nullptr) << "a folder";
    const auto bmp = Load(Write("picture.bmp", EncodeWithFreeImage(FIF_BMP, 4, 4, {1, 2, 3, 0})));
    ExpectFallback(bmp);
}

class TextureRecords : public ImageRecords {};

RecordPayload TextureRecord(uint32_t imageId) {
    RecordPayload p;
    p.F32(0.5f).I32(5).I32(1).I32(3).U32(0).I32(1);
    p.Vec2(1, 2).Vec2(3, 4).Vec3(5, 6, 7).Vec2(8, 9);
    p.Bool(true).I32(-3).I32(40000);
    p.U32(imageId).U32(0xABCDEF01u);
    return p;
}

TEST_F(TextureRecords, AnImageThatIsNotThereDropsTheTexture) {
    m_log.SetConsoleOutput(true);
    KRTObjectLoader loader;
    PayloadReader reader(TextureRecord(7));
    CaptureStdout();
    EXPECT_EQ(loader.LoadTextureF(reader.get()), nullptr);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(m_log.GetLastErrorID(), 111u);
    EXPECT_NE(out.find("[LoadTextureF] : Unable to find object [Image ID :7 is not found]"),
              std::string::npos)
        << out;
    EXPECT_EQ(reader->GetTotalRead(), 77u);
}

TEST_F(TextureRecords, ARecordShorterThanItsFieldsIsRefused) {
    KRTObjectLoader loader;
    PayloadReader reader(TextureRecord(7).Cut(76));
    EXPECT_EQ(loader.LoadTextureF(reader.get()), nullptr);
    EXPECT_EQ(m_log.GetLastErrorID(), 102u);
    EXPECT_EQ(reader->GetTotalRead(), 0u);
}

// The texture's own fields, and its image found through the loader: one already built, one
// read from its record in the cache, a video image, and objects that are not images.
class TexturesWithTheirImages : public quelm::test::RecordReaderFixture {
protected:
    std::shared_ptr<KRT_Texture> ReadTexture(uint32_t imageId) {
        PayloadReader reader(TextureRecord(imageId));
        return Run([&] { return m_loader.LoadTextureF(reader.get()); });
    }
    KRTConfig m_config;
};

TEST_F(TexturesWithTheirImages, EveryFieldAndTheImage) {
    const auto image = Object(7u, std::make_shared<KRT_Image>());
    const auto texture = std::dynamic_pointer_cast<KRT_TextureF>(ReadTexture(7));
    ASSERT_NE(texture, nullptr) << m_lines;
    EXPECT_EQ(texture->GetObjectToken(), TEXTURE_F);
    EXPECT_EQ(texture->GetBlendValue(), 0.5f);
    EXPECT_EQ(texture->GetEnvMode(), 5);
    EXPECT_EQ(texture->GetTexCoordGenMode(), 1);
    EXPECT_EQ(texture->GetFilterMode(), 3);
    EXPECT_EQ(texture->GetMipmapFilter(), 0) << "the reserved word is not a setting";
    EXPECT_EQ(texture->GetWrapMode(), 1);
    // Stored centre, position, rotation, scaling.
    EXPECT_EQ(texture->GetTextureMatrixCenter().x, 1.0f);
    EXPECT_EQ(texture->GetTextureMatrixCenter().y, 2.0f);
    EXPECT_EQ(texture->GetTextureMatrixPosition().x, 3.0f);
    EXPECT_EQ(texture->GetTextureMatrixPosition().y, 4.0f);
    EXPECT_EQ(texture->GetTextureMatrixRotation(), KRT_Vector3D(5, 6, 7));
    EXPECT_EQ(texture->GetTextureMatrixScaling().x, 8.0f);
    EXPECT_EQ(texture->GetTextureMatrixScaling().y, 9.0f);
    EXPECT_TRUE(texture->GetAutoScaleForImage());
    EXPECT_TRUE(texture->GetOriginalAutoScaleForImage());
    EXPECT_EQ(texture->GetBorderCropWidth(), -3);
    EXPECT_EQ(texture->GetBorderCropHeight(), static_cast<int16_t>(40000)) << "kept in 16 bits";
    EXPECT_EQ(texture->GetOwnImage(), image) << "an image of 0 x 0 is taken as it is";
    EXPECT_EQ(m_code, 0u) << m_lines;
}

TEST_F(TexturesWithTheirImages, TheImageReadFromItsRecord) {
    const RecordPayload record = ImageRecord(2, 1, 2, 1, 0, 3, {1, 2, 3, 4, 5, 6});
    const uint32_t hash = 0xC0FFEE;
    m_table.AddObject(9, IMAGE, hash);
    PayloadReader reader(TextureRecord(9));
    const auto texture = Run([&] {
        EXPECT_EQ(MemMappedManager::getSingleton().AddContent(record.bytes().data(), hash,
                                                              static_cast<uint32_t>(record.size()),
                                                              IMAGE, false),
                  MemMappedManager::KRT_MEMMAP_TRUE);
        return m_loader.LoadTextureF(reader.get());
    });
    ASSERT_NE(texture, nullptr) << m_lines;
    const std::shared_ptr<KRT_Image> image = texture->GetOwnImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetID(), 9u);
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(Pixels(*image, 3), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m_global.at(hash), image) << "images are shared by their content";
}

// Video images are read afresh for every texture that shows them.
TEST_F(TexturesWithTheirImages, AVideoImage) {
    RecordPayload record;
    record.I32(2);
    const uint32_t hash = 0xF00D;
    m_table.AddObject(3, VDOIMAGE, hash);
    std::shared_ptr<KRT_Texture> textures[2];
    for (auto& texture : textures) {
        PayloadReader reader(TextureRecord(3));
        texture = Run([&] {
            MemMappedManager::getSingleton().AddContent(record.bytes().data(), hash,
                                                        static_cast<uint32_t>(record.size()),
                                                        VDOIMAGE, false);
            return m_loader.LoadTextureF(reader.get());
        });
        ASSERT_NE(texture, nullptr) << m_lines;
        ASSERT_NE(texture->GetOwnImage(), nullptr);
        EXPECT_EQ(texture->GetOwnImage()->GetObjectToken(), VDOIMAGE);
        EXPECT_EQ(texture->GetOwnImage()->GetVideoSourceNumber(), 2);
    }
    EXPECT_NE(textures[0]->GetOwnImage(), textures[1]->GetOwnImage());
}

TEST_F(TexturesWithTheirImages, AnObjectThatIsNotAnImageDropsTheTexture) {
    Object(4u, std::make_shared<KRT_ColorF>());
    EXPECT_EQ(ReadTexture(4), nullptr);
    EXPECT_EQ(m_code, 112u);
    EXPECT_TRUE(Logged("Image ID :4 names an object of kind COLOR_F")) << m_lines;

    EXPECT_EQ(ReadTexture(5), nullptr);
    EXPECT_EQ(m_code, 111u);
    EXPECT_TRUE(Logged("Image ID :5 is not found")) << m_lines;
    EXPECT_FALSE(Purged());
}

// Through the loader, a cut record empties the cache the same way.
TEST_F(TexturesWithTheirImages, AnImageRecordWhoseDataCrossesItsEndEmptiesTheCache) {
    RecordPayload record = ImageRecord(1, 1, 1, 1, 0, 3, Bytes(3));
    Bytes bytes = record.bytes();
    bytes[25] = 4;
    PayloadReader reader(bytes);
    EXPECT_EQ(Run([&] { return m_loader.LoadImage(reader.get()); }), nullptr);
    EXPECT_TRUE(Purged()) << m_lines;
}

// Image records the package writer encodes, with its own PNG encoder.
TEST_F(ImageRecords, RecordsOfThePackageWriter) {
    const auto payloads = quelm::test::WriterPayloads({
        R"({"kind": "IMAGE", "id": 1, "png": {"width": 2, "height": 2, "mode": "palette",
            "palette": [[255, 0, 0], [0, 255, 0]], "transparency": [0],
            "rows": [[[0], [1]], [[1], [1]]]}})",
        R"({"kind": "IMAGE", "id": 2, "png": {"width": 3, "height": 1, "mode": "rgb",
            "checker": [[10, 20, 30], [40, 50, 60]]}})",
        R"({"kind": "IMAGE", "id": 3, "width": 3, "height": 2, "format": 3,
            "pixels": {"checker": [[1, 2, 3], [4, 5, 6]]}})",
        R"({"kind": "IMAGE", "id": 4, "width": 3, "height": 2, "format": 3,
            "data": {"hex": "0102030405"}})",
        R"({"kind": "IMAGE", "id": 5, "width": 1, "height": 1, "format": 3,
            "data": {"hex": "010203"}, "data_len": 1000})",
        R"({"kind": "VDOIMAGE", "id": 6, "video_source": 3})",
    });
    ASSERT_EQ(payloads.size(), 6u);

    auto palette = ReadImage(payloads[0]);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GetPixelFormat(), KRT_Image::PIXEL_RGBA8);
    EXPECT_EQ(Pixels(*palette, 4),
              (Bytes{255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));

    auto checker = ReadImage(payloads[1]);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetPixelFormat(), KRT_Image::PIXEL_RGB8);
    EXPECT_EQ(Pixels(*checker, 3), (Bytes{10, 20, 30, 40, 50, 60, 10, 20, 30}));

    auto raw = ReadImage(payloads[2]);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Pixels(*raw, 3), (Bytes{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));

    {
        CacheMarker cache;
        ASSERT_TRUE(cache.Usable());
        EXPECT_EQ(ReadImage(payloads[3]), nullptr) << "5 bytes for 3 x 2 RGB pixels";
        EXPECT_TRUE(cache.MarkerKept());
        EXPECT_EQ(ReadImage(payloads[4]), nullptr);
        EXPECT_FALSE(cache.MarkerKept());
    }

    KRTObjectLoader loader;
    PayloadReader reader(payloads[5]);
    const auto video = loader.LoadVdoImage(reader.get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetVideoSourceNumber(), 3);
}

} // namespace

} // namespace KRTObjectLoaderImages_test
