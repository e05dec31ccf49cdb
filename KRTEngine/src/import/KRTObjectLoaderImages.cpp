#include "KRT_RecordFields.h"
#include "import/KRTObjectLoader.h"

#include "import/KRT_SourceFile.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "import/BinReader.h"
#include "import/KRT_ImageDecoding.h"
#include "import/KRT_PictureAccount.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_TextureF.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Bytes of the fixed fields, as read: the image's six numbers, its flag byte and the data
// length; the texture's settings and its image reference.
constexpr uint32_t kImageFieldBytes = 6 * 4 + 1 + 4;
constexpr uint32_t kVideoImageFieldBytes = 4;
constexpr uint32_t kTextureFieldBytes = 4 * 6 + 8 + 8 + 12 + 8 + 1 + 4 * 2 + 8;

void LogLoadError(const wchar_t* module, const wchar_t* format, unsigned long long a,
                  unsigned long long b) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(102, module, format, a, b);
}

// Bytes the device reads for raw pixels of a format: whole rows of whole pixels, packed
// tightly, or 4 x 4 blocks for the compressed formats. Nothing for codes the device does
// not upload, whose bytes are kept as they are.
std::optional<uint64_t> RawPixelBytes(int format, uint16_t width, uint16_t height) {
    if (const std::optional<uint32_t> bytes = KRT_Image::GetBytesPerPixel(format))
        return uint64_t{width} * height * *bytes;
    const uint64_t blocks = (uint64_t{width} + 3) / 4 * ((uint64_t{height} + 3) / 4);
    switch (format) {
    case KRT_Image::PIXEL_DXT1:
    case KRT_Image::PIXEL_DXT1_ALPHA:
        return blocks * 8;
    case KRT_Image::PIXEL_DXT3:
    case KRT_Image::PIXEL_DXT5:
        return blocks * 16;
    default:
        return std::nullopt;
    }
}

// Passes over a record's data that is not read, in steps the reader's skip takes.
void SkipData(BinReader& reader, uint32_t length) {
    constexpr uint32_t kStep = 1u << 30;
    for (uint32_t left = length; left > 0;) {
        const uint32_t step = std::min(left, kStep);
        if (reader.Skip(static_cast<int>(step)) != static_cast<int>(step))
            return;
        left -= step;
    }
}

} // namespace

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadImage(BinReader* reader) {
    if (!HoldsFields(reader, kImageFieldBytes, L"LoadImage"))
        return nullptr;
    auto image = std::make_shared<KRT_Image>();
    image->SetVideo(false);
    // Sides are kept in 16 bits.
    image->SetWidth(static_cast<uint16_t>(reader->ReadInt32()));
    image->SetHeight(static_cast<uint16_t>(reader->ReadInt32()));
    image->SetContentWidth(static_cast<uint16_t>(reader->ReadInt32()));
    image->SetContentHeight(static_cast<uint16_t>(reader->ReadInt32()));
    image->SetEncoded(reader->ReadInt32());
    image->SetPixelFormat(reader->ReadInt32());
    reader->ReadUnsignedChar(); // a flag byte nothing uses
    const uint32_t length = reader->ReadUnsignedInt32();

    if (length > reader->GetBytesLeft()) {
        // The record is not what the cache stored: nothing in the cache can be trusted.
        LogLoadError(L"LoadImage",
                     L"The data of %llu bytes crosses the end of the record (%llu left): the "
                     L"cache is emptied",
                     length, reader->GetBytesLeft());
        if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
            store->PurgeMemMappedFile();
        return nullptr;
    }
    KRT_ImageDecoding::RawKept kept;
    if (image->GetEncoded() == 0) {
        // Raw pixels pass the picture front too, before a byte of them is copied: their
        // size within the decode limits, their pixels charged to the scene's account.
        const std::optional<uint64_t> needed =
            RawPixelBytes(image->GetPixelFormat(), image->GetWidth(), image->GetHeight());
        if (needed && length < *needed) {
            LogLoadError(L"LoadImage", L"The pixel data holds %llu bytes, the picture needs %llu",
                         length, *needed);
            SkipData(*reader, length);
            return nullptr;
        }
        // A picture larger than the kept side is fitted to it, as decoded ones are: the
        // driver would refuse it, or keep gigabytes of it.
        kept = KRT_ImageDecoding::RawPictureKept(image->GetPixelFormat(), image->GetWidth(),
                                                 image->GetHeight(), length);
        if (!KRT_ImageDecoding::AdmitsRawPicture(image->GetWidth(), image->GetHeight()) ||
            !KRT_PictureAccount::ChargePixels(*image, kept.width, kept.height, kept.bytes,
                                              kept.format)) {
            SkipData(*reader, length);
            KRT_ImageDecoding::SetFallbackPicture(*image);
            return image;
        }
    }
    const std::unique_ptr<uint8_t[]> data = reader->ReadRawData(RAW_SIZE_BYTE, length, false);
    if (!data)
        return nullptr;

    if (image->GetEncoded() != 0) {
        KRT_ImageDecoding::ExtractPixelData(*image, data.get(), length);
        return image;
    }
    if (kept.fitted) {
        KRT_ImageDecoding::FitRawPicture(*image, data.get(), kept);
        return image;
    }
    if (!image->SetPixelData(std::vector<uint8_t>(data.get(), data.get() + length)))
        return nullptr;
    return image;
}

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadVdoImage(BinReader* reader) {
    if (!HoldsFields(reader, kVideoImageFieldBytes, L"LoadVdoImage"))
        return nullptr;
    auto image = std::make_shared<KRT_Image>();
    image->SetVideo(true);
    image->SetVideoSourceNumber(reader->ReadInt32());
    return image;
}

