// A scene script's handler run as the player runs it, against the lua5.1 interpreter running
// the same handler. Ours: a player view made through the host layer's adapters (the view a
// browser page gets) plays a package written with the package writer (tools/krtpack): one
// square in the middle of the view, whose interactive function holds the script; the run loop
// draws a frame between two events, and each event is a click on the square, whose press
// picks the square, runs the script in the scene's state and calls its handler, on the thread
// that draws. The reference: a lua5.1 process (the interpreter Debian ships) that runs the
// same script as many times as ours ran it before the pairs, then calls the same handler
// whenever the benchmark asks.
//
// Each side is timed by the processor time of the thread that runs the handler: ours around
// the whole mouse event (picking and the script's run included), the interpreter's by its
// os.clock, which in a process of one thread is that thread's. The counter "process_ratio"
// gives ours timed by the whole player's processor time instead (every thread: the watchdog,
// the workers), as a script's os.clock in the player sees it. Ours and the reference take
// turns within each iteration (which goes first alternates); the figure is the median of the
// iterations' ratios.
//
// - PlayerHeldArithmetic/N: 2,000,000 additions while the scene holds N MiB (0 to 24, the most
//   a scene keeps between calls).
// - PlayerLibraryCalls: 100,000 rounds of string.len, math.floor, string.sub and table.insert.
#include "HostBenchSession.h"
#include "PythonOracle.h"
#include "ScriptBenchHandlers.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quelm::bench::HostBenchSession;
using quelm::bench::kArithmeticBody;
using quelm::bench::kLibraryCallsBody;

// The scene's script: the chunk that keeps the argument's MiB (ScriptBenchHandlers.h), the
// two handlers, and the press running the one measured.
std::string SceneScript(int mebibytes, const char* handler) {
    const std::string handlers = std::string("function Arithmetic()\n") + kArithmeticBody +
                                 "function LibraryCalls()\n" + kLibraryCallsBody +
                                 "OnLMouseDown = " + handler + "\n";
    return quelm::bench::HoldingScript(mebibytes, handlers.c_str());
}

// Clicks before the pairs: enough for the chunk to reach what it keeps.
int WarmEvents(int mebibytes) {
    return quelm::bench::HoldingRuns(mebibytes) + 1;
}

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The one-square package of the scene script, written with the package writer.
bool WritePackage(const std::filesystem::path& path, const std::string& script) {
    const std::string program =
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.package import build_package\n"
        "quad = {'indices': [0, 1, 2, 0, 2, 3], 'normals': [[0, 0, 1]] * 4,\n"
        "        'vertices': [[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.5, 0.5, 0], [-0.5, 0.5, 0]]}\n"
        "package = build_package({'records': [\n"
        "    {'kind': 'SCENE', 'id': 1, 'items': [['CAMERA_FGL', 100],\n"
        "        ['ACTIVE_CAMERA_INDEX_FUNC', 101], ['DIRECTOR', 180], ['ROOT_CONTAINER', 10]]},\n"
        "    {'kind': 'CAMERA_FGL', 'id': 100, 'position': [0, 0, 2.4], 'zoom': 45.0},\n"
        "    {'kind': 'ACTIVE_CAMERA_INDEX_FUNC', 'id': 101, 'index': 0},\n"
        "    {'kind': 'COLOR_F', 'id': 105, 'diffuse': [0.2, 0.6, 0.9], 'alpha': 1.0},\n"
        "    dict(kind='GEOMETRY_FGL', id=120, **quad),\n"
        "    {'kind': 'DIRECTOR_F3', 'id': 180, 'name': 'Main'},\n"
        "    {'kind': 'INTERACTIVE_FUNCTION', 'id': 190, 'name': 'square',\n"
        "     'script': sys.stdin.read()},\n"
        "    {'kind': 'SCENETREE_START', 'containers': [{'id': 10, 'entries': [\n"
        "        ['GEOMETRY_FGL', 120], ['COLOR_F', 105], ['INTERACTIVE_FUNCTION', 190]]}]},\n"
        "]})\n"
        "open(sys.argv[1], 'wb').write(package)\n";
    try {
        quelm::test::RunPython("import sys; sys.argv = ['', '" + path.string() + "']\n" + program,
                               script);
    } catch (...) {
        return false;
    }
    return std::filesystem::exists(path);
}

