/*
 * Turns the argument list into a checked HostOptions, or into one message saying what is wrong.
 * ParseHostOptions walks the arguments, handles the plain switches itself and looks up those with
 * a value in a table of small reader functions, which share an OptionReader and answer an empty
 * string on success. Checks that need the whole command line follow the walk, and the page file is
 * read only then, so its views come after those of the command line. The first error ends the
 * parse.
 */
#include "HostOptions.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace quelm::host {

namespace {

// Accepts text only when strtoll consumes it to the end and the number lies in low..high, both
// included: "12" passes, "12x" stops at the x and is refused. value is written on success only, so
// a caller's default survives a refusal.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty() || text[0] == ' ' || text[0] == '+')
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// The counterpart of ParseInteger for fractions, with the same whole-text rule and inclusive
// bounds; value is again left alone on failure.
bool ParseSeconds(const std::string& text, double low, double high, double& value) {
    if (text.empty() || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also reads "nan" and "inf". A NaN compares false with both bounds and would pass the
    // range check, hence the isfinite test.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A relative local file of a page file, from the page file's folder.
std::string FromPageFolder(const std::string& page, const std::string& file) {
    // Addresses with a scheme, absolute paths and an empty name are returned unchanged.
    if (!IsLocalFile(file) || std::filesystem::path(file).is_absolute())
        return file;
    std::error_code ec;
    // The page path is made absolute first, so the result does not depend on the working directory
    // later on. With the page /p/pages/a.json, the file ../m/x becomes /p/m/x; the dots are folded
    // in the text alone, without looking at the disk.
    const std::filesystem::path folder = std::filesystem::absolute(page, ec).parent_path();
    return ec ? file : (folder / file).lexically_normal().string();
}

// A page file: {"views": [{attributes}, ...]} or the list alone; attribute values are
// texts or numbers.
std::string ReadPageFile(const std::string& path, HostOptions& options) {
    // Answers an empty string on success, otherwise the reason. Views are appended as they are
    // read, so after an error options may already hold the earlier ones; the caller must look at
    // the error first.
    std::string error;
    const std::optional<std::string> text = ReadInputFile(path, "the page file ", error);
    if (!text)
        return error;
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next test catches.
    const nlohmann::json page = nlohmann::json::parse(*text, nullptr, false);
    if (page.is_discarded())
        return "the page file " + path + " is not JSON";
    // Points at the list wherever it lies, so that both accepted layouts share the checks and the
    // loop below. Other keys beside "views" are ignored.
    const nlohmann::json* views = &page;
    if (page.is_object()) {
        if (!page.contains("views"))
            return "the page file " + path + " has no \"views\" list";
        views = &page["views"];
    }
    if (!views->is_array() || views->empty())
        return "the page file " + path + " needs a non-empty list of views";
    for (const auto& view : *views) {
        if (!view.is_object())
            return "a view in " + path + " is not an object of attributes";
        std::map<std::string, std::string> attributes;
        for (const auto& [name, value] : view.items()) {
            if (value.is_string())
                attributes[name] = value.get<std::string>();
            else if (value.is_number_integer())
                attributes[name] = std::to_string(value.get<int64_t>());
            else if (value.is_number())
                attributes[name] = value.dump();
            else
                return "the attribute \"" + name + "\" in " + path + " is neither text nor number";
        }
        // Only page files get this treatment; a relative file given with --attr stays as typed.
        if (const auto file = attributes.find("file"); file != attributes.end())
            file->second = FromPageFolder(path, file->second);
        options.views.push_back(std::move(attributes));
    }
    return {};
}

} // namespace

// what is put directly before the path in the messages, so it has to end with a space, as "the
// page file " does.
std::optional<std::string> ReadInputFile(const std::string& path, const std::string& what,
                                         std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + what + path;
        return std::nullopt;
    }
    std::string text;
    char block[1 << 16];
    // The last block is usually short: read then fails although gcount is above 0, and the second
    // condition lets that block in. The next read yields nothing and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        // Checked before the append, so text never grows past the limit; a file of exactly the
        // limit is accepted.
        if (text.size() + static_cast<size_t>(in.gcount()) > HostOptions::kMaxInputFileBytes) {
            error = what + path + " holds more than " +
                    std::to_string(HostOptions::kMaxInputFileBytes >> 20) + " MiB";
            return std::nullopt;
        }
        text.append(block, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end of the file sets the fail bit as well, so only the bad bit tells a real
    // read error from a normal end.
    if (in.bad()) {
        error = "cannot read " + what + path;
        return std::nullopt;
    }
    return text;
}

bool IsLocalFile(const std::string& file) {
    return !file.empty() && file.find("://") == std::string::npos;
}

// A frame count wins over seconds; ParseHostOptions refuses the two together, so the order matters
// only for options filled in elsewhere.
int64_t HostOptions::FrameCount() const {
    if (frames > 0)
        return frames;
    // A part of a frame counts as a whole one: 2.5 s at 25 fps is 62.5, hence 63 frames. The small
    // subtraction absorbs rounding: 0.07 * 100 comes out slightly above 7 and would otherwise give
    // 8. The lower bound of 1 covers times so short that the subtraction takes them below zero.
    if (seconds > 0)
        return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(seconds * fps - 1e-9)));
    return kDefaultFrames;
}

