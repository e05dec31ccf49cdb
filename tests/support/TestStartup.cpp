// Process-wide settings every test program shares.
#include <cstdlib>

namespace {
struct TestStartup {
    TestStartup() {
        // Audio must never need a real device in tests.
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
} const g_testStartup;
} // namespace

// The sanitizers' suppressions for the drivers are the programs' own
// (hostkit/host/DriverSanitizerSuppressions.cpp, built into this library).
