#pragma once
// The sizes the host embeds its views at. "width" and "height" are read as a page's tag is
// (the leading whole number, "100%" giving 100), but a view is at least 1 x 1 pixels and
// 640 x 360 when the tag gives no size; no view may be larger than the device renders, and
// no frame may hold more than kMaxFramePixels.
#include "KRTGLContext.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelm::host {

// 128 MiB as RGBA8: 8K (7680 x 4320) fits.
constexpr int64_t kMaxFramePixels = int64_t{1} << 25;

using ViewAttributes = std::map<std::string, std::string>;

// Writes each view's width and height as the host uses them. Answers one warning for each
// value that is not a plain whole number from 1 up, naming the value used.
std::vector<std::string> SettleViewSizes(std::vector<ViewAttributes>& views);

// Why a view of views (settled) cannot be played, or empty when all can.
std::string CheckViewSizes(const std::vector<ViewAttributes>& views,
                           const KRTGLSurfaceLimits& limits);

} // namespace quelm::host
