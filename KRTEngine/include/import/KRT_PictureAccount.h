#pragma once
// A picture's place in its scene's account of pixels and decoding work (KRT_SceneBudget),
// taken before its pixels are allocated or its decoder starts. The image holds the charges,
// so they are given back when the picture goes. A picture the account has no room for is
// refused with 606 and the caller gives the black picture.
#include "import/KRT_PictureSieve.h"
#include "scene/KRT_SceneBudget.h"

#include <cstdint>

class KRT_Image;

namespace KRT_PictureAccount {

// What the driver keeps of a pixel of a kept format: colour as 4 bytes, one channel as 1.
uint32_t DriverBytesPerPixel(int format);
// Whether the driver is asked for mipmaps of a picture of that format: not for the
// compressed formats (the device uploads their largest level alone).
KRT_SceneBudget::Mipmaps DriverMipmaps(int format);

// Charges the decoding work the picture declares, and the most pixel bytes it may keep once
// fitted to keptWidth x keptHeight (bytesPerPixel a pixel as kept): false (606 logged,
// nothing held) when the scene's share or the engine's bound has no room for either.
bool ChargeBeforeDecoding(KRT_Image& image, const KRT_PictureSieve::Picture& picture,
                          uint32_t keptWidth, uint32_t keptHeight, uint32_t bytesPerPixel);

// Makes the image hold exactly the pixel bytes of a width x height picture that keeps
// keptBytes in format: false (606 logged, nothing held) when there is no room.
bool ChargePixels(KRT_Image& image, uint32_t width, uint32_t height, uint64_t keptBytes,
                  int format);

} // namespace KRT_PictureAccount
