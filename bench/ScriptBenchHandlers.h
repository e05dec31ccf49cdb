#pragma once
// The handler bodies both script benchmarks measure, each completed by "function Name()" before
// it: 2,000,000 additions, and 100,000 rounds of string.len, math.floor, string.sub and
// table.insert (library calls, each charged by the sandbox); and the chunk that keeps memory
// before them.
#include <cstdio>
#include <string>

namespace quelm::bench {

constexpr const char* kArithmeticBody = "  local s = 0\n"
                                        "  for i = 1, 2e6 do s = s + i end\n"
                                        "  total = s\n"
                                        "end\n";

constexpr const char* kLibraryCallsBody = "  local text, t, n = 'a scene text', {}, 0\n"
                                          "  for i = 1, 1e5 do\n"
                                          "    n = n + string.len(text) + math.floor(i / 3)\n"
                                          "    table.insert(t, string.sub(text, 3, 7))\n"
                                          "  end\n"
                                          "  total = n + #t\n"
                                          "end\n";

// A scene's script that keeps about the argument's MiB of numbers (tables of 65,536 numbers
// of 1 MiB each, the last MiB a text less the room the state needs for itself, so that 24
// MiB stays within what a scene may keep), and a handler whose work the pair measures. Each
// run adds at most four tables, so that the garbage of their growth is collected between
// runs rather than piling up to the memory limit.
inline std::string HoldingScript(int mebibytes, const char* handler) {
    char hold[320];
    std::snprintf(hold, sizeof hold,
                  "held = held or {}\n"
                  "for n = 1, 4 do\n"
                  "  if #held >= %d then break end\n"
                  "  local t = {} for j = 1, 65536 do t[j] = j end held[#held + 1] = t\n"
                  "end\n"
                  "if %d > 0 and not held.rest then held.rest = ('x'):rep(2^20 - 65536) end\n",
                  mebibytes - 1, mebibytes);
    return std::string(hold) + handler;
}

inline int HoldingRuns(int mebibytes) {
    return mebibytes / 4 + 2;
}

} // namespace quelm::bench
