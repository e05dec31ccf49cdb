#pragma once
#include <filesystem>
#include <string>

namespace quelm::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// A temporary folder that is the cache folder (QUELM_CACHE_DIR) while it lives.
class ScopedCacheDir : public TempDir {
public:
    ScopedCacheDir();
    ~ScopedCacheDir();

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace quelm::test
