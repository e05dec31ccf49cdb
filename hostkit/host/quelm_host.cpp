// The headless host: embeds player views from tag attributes, runs them on a virtual (or the
// real) clock, plays timed page calls and mouse events, prints every page callback as a
// JSON line on standard output and writes the views' frames as PNG files.
#include "AudioBackEnd.h"
#include "HostOptions.h"
#include "HostProcess.h"
#include "HostSession.h"
#include "PageCallScript.h"
#include "ViewSizes.h"

#include "KRTGLContext.h"
#include "UtfConverter.h"
#include "import/KRT_LocalSourceFolders.h"

#include <atomic>
#include <csignal>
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

// With no view given, the page is the demo package of the bundle.
std::string AddDemoView(quelm::host::HostOptions& options) {
    const char* const bundle = std::getenv("QUELM_BUNDLE_DIR");
    const std::string demo = std::string(bundle ? bundle : "") + "/Contents/Resources/demo.krt";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(demo, ec))
        return "no view given, and no demo package at " + demo +
               " to play instead: give --view/--attr or --page";
    options.views.push_back({{"id", "demo"}, {"file", demo}});
    return {};
}

// The folders local sources may come from besides the cache and the bundle: the ones named
// by --allow-folder and those of the views' local files.
std::string AllowFolders(const quelm::host::HostOptions& options) {
    std::vector<std::string> folders = options.allowedFolders;
    for (const auto& view : options.views) {
        const auto file = view.find("file");
        if (file != view.end() && quelm::host::IsLocalFile(file->second)) {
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

// The run ends between two frames on SIGINT, SIGTERM or SIGHUP (its terminal closed), as at
// its end: downloads stop and their unfinished files go, the views end and the cache folder
// is let go. A second signal ends the process at once (the handler is reset by the first).
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    g_stopSignal.store(signal);
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaction(stop, &action, nullptr);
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

    // Resources come from the build tree's bundle unless the caller points elsewhere.
    hostkit::PrepareHostProcess(QUELM_HOST_BUNDLE_DIR);
    if (options.views.empty()) {
        const std::string demoError = AddDemoView(options);
        if (!demoError.empty())
            return BadArguments(demoError);
    }
    for (const std::string& warning : quelm::host::SettleViewSizes(options.views))
        std::fprintf(stderr, "quelm_host: %s\n", warning.c_str());
    KRTGLSurfaceLimits limits;
    std::string error;
    if (!KRTGLContext::QuerySurfaceLimits(limits, &error)) {
        std::fprintf(stderr, "quelm_host: no OpenGL context: %s\n", error.c_str());
        return 1;
    }
    const std::string sizeError = quelm::host::CheckViewSizes(options.views, limits);
    if (!sizeError.empty())
        return BadArguments(sizeError);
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

    int status = 0;
    {
        quelm::host::HostSession session(options, pageLines);
        CatchStopSignals();
        session.StopOn(g_stopSignal);
        const bool started = session.Start(error);
        if (started && !hostkit::HasAudioDevice())
            std::fprintf(stderr, "quelm_host: no sound device could be opened; the run is "
                                 "silent\n");
        if (!started || !session.Run(script, error)) {
            std::fprintf(stderr, "quelm_host: %s\n", error.c_str());
            status = 1;
        }
        if (started && session.ReportFilesNotShown() > 0)
            status = 1;
    }
    std::fclose(pageLines);
    return status;
}
