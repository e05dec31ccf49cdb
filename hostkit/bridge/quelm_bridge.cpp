// The page bridge program: serves the demo page and the script module on 127.0.0.1 and runs
// the views of every page that opens it on this process's main thread, on the real clock.
// The first line on standard output is the page's address (with the session's token); the
// player's own output goes to standard error. Ends on SIGINT, SIGTERM or SIGHUP: at once when
// the main thread is free, within kStopGrace when a page call holds it (or at a second signal).
#include "BridgeMainLoop.h"
#include "BridgeStopSignals.h"
#include "PageBridgeHost.h"
#include "PageBridgeServer.h"

#include "HostProcess.h"
#include "MacHostServices.h"
#include "RunLoop.h"
#include "RunLoopClock.h"
#include "UtfConverter.h"
#include "import/KRT_LocalSourceFolders.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "quelm_bridge [--port N] [--allow-folder DIR]...\n"
    "  Serves the player's demo page and script module on 127.0.0.1 and prints the page's\n"
    "  address (with its token) as the first line on standard output.\n"
    "  --port N           the port, 0 to 65535 (0, the default: one the system picks)\n"
    "  --allow-folder DIR a folder the pages' local \"file\" sources may come from, besides\n"
    "                     the cache and the bundle (repeatable)\n";

// From a stop signal to the end of the process, whatever the main thread is doing.
constexpr std::chrono::seconds kStopGrace{5};

// Every page connection, view and engine thread takes descriptors: use all the system
// grants this process, not the customary soft limit of 1,024.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::fprintf(stderr, "quelm_bridge: the descriptor limit stays at %llu\n",
                     static_cast<unsigned long long>(soft));
}

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "quelm_bridge: %s\n(quelm_bridge --help lists the options)\n",
                 message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long port = 0;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((option == "--port" || option == "--allow-folder") && i + 1 >= argc)
            return BadArguments(option + " needs a value");
        if (option == "--port") {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || port < 0 || port > 65535)
                return BadArguments("--port needs a whole number from 0 to 65535");
        } else if (option == "--allow-folder") {
            folders.push_back(argv[++i]);
        } else {
            return BadArguments("unknown option " + option);
        }
    }

    RaiseDescriptorLimit();
    hostkit::PrepareHostProcess(QUELM_HOST_BUNDLE_DIR);
    for (const std::string& folder : folders)
        if (!KRT_LocalSourceFolders::AllowFolder(UtfConverter::FromUtf8(folder)))
            return BadArguments("not a folder: " + folder);
    const std::string demo =
        std::string(std::getenv("QUELM_BUNDLE_DIR")) + "/Contents/Resources/demo.krt";

    // Signals are taken by one thread that ends the main loop; a page that goes away while
    // a frame is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t stopSignals = hostkit::BridgeStopSignals::Block();

    hostkit::RealClock clock;
    hostkit::RunLoop loop(clock);
    hostkit::MacHostServices host(loop);
    hostkit::MainThreadQueue queue;
    hostkit::PageBridgeHost pages(host, loop, queue);
    hostkit::PageBridgeServer server(pages, hostkit::PageBridgeHost::Documents(demo));
    std::string error;
    if (!server.Start(static_cast<uint16_t>(port), error)) {
        std::fprintf(stderr, "quelm_bridge: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.PageAddress().c_str());
    std::fflush(stdout);
    // Whatever the player prints from now on (its console log) goes to standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);

    {
        // The signal thread only stops the queue; this thread ends the pages and the server,
        // then lets the watch go (its thread joined) before anything it saw is destroyed.
        const hostkit::BridgeStopSignals stopWatch(stopSignals, queue, kStopGrace);
        hostkit::RunBridgeMainLoop(loop, queue);
        server.Stop();
        // What the network thread posted and no one ran holds its connections: they go while
        // the server's context is still there.
        queue.Clear();
        pages.CloseAll();
    }
    std::fprintf(stderr, "quelm_bridge: stopped\n");
    return 0;
}