std::shared_ptr<KRT_Texture> KRTObjectLoader::LoadTextureF(BinReader* reader) {
    if (!HoldsFields(reader, kTextureFieldBytes, L"LoadTextureF"))
        return nullptr;
    auto texture = std::make_shared<KRT_TextureF>();
    texture->SetBlendValue(reader->ReadFloat32());
    texture->SetEnvMode(reader->ReadInt32());
    texture->SetTexCoordGenMode(reader->ReadInt32());
    texture->SetFilterMode(reader->ReadInt32());
    reader->ReadUnsignedInt32(); // reserved
    texture->SetWrapMode(reader->ReadInt32());
    // Stored centre, position, rotation, scaling: not the order of the setters.
    texture->SetTextureMatrixCenter(reader->ReadFloat32x2());
    texture->SetTextureMatrixPosition(reader->ReadFloat32x2());
    texture->SetTextureMatrixRotation(reader->ReadFloat32x3());
    texture->SetTextureMatrixScaling(reader->ReadFloat32x2());
    const bool autoScale = reader->ReadBool();
    texture->SetAutoScaleForImage(autoScale);
    texture->SetOriginalAutoScaleForImage(autoScale);
    texture->SetBorderCropWidth(reader->ReadInt32());
    texture->SetBorderCropHeight(reader->ReadInt32());
    const uint32_t imageId = reader->ReadUnsignedInt32();
    reader->ReadUnsignedInt32(); // the image's hash: the id finds it

    const std::shared_ptr<KRT_Base> object = LoadObjectByID(imageId, KRT_LOADER_NORMAL);
    if (!object) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(111, L"LoadTextureF", L"Image ID :%d is not found",
                                               imageId);
        return nullptr;
    }
    const KRT_TOKEN kind = object->GetObjectToken();
    if (kind != IMAGE && kind != VDOIMAGE) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(112, L"LoadTextureF",
                                               L"Image ID :%d names an object of kind %s",
                                               imageId, GetTokenString(kind).c_str());
        return nullptr;
    }
    if (!texture->SetImage(object))
        return nullptr;
    return texture;
}

namespace {

// An external image from the bytes of its file (malloc'd, taken over), or empty.
std::shared_ptr<KRT_Image> ExternalImage(void* bytes, uint32_t length) {
    const std::unique_ptr<void, decltype(&std::free)> file(bytes, &std::free);
    if (length == 0)
        return nullptr;
    auto image = std::make_shared<KRT_Image>();
    image->SetVideo(false);
    image->SetEncoded(0);
    KRT_ImageDecoding::ExtractExternalPixelData(*image, static_cast<const uint8_t*>(bytes),
                                                length);
    return image;
}

} // namespace

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadExternalImage(const std::wstring& path) {
    void* bytes = nullptr;
    const uint32_t length = KRTPlatform::ReadFileEx(path.c_str(), &bytes);
    return ExternalImage(bytes, length);
}

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadExternalImage(const KRT_SourceFile& file) {
    void* bytes = nullptr;
    const uint32_t length = KRTPlatform::ReadFileEx(file.file.Get(), &bytes);
    return ExternalImage(bytes, length);
}
