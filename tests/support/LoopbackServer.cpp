/*
 * Runs a Python helper server as a child process and ties its life to a C++ object. The
 * constructor connects two pipes, spawns the interpreter and blocks until the child has announced
 * its port, so a constructed object can be connected to at once. Stop closes the child's input,
 * signals it and reaps it; the destructor and the constructor's failure path share it. Two helpers
 * for running a shell command and hashing files stand apart from the server.
 */
#include "LoopbackServer.h"

#include "PythonOracle.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quelm::test {
namespace {

// One budget for the whole line, not for each wait.
constexpr int kStartTimeoutMs = 15000;
constexpr auto kStopWait = std::chrono::seconds(5);

// The first line the server prints ("PORT <n>"), waiting at most kStartTimeoutMs.
std::string ReadFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.empty() || line.back() != '\n') {
        // Recomputed on each turn, so interrupted polls and a line that arrives in pieces cannot
        // extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("loopback server did not report its port in time");
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char c;
        // Reading a single byte at a time stops exactly at the line's end. A result of 0 means
        // that the child closed its output, usually by exiting.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("loopback server ended before reporting its port");
        line.push_back(c);
    }
    return line;
}

} // namespace

LoopbackServer::LoopbackServer(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    // Close-on-exec keeps these descriptors out of other children; a stray copy of in[1] would
    // hold this server's input open after the test has gone. The dup2 actions below give the child
    // copies without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const std::string path = std::string(QUELM_SOURCE_DIR) + "/tests/support/" + script;
    // -u turns off Python's output buffering, so the port line arrives without an explicit flush.
    std::vector<std::string> words = {"/usr/bin/python3", "-u", path};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers refer to the strings in words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept open for the server's whole life, since the child takes the end of its input as the
    // order to quit.
    m_stdin = in[1];
    if (spawned != 0) {
        ::close(out[0]);
        ::close(m_stdin);
        throw std::runtime_error("cannot start /usr/bin/python3");
    }
    try {
        const std::string line = ReadFirstLine(out[0]);
        if (line.rfind("PORT ", 0) != 0)
            throw std::runtime_error("loopback server said: " + line);
        // For "PORT 40123\n", substr(5) is "40123\n" and stoi stops at the line break, giving
        // 40123.
        m_port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    } catch (...) {
        ::close(out[0]);
        // The destructor does not run when a constructor throws, so the child has to be stopped
        // and reaped here.
        Stop();
        throw;
    }
    ::close(out[0]);
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

// May be called again: both members go back to -1, and those values skip the work.
void LoopbackServer::Stop() {
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    int status;
    // waitpid returns 0 while the child still runs. After kStopWait it is killed outright, and the
    // blocking wait then reaps it so that no zombie remains.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

std::string LoopbackServer::Url(const std::string& path) const {
    return "http://" + Host() + ":" + PortText() + path;
}

int RunCommand(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Digests come back in the order of paths. Each path travels as one input line, so it must not
// contain a line break. A file that cannot be opened makes the script fail, which surfaces as a
// runtime_error.
std::vector<std::string> Sha256OfFiles(const std::vector<std::string>& paths) {
    return RunPythonOverLines("import hashlib, sys\n"
                              "for path in sys.stdin.read().splitlines():\n"
                              "    h = hashlib.sha256()\n"
                              "    with open(path, 'rb') as f:\n"
                              "        for block in iter(lambda: f.read(1 << 20), b''):\n"
                              "            h.update(block)\n"
                              "    print(h.hexdigest())\n",
                              paths);
}

} // namespace quelm::test
