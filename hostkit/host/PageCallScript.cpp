/*
 * Turns a text of JSON lines into a list of page events in time order. Read fetches the text and
 * hands it to Parse, which goes through it line by line and has ReadEvent check and fill one event
 * at a time, with ValueOf converting the arguments of a call. A reason is passed back as a string,
 * and an empty one means the line was good. The first bad line ends the parse, so a script holds
 * either its events or an error, not both.
 */
#include "PageCallScript.h"

#include "HostOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>

namespace quelm::host {

namespace {

using hostkit::MouseEventType;
using hostkit::WebScriptValue;


// Only scalars convert. An array or object gives nullopt, which ReadEvent turns into an error for
// the whole line; a JSON null is a real value here and not a failure.
std::optional<WebScriptValue> ValueOf(const nlohmann::json& value) {
    if (value.is_null())
        return WebScriptValue::Null();
    if (value.is_boolean())
        return WebScriptValue::Boolean(value.get<bool>());
    if (value.is_number())
        return WebScriptValue::Number(value.get<double>());
    if (value.is_string())
        return WebScriptValue::TextFromUtf8(value.get<std::string>());
    return std::nullopt;
}

// The event of one line, or the reason it is bad.
std::string ReadEvent(const nlohmann::json& line, double maxTime, PageEvent& event) {
    // This check comes first because the key look-ups below need an object.
    if (!line.is_object())
        return "not a JSON object";
    if (!line.contains("time") || !line["time"].is_number())
        return "\"time\" (seconds) is missing";
    event.time = line["time"].get<double>();
    if (!std::isfinite(event.time) || event.time < 0 || event.time > maxTime)
        return "\"time\" is outside 0 .. the run's length";
    if (!line.contains("view"))
        return "\"view\" (index or id) is missing";
    const auto& view = line["view"];
    // A negative or fractional number falls through to the error, so viewIndex is not negative
    // once set. Exactly one of viewIndex and viewId is filled from the line.
    if (view.is_number_integer() && view.get<int64_t>() >= 0)
        event.viewIndex = view.get<int64_t>();
    else if (view.is_string())
        event.viewId = view.get<std::string>();
    else
        return "\"view\" is neither an index from 0 nor an id";

    // A line with "method" is a page call and returns before "mouse" is looked at, so a line with
    // both keys gives only the call.
    if (line.contains("method")) {
        if (!line["method"].is_string() || line["method"].get<std::string>().empty())
            return "\"method\" is not a name";
        event.method = line["method"].get<std::string>();
        if (line.contains("arguments")) {
            if (!line["arguments"].is_array())
                return "\"arguments\" is not a list";
            for (const auto& argument : line["arguments"]) {
                auto value = ValueOf(argument);
                if (!value)
                    return "an argument is neither null, a boolean, a number nor a text";
                event.arguments.push_back(std::move(*value));
            }
        }
        return {};
    }
    if (!line.contains("mouse") || !line["mouse"].is_string())
        return "neither \"method\" nor \"mouse\"";
    const std::string name = line["mouse"].get<std::string>();
    const std::optional<MouseEventType> type = hostkit::MouseEventTypeByName(name);
    if (!type)
        return "unknown mouse event " + name;
    hostkit::MouseEvent mouse;
    mouse.type = *type;
    for (const char* axis : {"x", "y"})
        if (!line.contains(axis) || !line[axis].is_number())
            return std::string("\"") + axis + "\" (pixels) is missing";
    mouse.x = line["x"].get<double>();
    mouse.y = line["y"].get<double>();
    // Without "clicks" the event keeps the click count a new MouseEvent starts with.
    if (line.contains("clicks")) {
        if (!line["clicks"].is_number_integer() || line["clicks"].get<int64_t>() < 1 ||
            line["clicks"].get<int64_t>() > 100)
            return "\"clicks\" is not a count from 1 to 100";
        // The range check above means the narrowing to 32 bits loses nothing.
        mouse.clickCount = static_cast<int32_t>(line["clicks"].get<int64_t>());
    }
    event.mouse = mouse;
    return {};
}

} // namespace

PageCallScript PageCallScript::Parse(const std::string& text, double maxTime) {
    PageCallScript script;
    std::istringstream in(text);
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        // The carriage return counts as blank so that empty lines of a file with CRLF ends are
        // skipped too. Skipped lines still advance number, so an error names the line as an editor
        // shows it.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // The false argument turns exceptions off: bad JSON comes back as a discarded value, which
        // is tested before ReadEvent sees it.
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        PageEvent event;
        std::string reason =
            parsed.is_discarded() ? std::string("not JSON") : ReadEvent(parsed, maxTime, event);
        if (!reason.empty()) {
            script.error = "line " + std::to_string(number) + ": " + reason;
            script.events.clear();
            return script;
        }
        script.events.push_back(std::move(event));
    }
    // The sort must be stable: with times 2, 1, 1 the two events at 1 come first, still in the
    // order they were written.
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const PageEvent& a, const PageEvent& b) { return a.time < b.time; });
    return script;
}

PageCallScript PageCallScript::Read(const std::string& path, double maxTime) {
    std::string error;
    const std::optional<std::string> text = ReadInputFile(path, "", error);
    if (!text) {
        PageCallScript script;
        script.error = error;
        return script;
    }
    return Parse(*text, maxTime);
}

} // namespace quelm::host
