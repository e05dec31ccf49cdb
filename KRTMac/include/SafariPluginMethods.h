#pragma once
// The page's methods on a plug-in view, as one table: the selector texts the page may call
// (the operation name and one colon per argument), the parameter types the page's values
// are converted to, and the operation behind each. The host's script bridge builds its
// method table from it and converts the page's values by its rules (unsigned ids saturate,
// texts arrive as 32-bit characters).
//
// The exposure list has 121 texts; three name operations the view does not have and one
// ("ToggleFullscreen " with its trailing blank) never matches the view's operation, so the
// page sees 117 methods.
#include "KRTMacPageValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SafariPlugin;

enum class KRTMacParameter { Unsigned32, Long, Int, Int64, Float, Double, Text, TextOrNumber };

// The arguments of one page call, already converted to the declared types.
class KRTMacArguments {
public:
    virtual ~KRTMacArguments() = default;
    virtual uint32_t Unsigned32(size_t index) const = 0;
    virtual int32_t Long(size_t index) const = 0; // Long and Int
    virtual int64_t Int64(size_t index) const = 0;
    virtual float Float(size_t index) const = 0;
    virtual double Double(size_t index) const = 0;
    virtual std::wstring Text(size_t index) const = 0; // Text and TextOrNumber
};

struct SafariPluginMethod {
    using Result = std::optional<KRTMacPageValue>; // nothing: no result for the page
    using Operation = Result (*)(SafariPlugin& view, const KRTMacArguments& arguments);

    const char* selector;
    std::vector<KRTMacParameter> parameters;
    Operation operation;
};

namespace SafariPluginMethods {

// The selector texts the page may call, in table order (121).
const std::vector<std::string>& ExposedSelectors();
// The view's scriptable operations under their own selectors.
const std::vector<SafariPluginMethod>& Operations();

} // namespace SafariPluginMethods
