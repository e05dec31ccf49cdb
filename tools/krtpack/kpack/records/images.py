"""Raw and encoded images, video images and textures (kinds 11, 12, 9).

IMAGE fields: width, height, authored_width, authored_height (default width, height),
encoded (0/1), format, flag, and the pixel data, one of:
  "data": bytes ({"hex": ...}),
  "pixels": {"fill": [...]} / {"checker": [c1, c2], "cell": n} raw pixels of the format,
  "png": {"width", "height", "mode": gray|rgb|rgba|palette, fill/checker/rows, ...}: an
         encoded picture; encoded becomes 1 and width/height default to the picture's.
  "jpeg": {"width", "height", ...} (see kpack.jpeg): the same, a JPEG picture.
Lie with "data_len" (the length word).
"""

from ..binary import decode_data
from ..jpeg import jpeg_from_description
from ..png import pixel_rows, png_from_description
from .fields import vector
from .registry import encoder

# Bytes a pixel of each raw format code; the S3TC codes count 4 x 4 blocks instead.
BYTES_PER_PIXEL = {1: 1, 2: 4, 3: 3, 4: 1, 5: 2, 6: 2, 7: 2}
BYTES_PER_S3TC_BLOCK = {20: 8, 21: 8, 22: 16, 23: 16}


def pixel_data_size(pixel_format, width, height):
    if pixel_format in BYTES_PER_S3TC_BLOCK:
        return ((width + 3) // 4) * ((height + 3) // 4) * BYTES_PER_S3TC_BLOCK[pixel_format]
    return width * height * BYTES_PER_PIXEL[pixel_format]


def _pixels(picture, pixel_format, width, height):
    if pixel_format not in BYTES_PER_PIXEL:
        raise ValueError("generated pixels need a raw format, not %d" % pixel_format)
    rows = pixel_rows(width, height, picture, BYTES_PER_PIXEL[pixel_format])
    return b"".join(bytes(pixel) for row in rows for pixel in row)


def image_fields(r):
    """(width, height, encoded, format, data) of an IMAGE description."""
    if "png" in r:
        png = r["png"]
        data = png_from_description(png)
        has_alpha = png.get("mode", "rgba") == "rgba" or "transparency" in png
        return (r.get("width", png["width"]), r.get("height", png["height"]),
                r.get("encoded", 1), r.get("format", 2 if has_alpha else 3), data)
    if "jpeg" in r:
        jpeg = r["jpeg"]
        return (r.get("width", jpeg["width"]), r.get("height", jpeg["height"]),
                r.get("encoded", 1), r.get("format", 3), jpeg_from_description(jpeg))
    width, height = r.get("width", 1), r.get("height", 1)
    pixel_format = r.get("format", 3)
    if "pixels" in r:
        data = _pixels(r["pixels"], pixel_format, width, height)
    else:
        data = decode_data(r.get("data"))
    return width, height, r.get("encoded", 0), pixel_format, data


@encoder("IMAGE")
def image(w, r, ctx, kind):
    width, height, encoded, pixel_format, data = image_fields(r)
    w.i32(width)
    w.i32(height)
    w.i32(r.get("authored_width", width))
    w.i32(r.get("authored_height", height))
    w.i32(encoded)
    w.i32(pixel_format)
    w.boolean(r.get("flag", False))
    w.block(data, r.get("data_len"))


@encoder("VDOIMAGE")
def video_image(w, r, ctx, kind):
    w.i32(r.get("video_source", 0))


@encoder("TEXTURE_F")
def texture(w, r, ctx, kind):
    w.f32(r.get("env_constant", 0.0))
    w.i32(r.get("env_mode", 0))
    w.i32(r.get("coord_gen", 0))
    w.i32(r.get("filter", 2))              # 1 nearest, 3 mipmapped, else linear
    w.u32(r.get("reserved", 0))
    w.i32(r.get("wrap", 0))                # 0 repeat, 1 clamp to edge
    w.floats(vector(r, "center", 2, [0, 0]))   # center before position
    w.floats(vector(r, "position", 2, [0, 0]))
    w.floats(vector(r, "rotation", 3, [0, 0, 0]))
    w.floats(vector(r, "scaling", 2, [1, 1]))
    w.boolean(r.get("auto_scale", False))
    w.i32(r.get("border_crop_width", 0))
    w.i32(r.get("border_crop_height", 0))
    ctx.reference(w, r.get("image", 0))
