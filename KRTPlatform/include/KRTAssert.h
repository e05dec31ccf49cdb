#pragma once

// Programming errors stop the program in every build type; anything reachable from
// outside input must be an error path instead.
namespace KRTPlatform {
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);
}

#define KRT_ASSERT(expression)                                                                     \
    ((expression) ? static_cast<void>(0)                                                           \
                  : ::KRTPlatform::AssertionFailed(#expression, __FILE__, __LINE__))
