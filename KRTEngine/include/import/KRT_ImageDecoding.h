#pragma once
// Pictures from outside (encoded image records, external image files) turned into device
// pixels: decoded in memory, brought to 24 or 32 bits, limited to the device's largest
// texture side and copied out as tightly packed RGB or RGBA rows.
//
// Every picture from outside passes one decoder front, in three steps: its header is read
// (ReadPictureHeader: the sieved picture's size, components, bit depth and scans, no pixel
// decoded), admitted or refused by what it declares (AdmitsDeclaredPicture) and then by its
// scene's account of pixels and decoding work (DecodeImage's admit, KRT_PictureAccount), then
// decoded (DecodePicture) by a maintained decoder called with its limits set, libjpeg-turbo
// or libpng (KRT_PictureDecoders): the picture library only rescales and converts the
// decoded pixels, it never reads outside bytes.
//
// Only PNG and JPEG are decoded, without their metadata (KRT_PictureSieve), and only pictures
// that declare at most kMaxDecodedSide on a side and kMaxDecodedPixels in all, in at most
// kMaxDecodedScans scans, and (JPEG) 1, 3 or 4 components of 8 bits; a picture that is
// refused (606 logged) or does not decode is replaced by a black 8 x 8 picture. Every size
// is known before its buffer is allocated.
#include "import/KRT_PictureSieve.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct FIBITMAP;
class KRT_Image;

namespace KRT_ImageDecoding {

// Sides are kept in 16 bits by the image.
constexpr uint32_t kMaxDecodedSide = 65535;
// 256 MiB as 32-bit pixels.
constexpr uint64_t kMaxDecodedPixels = uint64_t{8192} * 8192;
// Scans of a JPEG: each is one pass of the decoder over the whole picture, so the scans and
// the pixels above bound a picture's decoding time (a progressive picture has about ten).
constexpr uint32_t kMaxDecodedScans = 100;

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const;
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// The front's first step: the picture sifted of its metadata, with what its header declares
// (KRT_PictureSieve::Picture); nothing when the bytes are neither a PNG nor a JPEG picture
// or declare no size. Nothing is decoded.
std::optional<KRT_PictureSieve::Picture> ReadPictureHeader(const uint8_t* data, uint32_t length);

// Whether the front decodes a picture of that header: within the limits above, and a JPEG
// frame the decoder turns into the player's pixel formats. A refused picture is logged
// (606).
bool AdmitsDeclaredPicture(const KRT_PictureSieve::Picture& picture);

// The decoded picture of an admitted header, or nothing when it does not decode (or the
// decoder's own limits stop it, logged with 606).
Bitmap DecodePicture(const KRT_PictureSieve::Picture& picture);

// Asked with the picture's header once the front admits it, before the decoder starts:
// false refuses the picture (the account of its scene has no room for it).
using Admission = std::function<bool(const KRT_PictureSieve::Picture&)>;

// The steps in one: the header read, admitted by the front and by admit, then decoded; the
// decoded picture, or nothing when the bytes are not a PNG or JPEG picture within the limits
// above, are not admitted or cannot be decoded.
Bitmap DecodeImage(const uint8_t* data, uint32_t length, const Admission& admit = {});

// Converts in place by colour type: RGB to 24 bits, greyscale through grey to 24 bits,
// palette pictures to 32 bits when they have transparency and else to 24 bits, RGBA to
// 32 bits; other colour types are left alone. False (bitmap empty) when a conversion
// failed.
bool NormalizeImageData(Bitmap& bitmap);

// The largest side a kept picture may have: the device's from the settings (the engine's
// choice, KRT_DeviceCapData::kKeptPictureSide, before the renderer runs and after, unless the
// driver's largest is smaller), kept within 1 and kMaxDecodedSide.
uint32_t GetMaximumTextureSize();

// The size a width x height picture is limited to by a largest side of maximum: unchanged
// when both sides fit; otherwise the longer side becomes maximum and the shorter its share
// of it (truncated, at least 1).
void FitToDeviceCap(uint32_t& width, uint32_t& height, uint32_t maximum);

// Rescales the bitmap (bilinear) to fit the device's largest texture side: 1 when it was
// rescaled, 0 when it already fitted, -1 when rescaling failed (the bitmap is unchanged).
// The out values, when given, receive the final size.
int ScaleImageByDeviceCap(Bitmap& bitmap, uint32_t* width, uint32_t* height);

// Decodes an encoded image record's bytes into the image: pixels, size and format (3 for
// 24-bit pictures; for 32-bit pictures the alpha bytes when the image's format is 1 or 4,
// otherwise RGBA and format 2). A picture that cannot be used gives the black 8 x 8
// picture. The authored size is left alone. Always 1.
int ExtractPixelData(KRT_Image& image, const uint8_t* data, uint32_t length);

// The image of an external picture file's bytes: enlarged to powers of two and limited to
// the device in one rescale, not flipped; format 3 or 2; its authored size the decoded
// size. Pixels past the settings' bound of external images (KRTConfig::
// m_ui64MaxExternalImageBytes) are halved on both sides until they fit: the engine keeps its
// newest external image whatever its size. A picture that cannot be used gives the black
// 8 x 8 picture.
void ExtractExternalPixelData(KRT_Image& image, const uint8_t* data, uint32_t length);

// The black 8 x 8 RGB picture that stands in for one that cannot be used; it holds no pixel
// bytes of the account.
void SetFallbackPicture(KRT_Image& image);

// Whether a raw picture record of width x height pixels is within the decode limits above
// (logged with 606 otherwise). Asked before the record's bytes are copied, as is the
// account's charge of the pixels it keeps (RawPictureKept, KRT_PictureAccount::
// ChargePixels); a record refused by either is the stand-in picture.
bool AdmitsRawPicture(uint32_t width, uint32_t height);

// What a raw picture record of format keeps: its length bytes as stored when both sides
// are within the kept side (GetMaximumTextureSize) or the device does not upload the
// format; otherwise, as a decoded picture, its size fitted to the kept side (FitToDeviceCap)
// in the format of its channels (KRT_RawPictures::KeptWhenFitted).
struct RawKept {
    uint32_t width = 0;
    uint32_t height = 0;
    int format = 0;
    uint64_t bytes = 0;
    bool fitted = false;
};
RawKept RawPictureKept(int format, uint32_t width, uint32_t height, uint32_t length);

// Rescales (bilinear) the raw pixels of the image's size and format to kept (fitted), the
// account already holding their bytes and the expansion charged as decoding work while it
// runs: the image gets kept's size, format and pixels, or the black picture when that fails
// (or the account has no room for the work, 606).
void FitRawPicture(KRT_Image& image, const uint8_t* data, const RawKept& kept);

} // namespace KRT_ImageDecoding
