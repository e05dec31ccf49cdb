/*
 * Prints a failed assertion and its place to standard error, then aborts the process.
 */
#include "KRTAssert.h"

#include <cstdio>
#include <cstdlib>

namespace KRTPlatform {

void AssertionFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace KRTPlatform
