#pragma once
// Writes RGBA8 frames as PNG files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quelm::host {

// rgba holds width * height pixels with the bottom row first, as OpenGL reads them; the
// file gets the top row first; texts are written as its text chunks (keyword, text). False
// with a reason when the size does not match or the file cannot be written.
using PngTexts = std::vector<std::pair<std::string, std::string>>;
bool WritePngBottomUp(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba, std::string& error,
                      const PngTexts& texts = {});

} // namespace quelm::host
