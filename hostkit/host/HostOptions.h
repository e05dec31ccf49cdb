#pragma once
// The headless host's command line: the page (views from tag attributes, on the command line
// or in a JSON page file), how long and on which clock it runs, the page calls it plays, the
// frames it writes and the folders it lets local sources come from.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quelm::host {

struct Snapshot {
    double time = 0; // seconds after the start
    std::string path;
};

struct HostOptions {
    // One attribute set per view, in embedding order: the command line's, then the page
    // file's.
    std::vector<std::map<std::string, std::string>> views;
    std::string pageFile;
    int64_t frames = 0;   // 0: not given
    double seconds = 0;   // 0: not given
    int32_t fps = 30;
    bool realTime = false;
    std::string callsFile;
    std::vector<Snapshot> snapshots;
    std::string outDir;
    std::vector<std::string> allowedFolders;
    bool help = false;

    static constexpr int64_t kMaxFrames = 1000000;
    static constexpr double kMaxSeconds = 36000;
    static constexpr int32_t kMaxFps = 240;
    static constexpr int64_t kDefaultFrames = 60;
    // The most a page file or a calls file holds: a calls file with a page call every
    // frame of a ten-minute run at 60 frames a second takes under 4 MiB.
    static constexpr size_t kMaxInputFileBytes = size_t{64} << 20;

    // The frames the run covers (from --frames, --seconds or the default).
    int64_t FrameCount() const;
};

struct ParsedOptions {
    HostOptions options;
    std::string error; // empty when the arguments are good
};

// Reads the arguments (without the program name). A page file is read here as well, so
// that every bad argument is reported before anything starts. A relative local "file" in a
// page file is taken from the page file's folder, as a page's relative address would be.
ParsedOptions ParseHostOptions(const std::vector<std::string>& arguments);

// The text of a page or calls file, read to at most HostOptions::kMaxInputFileBytes (a
// longer one, or a device that never ends, is refused as soon as it passes them); nothing and
// the reason when it cannot be read or is too long. what names the file in the reason.
std::optional<std::string> ReadInputFile(const std::string& path, const std::string& what,
                                         std::string& error);

// A "file" attribute that names a local file (not an address with a scheme).
bool IsLocalFile(const std::string& file);

// The --help text.
const char* HostUsage();

} // namespace quelm::host
