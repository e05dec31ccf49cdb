#pragma once
// A Python server on 127.0.0.1 for the network tests: /usr/bin/python3 runs a script of
// tests/support on port 0 and prints the port it got; the destructor stops it. The server
// also ends by itself when its standard input closes, so a test that dies leaves nothing.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelm::test {

class LoopbackServer {
public:
    // script is a file name in tests/support; args follow it on the command line.
    explicit LoopbackServer(const std::string& script, const std::vector<std::string>& args = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    static std::string Host() { return "127.0.0.1"; }
    uint16_t Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }
    // "http://127.0.0.1:<port>" + path (path starts with "/").
    std::string Url(const std::string& path) const;

private:
    void Stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    uint16_t m_port = 0;
};

// The HTTP server of the loader tests, serving the files of root (see
// loopback_http_server.py for its paths).
class LoopbackHttpServer : public LoopbackServer {
public:
    explicit LoopbackHttpServer(const std::string& root)
        : LoopbackServer("loopback_http_server.py", {root}) {}
};

// Runs a command line through the shell; its exit status, or -1 when it did not exit.
int RunCommand(const std::string& commandLine);

// The SHA-256 of each file in hexadecimal, computed by Python's hashlib in one run.
std::vector<std::string> Sha256OfFiles(const std::vector<std::string>& paths);

} // namespace quelm::test
