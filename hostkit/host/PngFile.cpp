#include "PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace quelm::host {

namespace {

// The libpng calls, which report a failure by a long jump: nothing here owns what the jump
// would skip.
bool EncodeRows(png_structp png, png_infop info, FILE* file, int width, int height,
                const uint8_t* rgba, std::vector<png_text>& texts) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // Frames are written by the hundred: zlib's fastest level costs rendered pictures little
    // size and takes a fraction of the default's time. So does one row filter, the row above:
    // libpng's default tries all five on every row, which took a third of a run's processor
    // time with the demo's frames written, for files 2% smaller. Rendered pictures are smooth
    // from row to row (a smooth gradient packs many times smaller so than unfiltered).
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 4u;
    for (int row = height - 1; row >= 0; --row)
        png_write_row(png, rgba + static_cast<size_t>(row) * stride);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool WritePngBottomUp(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba, std::string& error,
                      const PngTexts& texts) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u) {
        error = "frame size does not match its pixels";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng could not start";
        return false;
    }
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(texts[i].first.c_str());
        chunks[i].text = const_cast<char*>(texts[i].second.c_str());
        chunks[i].text_length = texts[i].second.size();
    }
    const bool encoded = EncodeRows(png, info, file.get(), width, height, rgba.data(), chunks);
    png_destroy_write_struct(&png, &info);
    if (!encoded) {
        error = "libpng failed writing " + path;
        return false;
    }
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace quelm::host
