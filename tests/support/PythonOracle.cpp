/*
 * Lets tests compare results with those of an independent Python program. RunOracleProgram does
 * the work: it writes script and input to a temporary directory, runs the interpreter through the
 * shell and returns what was printed. RunPython fixes the interpreter, and RunPythonOverLines adds
 * a line-by-line protocol on top. The hex helpers turn binary data into text that fits on such a
 * line.
 */
#include "PythonOracle.h"

#include "TempDir.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

// The test build names the system's interpreter; other programs (benchmarks) take the first
// one on PATH.
#ifndef QUELM_PYTHON
#define QUELM_PYTHON "python3"
#endif

namespace quelm::test {

// Input goes through a file because popen gives a pipe in one direction only. fileName must not
// contain a single quote, which would end the quoting in the command.
std::string RunOracleProgram(const std::string& interpreter, const std::string& fileName,
                             const std::string& script, const std::string& input) {
    TempDir dir;
    const auto scriptPath = dir.path() / fileName;
    const auto inputPath = dir.path() / "input.bin";
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // the interpreter starts.
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::ofstream(inputPath, std::ios::binary) << input;

    const std::string command =
        interpreter + " '" + scriptPath.string() + "' < '" + inputPath.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start " + interpreter);
    std::string output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // Output from a script that failed midway is discarded and never returned as a result.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(interpreter + " oracle failed:\n" + script);
    return output;
}

std::string RunPython(const std::string& script, const std::string& input) {
    return RunOracleProgram(QUELM_PYTHON, "oracle.py", script, input);
}

std::vector<std::string> RunPythonOverLines(const std::string& script,
                                            const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines)
        input += line + "\n";
    const std::string output = RunPython(script, input);
    std::vector<std::string> printed;
    size_t at = 0;
    // "a\n\nb\n" gives "a", "" and "b". Text after the last line break is dropped, so the script
    // must end its final line.
    for (size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', at)) {
        printed.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return printed;
}

std::string ToHex(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: byte 0x3f becomes "3f". Reading through unsigned char keeps the index
        // within 0 to 15.
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 15]);
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // Takes two digits at a time, so "0aff7" gives the bytes 0a and ff and the odd last digit is
    // ignored. stoi throws when a pair does not start with a number.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace quelm::test
