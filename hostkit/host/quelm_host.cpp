// The headless host: embeds player views from tag attributes, runs them on a virtual (or the
// real) clock, plays timed page calls and mouse events, prints every page callback as a
// JSON line on standard output and writes the views' frames as PNG files.
#include "HostOptions.h"
#include "HostSession.h"
#include "PageCallScript.h"

#include "KRTPlatform.h"
#include "UtfConverter.h"
#include "import/KRT_LocalSourceFolders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quelm_host: %s\n(quelm_host --help lists the options)\n",
                 message.c_str());
    return 2;
}

// A "file" attribute that names a local file (not an address with a scheme).
bool IsLocalFile(const std::string& file) {
    return !file.empty() && file.find("://") == std::string::npos;
}

// The folders local sources may come from besides the cache and the bundle: the ones named
// by --allow-folder and those of local files given by --attr on the command line.
std::string AllowFolders(const quelm::host::HostOptions& options) {
    std::vector<std::string> folders = options.allowedFolders;
    for (size_t i = 0; i < options.commandLineViews; ++i) {
        const auto file = options.views[i].find("file");
        if (file != options.views[i].end() && IsLocalFile(file->second)) {
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(file->second, ec);
            if (!ec && std::filesystem::is_regular_file(absolute, ec))
                folders.push_back(absolute.parent_path().string());
            else
                return "no such file: " + file->second;
        }
    }
    for (const std::string& folder : folders)
        if (!KRT_LocalSourceFolders::AllowFolder(UtfConverter::FromUtf8(folder)))
            return "not a folder: " + folder;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    quelm::host::ParsedOptions parsed = quelm::host::ParseHostOptions(arguments);
    if (parsed.options.help) {
        std::fputs(quelm::host::HostUsage(), stdout);
        return 0;
    }
    if (!parsed.error.empty())
        return BadArguments(parsed.error);
    quelm::host::HostOptions& options = parsed.options;

    const double length = static_cast<double>(options.FrameCount()) / options.fps;
    for (const auto& shot : options.snapshots)
        if (shot.time > length)
            return BadArguments("--png time " + std::to_string(shot.time) +
                                " s is after the run's end");
    quelm::host::PageCallScript script;
    if (!options.callsFile.empty()) {
        script = quelm::host::PageCallScript::Read(options.callsFile, length);
        if (!script.error.empty())
            return BadArguments(options.callsFile + ": " + script.error);
    }

    KRTPlatform::KeepHeapForRendering();
    // Resources come from the build tree's bundle unless the caller points elsewhere.
    setenv("QUELM_BUNDLE_DIR", QUELM_HOST_BUNDLE_DIR, 0);
    const std::string allowError = AllowFolders(options);
    if (!allowError.empty())
        return BadArguments(allowError);

    // Standard output carries the page's lines only: whatever else the player prints there
    // (its console log) goes to standard error.
    std::fflush(stdout);
    const int pageDescriptor = dup(STDOUT_FILENO);
    std::FILE* const pageLines = pageDescriptor < 0 ? nullptr : fdopen(pageDescriptor, "w");
    if (pageLines == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "quelm_host: cannot set the page's output apart\n");
        return 1;
    }

    std::string error;
    {
        quelm::host::HostSession session(options, pageLines);
        if (!session.Start(error) || !session.Run(script, error)) {
            std::fprintf(stderr, "quelm_host: %s\n", error.c_str());
            std::fclose(pageLines);
            return 1;
        }
    }
    std::fclose(pageLines);
    return 0;
}