const char* HostUsage() {
    // The limits and defaults are written out as digits here and again in the readers' messages; a
    // change to the constants in HostOptions has to be carried into both.
    return "usage: quelm_host [options]\n"
           "Plays a page of player views headless and writes what the page would get.\n"
           "\n"
           "The page (with no view given, the demo package plays: id demo, 640 x 360):\n"
           "  --view                 starts a view; the --attr options after it are its tag\n"
           "                         attributes (a first --attr starts a view by itself)\n"
           "  --attr NAME=VALUE      a tag attribute: file, server, width, height, id, channel\n"
           "  --page FILE            views from a JSON file: {\"views\": [{\"file\": ...}, ...]}\n"
           "                         (a relative local file is taken from FILE's folder)\n"
           "Sizes: width and height count by their leading whole number, at least 1 (a warning\n"
           "names the value used otherwise); 640 x 360 when not given. A view may be as large\n"
           "as the OpenGL device renders, and a frame at most 33554432 pixels (128 MiB).\n"
           "Time (the virtual clock by default: runs need no waiting, and are deterministic\n"
           "while the page's scenes fit its frames; a page too heavy for its frame rate is\n"
           "shared by the time the scenes' work took, as on the real clock):\n"
           "  --frames N             run N frames (1 .. 1000000; default 60)\n"
           "  --seconds S            run S seconds (0 < S <= 36000)\n"
           "  --fps N                frames per second of the run (1 .. 240; default 30)\n"
           "  --real-time            run on the real clock instead\n"
           "Each view's file is waited for before the run's time starts, until it has been\n"
           "imported, loaded and taken in, or has failed (at most 60 s).\n"
           "Page calls and mouse events:\n"
           "  --calls FILE           JSON lines, each {\"time\": s, \"view\": index or id,\n"
           "                         \"method\": name, \"arguments\": [...]} or, for the mouse,\n"
           "                         {\"time\": s, \"view\": v, \"mouse\": \"mouseDown\", \"x\": px,\n"
           "                         \"y\": px, \"clicks\": n} (mouseDown, mouseUp, rightMouseDown,\n"
           "                         rightMouseUp, mouseMoved, mouseDragged, rightMouseDragged)\n"
           "Frames (PNG, opaque, written while the run goes on):\n"
           "  --out DIR              every frame of every view: DIR/frame_NNNNN.png\n"
           "                         (DIR/viewV_frame_NNNNN.png with several views); with\n"
           "                         --real-time a frame the loop reaches after its time, or\n"
           "                         while the PNG writers are all busy, is dropped (never\n"
           "                         written as a copy of another) and counted on standard\n"
           "                         error\n"
           "  --png T:PATH           the first view's frame at T seconds (repeatable)\n"
           "Local sources:\n"
           "  --allow-folder DIR     lets views read local files inside DIR (repeatable); the\n"
           "                         folder of a local file given as a view's file (--attr or\n"
           "                         --page) is allowed too; otherwise only the cache and\n"
           "                         bundle folders are\n"
           "  --help                 this text\n"
           "\n"
           "Every page callback is one JSON line on standard output; diagnostics go to\n"
           "standard error. Exit status: 0 done, 1 the run failed (a view's file did not load,\n"
           "a frame could not be written; said in one line each), 2 bad arguments.\n";
}

namespace {

// What reading the options builds up besides the options themselves.
struct OptionReader {
    // Refers to the options inside the result of ParseHostOptions, so readers store straight into
    // what is returned.
    HostOptions& options;
    // Set by the first --view or --attr and never cleared: from then on each --attr goes to the
    // newest view.
    bool viewOpen = false;

    void OpenView() {
        options.views.emplace_back();
        viewOpen = true;
    }
};

// An option that takes a value: it stores the value, or answers why it cannot.
using ValueOption = std::string (*)(OptionReader&, const std::string&);

// Splits at the first equals sign, so the value may hold more of them: file=a=b gives the name
// "file" and the value "a=b". An empty value is stored, an empty name refused, and a name repeated
// within a view replaces the earlier value.
std::string ReadAttribute(OptionReader& reader, const std::string& value) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0)
        return "--attr needs NAME=VALUE, not " + value;
    if (!reader.viewOpen)
        reader.OpenView();
    std::string attribute = value.substr(0, equals);
    for (char& c : attribute)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reader.options.views.back()[attribute] = value.substr(equals + 1);
    return {};
}

