#include "JsonLinesPage.h"

#include "RunLoopClock.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace hostkit {

namespace {

// Whole numbers as the page would print them (3, not 3.0), as long as a double holds them
// exactly; JSON has no NaN or infinity.
nlohmann::ordered_json NumberJson(double number) {
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    if (!std::isfinite(number))
        return nullptr;
    if (number == std::trunc(number) && std::fabs(number) <= kExactIntegers)
        return static_cast<int64_t>(number);
    return number;
}

nlohmann::ordered_json JsonOf(const WebScriptValue& value) {
    switch (value.kind()) {
    case WebScriptValue::Kind::Boolean:
        return value.AsBoolean();
    case WebScriptValue::Kind::Number:
        return NumberJson(value.AsNumber());
    case WebScriptValue::Kind::Text:
        return value.TextAsUtf8();
    default:
        return nullptr;
    }
}

} // namespace

JsonLinesPage::JsonLinesPage(std::FILE* out, const RunLoopClock* clock)
    : m_out(out), m_clock(clock) {}

std::string JsonLinesPage::LineFor(const std::string& name,
                                   const std::vector<WebScriptValue>& arguments) const {
    nlohmann::ordered_json line;
    if (m_clock)
        line["time"] = m_clock->Seconds();
    line["function"] = name;
    line["arguments"] = nlohmann::ordered_json::array();
    for (const WebScriptValue& argument : arguments)
        line["arguments"].push_back(JsonOf(argument));
    // Texts are already valid UTF-8; the replacing handler keeps a bad name from throwing.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void JsonLinesPage::callWebScriptMethod(const std::string& name,
                                        const std::vector<WebScriptValue>& arguments) {
    const std::string line = LineFor(name, arguments) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

} // namespace hostkit