// A lua5.1 process (its files in folder) that runs the script runs times (as many as the
// player's warm-up clicks), then for each line it reads calls the handler of that name and
// answers with the os.clock seconds the call took.
class Interpreter {
public:
    Interpreter(const std::filesystem::path& folder, const std::string& script, int runs) {
        const std::filesystem::path scene = folder / "scene.lua";
        m_file = folder / "reference.lua";
        std::ofstream(scene) << script;
        std::ofstream(m_file) << "local chunk = assert(loadfile(arg[1]))\n"
                                 "for run = 1, tonumber(arg[2]) do chunk() end\n"
                                 "collectgarbage()\n"
                                 "io.stdout:setvbuf('no')\n"
                                 "for name in io.lines() do\n"
                                 "  local handler = _G[name]\n"
                                 "  local start = os.clock()\n"
                                 "  handler()\n"
                                 "  io.write(string.format('%.9f\\n', os.clock() - start))\n"
                                 "end\n";
        // The child only calls what is safe after a fork in a process with threads.
        const std::string count = std::to_string(runs);
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execlp("lua5.1", "lua5.1", m_file.c_str(), scene.c_str(), count.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~Interpreter() {
        if (m_in)
            fclose(m_in); // its loop ends at the end of its input
        if (m_out)
            fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The handler's processor seconds, or a negative number when the interpreter failed.
    double Call(const char* handler) {
        double seconds = -1.0;
        if (!m_in || !m_out || std::fprintf(m_in, "%s\n", handler) < 0 || std::fflush(m_in) != 0 ||
            std::fscanf(m_out, "%lf", &seconds) != 1)
            return -1.0;
        return seconds;
    }

private:
    std::filesystem::path m_file;
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

void RunPaired(benchmark::State& state, int mebibytes, const char* handler, const char* goal) {
    std::signal(SIGPIPE, SIG_IGN);
    quelm::bench::BenchCacheDir& cache = quelm::bench::HostBenchCache();
    const std::string script = SceneScript(mebibytes, handler);
    // A local package outside the cache folder, as a page names one.
    const quelm::test::TempDir folder;
    const std::filesystem::path package = folder.path() / "script.krt";
    if (!cache.Made() || !WritePackage(package, script)) {
        state.SkipWithError("the package could not be written");
        return;
    }
    HostBenchSession session(std::make_unique<hostkit::VirtualClock>(), 1, package.string());
    Interpreter reference(folder.path(), script, WarmEvents(mebibytes));
    if (!session.Ready()) {
        state.SkipWithError("the view did not come up with the package");
        return;
    }
    hostkit::MacPlugInView& view = session.PlugIn(0);
    const auto interval = hostkit::DurationFromSeconds(session.View(0).frameRate());
    // A click on the square: the press runs the handler (moves reach the engine at most
    // every 50 ms of the host's clock), the release an empty one.
    hostkit::MouseEvent click;
    click.x = quelm::bench::kHostViewWidth / 2;
    click.y = quelm::bench::kHostViewHeight / 2;
    const auto ours = [&](double& process) {
        const double thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double all = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        view.mouseDown(click);
        view.mouseUp(click);
        process = Seconds(CLOCK_PROCESS_CPUTIME_ID) - all;
        return Seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    };
    // The pointer goes over the square first (the engine takes a move 50 ms of the host's
    // clock after the last one at the earliest); the next frame picks what is under it.
    session.Loop().RunFor(hostkit::DurationFromSeconds(0.1));
    view.mouseMoved(click);
    session.Loop().RunFor(interval);
    double ignored = 0.0;
    for (int warm = 0; warm < WarmEvents(mebibytes); ++warm) {
        ours(ignored);
        session.Loop().RunFor(interval);
    }
    if (reference.Call(handler) < 0.0) {
        state.SkipWithError("lua5.1 did not run the handler");
        return;
    }
    std::vector<double> ratios, processRatios;
    bool oursFirst = true;
    for (auto _ : state) {
        double process = 0.0, mine = 0.0, theirs = 0.0;
        if (oursFirst) {
            mine = ours(process);
            theirs = reference.Call(handler);
        } else {
            theirs = reference.Call(handler);
            mine = ours(process);
        }
        if (theirs <= 0.0) {
            state.SkipWithError("lua5.1 did not run the handler");
            return;
        }
        ratios.push_back(mine / theirs);
        processRatios.push_back(process / theirs);
        state.SetIterationTime(mine + theirs);
        oursFirst = !oursFirst;
        // The renderer draws a frame before the next event (outside the times above).
        session.Loop().RunFor(interval);
    }
    state.counters["ratio"] = MedianOf(ratios);
    state.counters["process_ratio"] = MedianOf(processRatios);
    state.SetLabel(goal);
}

void BM_HeldArithmetic(benchmark::State& state) {
    RunPaired(state, static_cast<int>(state.range(0)), "Arithmetic", "goal<=1.15");
}

void BM_LibraryCalls(benchmark::State& state) {
    RunPaired(state, 0, "LibraryCalls", "goal<=1.5");
}

} // namespace

BENCHMARK(BM_HeldArithmetic)
    ->Name("PlayerHeldArithmetic/paired")
    ->Arg(0)->Arg(8)->Arg(24)
    ->UseManualTime()
    ->Iterations(40)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryCalls)
    ->Name("PlayerLibraryCalls/paired")
    ->UseManualTime()
    ->Iterations(40)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
