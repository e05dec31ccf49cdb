#pragma once
// A picture's place in its scene's account of pixels and decoding work (KRT_SceneBudget),
// taken before its pixels are allocated or its decoder starts. The image holds its pixels'
// charge, given back when the picture goes; the decoding work is held by the decoding, and
// given back when it ends, so that a picture that is done decoding takes no other's turn. A
// picture the account has no room for is refused with 606 and the caller gives the black
// picture.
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

// Charges the decoding work the picture declares to decoding (held by the caller while it
// decodes), and to the image the most pixel bytes it may keep once fitted to keptWidth x
// keptHeight (bytesPerPixel a pixel as kept): false (606 logged, nothing held) when the
// scene's share or the engine's bound has no room for either.
bool ChargeBeforeDecoding(KRT_Image& image, KRT_BudgetCharge& decoding,
                          const KRT_PictureSieve::Picture& picture, uint32_t keptWidth,
                          uint32_t keptHeight, uint32_t bytesPerPixel);

// Charges work units of decoding work to decoding (held by the caller while it decodes):
// false (606 logged, nothing held) when there is no room.
bool ChargeDecodingWork(KRT_BudgetCharge& decoding, uint64_t work);

// Makes the image hold exactly the pixel bytes of a width x height picture that keeps
// keptBytes in format: false (606 logged, nothing held) when there is no room.
bool ChargePixels(KRT_Image& image, uint32_t width, uint32_t height, uint64_t keptBytes,
                  int format);

} // namespace KRT_PictureAccount