std::string ReadFrames(OptionReader& reader, const std::string& value) {
    int64_t number = 0;
    // Starts at 1 because 0 stands for "not given" in HostOptions.
    if (!ParseInteger(value, 1, HostOptions::kMaxFrames, number))
        return "--frames needs a whole number from 1 to 1000000, not " + value;
    reader.options.frames = number;
    return {};
}

std::string ReadSeconds(OptionReader& reader, const std::string& value) {
    double& seconds = reader.options.seconds;
    // The bounds of ParseSeconds include 0, so zero has to be refused separately; stored, it would
    // read as "not given".
    if (!ParseSeconds(value, 0, HostOptions::kMaxSeconds, seconds) || seconds <= 0)
        return "--seconds needs a number above 0 and at most 36000, not " + value;
    return {};
}

std::string ReadFps(OptionReader& reader, const std::string& value) {
    int64_t number = 0;
    if (!ParseInteger(value, 1, HostOptions::kMaxFps, number))
        return "--fps needs a whole number from 1 to 240, not " + value;
    // The narrowing loses nothing, since the range check has already held the number to kMaxFps.
    reader.options.fps = static_cast<int32_t>(number);
    return {};
}

std::string ReadSnapshot(OptionReader& reader, const std::string& value) {
    const size_t colon = value.find(':');
    Snapshot shot;
    // The first colon separates the parts, so the path may contain others: 2.5:out/a:b.png gives
    // 2.5 s and out/a:b.png. Both parts are required, and a time of 0 is allowed here.
    if (colon == std::string::npos || colon + 1 == value.size() ||
        !ParseSeconds(value.substr(0, colon), 0, HostOptions::kMaxSeconds, shot.time))
        return "--png needs T:PATH with T in seconds (0 .. 36000), not " + value;
    shot.path = value.substr(colon + 1);
    reader.options.snapshots.push_back(std::move(shot));
    return {};
}

std::string ReadOutFolder(OptionReader& reader, const std::string& value) {
    if (value.empty())
        return "--out needs a folder";
    reader.options.outDir = value;
    return {};
}

std::string ReadAllowedFolder(OptionReader& reader, const std::string& value) {
    if (value.empty())
        return "--allow-folder needs a folder";
    reader.options.allowedFolders.push_back(value);
    return {};
}

std::string ReadPageFileName(OptionReader& reader, const std::string& value) {
    // Only the name is kept; a later --page replaces it, and the file is opened after all
    // arguments have been read.
    reader.options.pageFile = value;
    return {};
}

std::string ReadCallsFileName(OptionReader& reader, const std::string& value) {
    reader.options.callsFile = value;
    return {};
}

// A new option with a value needs an entry here and a line in HostUsage; switches without a value
// are handled in ParseHostOptions before the lookup. The table is built on the first call.
const std::map<std::string, ValueOption>& ValueOptions() {
    static const std::map<std::string, ValueOption> table = {
        {"--attr", ReadAttribute},
        {"--page", ReadPageFileName},
        {"--frames", ReadFrames},
        {"--seconds", ReadSeconds},
        {"--fps", ReadFps},
        {"--calls", ReadCallsFileName},
        {"--out", ReadOutFolder},
        {"--png", ReadSnapshot},
        {"--allow-folder", ReadAllowedFolder},
    };
    return table;
}

} // namespace

ParsedOptions ParseHostOptions(const std::vector<std::string>& arguments) {
    ParsedOptions result;
    HostOptions& o = result.options;
    // Returns a copy of the result as filled so far, with the message set; the options in it may
    // be incomplete.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    OptionReader reader{o};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Ends the parse at once: arguments after it are not looked at, and the checks below are
        // skipped. An error in an earlier argument has already been returned by then.
        if (name == "--help" || name == "-h") {
            o.help = true;
            return result;
        }
        if (name == "--view") {
            reader.OpenView();
            continue;
        }
        if (name == "--real-time") {
            o.realTime = true;
            continue;
        }
        const auto option = ValueOptions().find(name);
        if (option == ValueOptions().end())
            return fail("unknown option " + name);
        if (i + 1 >= arguments.size())
            return fail(name + " needs a value");
        // The next argument is taken as the value whatever it looks like: after --out, even --help
        // is a folder name. The increment makes the loop step over it.
        std::string error = option->second(reader, arguments[++i]);
        if (!error.empty())
            return fail(std::move(error));
    }
    // Tested after the loop, so the order of the two options on the command line does not matter.
    if (o.frames > 0 && o.seconds > 0)
        return fail("give --frames or --seconds, not both");
    if (!o.pageFile.empty()) {
        std::string error = ReadPageFile(o.pageFile, o);
        if (!error.empty())
            return fail(std::move(error));
    }
    // Runs after the page file is read, so an empty object in its list is refused as well. Having
    // no views at all passes, and o.views stays empty.
    for (const auto& view : o.views)
        if (view.empty())
            return fail("a --view without any --attr");
    return result;
}

} // namespace quelm::host
