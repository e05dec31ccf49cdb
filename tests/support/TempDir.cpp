/*
 * Ties a temporary folder, and an environment variable naming it, to the lifetime of an object.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace quelm::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelm-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a mutable buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ScopedCacheDir::ScopedCacheDir() {
    if (const char* previous = std::getenv("QUELM_CACHE_DIR")) {
        // Copied, because setenv below may invalidate the pointer.
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("QUELM_CACHE_DIR", str().c_str(), 1);
}

ScopedCacheDir::~ScopedCacheDir() {
    if (m_hadPrevious)
        setenv("QUELM_CACHE_DIR", m_previous.c_str(), 1);
    else
        unsetenv("QUELM_CACHE_DIR");
}

} // namespace quelm::test
