/*
 * Holds a picture against two budgets, its decoding work and its pixel bytes. A charge that does
 * not fit is released and logged, and the caller gets false. Before decoding, both are charged
 * from the sifted header; pixels can also be charged by stored format and byte count.
 */
#include "import/KRT_PictureAccount.h"

#include "KRTError.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_SceneBudget.h"

namespace KRT_PictureAccount {

namespace {

void LogRefused(const wchar_t* what, uint64_t wanted, KRT_BudgetItem item) {
    // Without a current scene, the log gives the scene's use as 0.
    const std::shared_ptr<KRT_SceneBudget>& scene = KRT_SceneBudget::Current();
    const uint64_t sceneLimit = item == KRT_BudgetItem::PICTURE_BYTES
                                    ? KRT_SceneBudget::ScenePictureBytes()
                                    : KRT_SceneBudget::SCENE_DECODING_WORK;
    KrtLog(606, L"Image",
           L"A picture asking %llu %s is replaced: a scene holds at most %llu (it holds %llu), "
           L"the engine %llu (it holds %llu)",
           static_cast<unsigned long long>(wanted), what,
           static_cast<unsigned long long>(sceneLimit),
           static_cast<unsigned long long>(scene ? scene->Used(item) : 0),
           static_cast<unsigned long long>(KRT_SceneBudget::EngineLimit(item)),
           static_cast<unsigned long long>(KRT_SceneBudget::EngineUsed(item)));
}

bool SetPixelCharge(KRT_Image& image, uint64_t bytes) {
    if (image.PixelCharge().SetWhole(bytes))
        return true;
    // Released before logging, which reads the budget's use.
    image.PixelCharge().Release();
    LogRefused(L"pixel bytes", bytes, KRT_BudgetItem::PICTURE_BYTES);
    return false;
}

} // namespace

uint32_t DriverBytesPerPixel(int format) {
    return format == KRT_Image::PIXEL_ALPHA8 || format == KRT_Image::PIXEL_LUMINANCE8 ? 1 : 4;
}

// Formats not listed, unknown ones included, count as having mipmaps built.
KRT_SceneBudget::Mipmaps DriverMipmaps(int format) {
    switch (format) {
    case KRT_Image::PIXEL_DXT1:
    case KRT_Image::PIXEL_DXT1_ALPHA:
    case KRT_Image::PIXEL_DXT3:
    case KRT_Image::PIXEL_DXT5:
        return KRT_SceneBudget::Mipmaps::None;
    default:
        return KRT_SceneBudget::Mipmaps::Built;
    }
}

bool ChargeDecodingWork(KRT_BudgetCharge& decoding, uint64_t work) {
    if (decoding.SetWhole(work))
        return true;
    decoding.Release();
    LogRefused(L"units of decoding work", work, KRT_BudgetItem::DECODING_WORK);
    return false;
}

bool ChargeBeforeDecoding(KRT_Image& image, KRT_BudgetCharge& decoding,
                          const KRT_PictureSieve::Picture& picture, uint32_t keptWidth,
                          uint32_t keptHeight, uint32_t bytesPerPixel) {
    // Work comes first, so a refusal here leaves the image's pixel charge untouched. A 1000 x 500
    // JPEG of 3 components, 8 bits and 10 scans asks 15,000,000 units.
    if (!ChargeDecodingWork(decoding, KRT_PictureSieve::DecodingWork(picture)))
        return false;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t kept = uint64_t{keptWidth} * keptHeight * bytesPerPixel;
    // The driver's share is 1 or 4 bytes a pixel, even where 8 are kept.
    const uint32_t driver = bytesPerPixel == 1 ? 1 : 4;
    if (!SetPixelCharge(image, KRT_SceneBudget::PictureBytes(keptWidth, keptHeight, kept, driver))) {
        // The work was already granted; without this, a picture refused for its pixels would still
        // hold it.
        decoding.Release();
        return false;
    }
    return true;
}

bool ChargePixels(KRT_Image& image, uint32_t width, uint32_t height, uint64_t keptBytes,
                  int format) {
    return SetPixelCharge(image, KRT_SceneBudget::PictureBytes(width, height, keptBytes,
                                                               DriverBytesPerPixel(format),
                                                               DriverMipmaps(format)));
}

} // namespace KRT_PictureAccount
