/*
 * Settles the pixel size of each view and then tests it against what can be rendered.
 * SettleViewSizes rewrites the width and height attributes as plain whole numbers; CheckViewSizes
 * reads them back and reports the first view that is too large. Settling has to come first, since
 * the check expects both attributes to be present.
 */
#include "ViewSizes.h"

#include "PlugInArguments.h"

#include <algorithm>

namespace quelm::host {

namespace {

constexpr struct {
    const char* name;
    const char* missing;
} kSides[] = {{"width", "640"}, {"height", "360"}};

std::string ViewName(size_t index) {
    return "view " + std::to_string(index);
}

// Throws std::out_of_range when the attribute is absent. The 64-bit result keeps width * height
// from overflowing in the caller.
int64_t Side(const ViewAttributes& view, const char* name) {
    return hostkit::PlugInArguments::LeadingInteger(view.at(name));
}

} // namespace

std::vector<std::string> SettleViewSizes(std::vector<ViewAttributes>& views) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < views.size(); ++i) {
        for (const auto& side : kSides) {
            auto [value, added] = views[i].try_emplace(side.name, side.missing);
            if (added)
                continue;
            // Comparing the text, not the number, catches trailing characters: "100%" is used as
            // 100 and warned about, and "0" becomes 1.
            const std::string used = std::to_string(
                std::max(hostkit::PlugInArguments::LeadingInteger(value->second), 1));
            if (used != value->second)
                warnings.push_back(ViewName(i) + ": " + side.name + "=" + value->second +
                                   " is not a whole number of pixels from 1 up; using " + used);
            value->second = used;
        }
    }
    return warnings;
}

std::string CheckViewSizes(const std::vector<ViewAttributes>& views,
                           const KRTGLSurfaceLimits& limits) {
    for (size_t i = 0; i < views.size(); ++i) {
        const int64_t width = Side(views[i], "width");
        const int64_t height = Side(views[i], "height");
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        if (width > limits.maxWidth || height > limits.maxHeight ||
            width * height > limits.maxPixels)
            return ViewName(i) + ": " + size + " is larger than this device renders (at most " +
                   std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight) +
                   ", " + std::to_string(limits.maxPixels) + " pixels)";
        // The limit itself is allowed: 8192 x 4096 is exactly 33554432 pixels and passes. In the
        // message, four bytes a pixel shifted down by 20 bits gives 128 MiB.
        if (width * height > kMaxFramePixels)
            return ViewName(i) + ": " + size + " frames would hold " +
                   std::to_string(width * height) + " pixels; at most " +
                   std::to_string(kMaxFramePixels) + " (" +
                   std::to_string(kMaxFramePixels * 4 >> 20) + " MiB) a frame";
    }
    return {};
}

} // namespace quelm::host
