// Arbitrary bytes as an encoded picture: the first byte picks where it goes (an encoded image
// record declaring a format of 3 or 1, or an external picture file), the rest is the
// picture, decoded by the decoder front (the header read, admitted, then libjpeg-turbo or
// libpng). Whatever the bytes, the image that comes out holds every pixel byte its size and
// format promise, no side is above the device's largest texture side, an external picture
// keeps to the bound of external images, and the program never stops.
#include "KRTConfig.h"
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"
#include "import/KRT_ImageDecoding.h"
#include "scene/KRT_Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// An IMAGE record's fields before its data: six numbers, the flag byte, the data length.
std::vector<uint8_t> EncodedImageRecord(int32_t format, const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> record;
    const auto put32 = [&record](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    for (const int32_t field : {7, 7, 64, 64, 1, format})
        put32(static_cast<uint32_t>(field));
    record.push_back(1);
    put32(length);
    record.insert(record.end(), data, data + length);
    return record;
}

std::shared_ptr<KRT_Image> ReadRecord(const std::vector<uint8_t>& record) {
    KRTObjectLoader loader;
    const std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    reader->SetReadLength(static_cast<uint32_t>(record.size()));
    reader->SetMemPtr(reinterpret_cast<const char*>(record.data()));
    reader->SetTotalRead(0);
    std::shared_ptr<KRT_Image> image = loader.LoadImage(reader.get());
    if (reader->GetTotalRead() > record.size())
        std::abort();
    return image;
}

void CheckPixels(const KRT_Image& image, uint32_t largestSide) {
    const std::optional<uint32_t> bytes = KRT_Image::GetBytesPerPixel(image.GetPixelFormat());
    if (!bytes || image.GetWidth() == 0 || image.GetHeight() == 0 ||
        image.GetWidth() > largestSide || image.GetHeight() > largestSide ||
        image.GetPixelData() == nullptr ||
        image.GetPixelDataSize() < uint64_t{image.GetWidth()} * image.GetHeight() * *bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KRTConfig config; // the device's largest texture side
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    // A copy of exactly the picture, so that a read past it is a heap overflow.
    const std::unique_ptr<uint8_t[]> picture(new uint8_t[length]);
    std::copy(data + 1, data + size, picture.get());
    const uint32_t largest = KRT_ImageDecoding::GetMaximumTextureSize();

    switch (data[0] % 3) {
    case 0:
    case 1: {
        const std::shared_ptr<KRT_Image> image =
            ReadRecord(EncodedImageRecord(data[0] % 3 == 0 ? 3 : 1, picture.get(), length));
        if (!image)
            std::abort();
        CheckPixels(*image, largest);
        break;
    }
    default: {
        KRT_Image image;
        KRT_ImageDecoding::ExtractExternalPixelData(image, picture.get(), length);
        CheckPixels(image, largest);
        if (image.GetPixelDataSize() > config.m_ui64MaxExternalImageBytes.load())
            std::abort();
        break;
    }
    }
    return 0;
}
