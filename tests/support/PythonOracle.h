#pragma once
#include <string>
#include <vector>

namespace quelm::test {

// Runs a Python 3 script as an independent oracle. The script reads `input` on its
// standard input (binary) and its standard output is returned. A failing script throws.
std::string RunPython(const std::string& script, const std::string& input = "");

// The same for any interpreter that takes a script file's name (fileName, in a temporary
// folder) as its argument.
std::string RunOracleProgram(const std::string& interpreter, const std::string& fileName,
                             const std::string& script, const std::string& input = "");

// RunPython with the lines of input, one a line, on standard input; the lines the script
// prints, without their ends.
std::vector<std::string> RunPythonOverLines(const std::string& script,
                                            const std::vector<std::string>& lines);

// Hexadecimal text of bytes, for handing binary data to and from scripts.
std::string ToHex(const void* data, size_t length);
std::string FromHex(const std::string& hex);

} // namespace quelm::test
