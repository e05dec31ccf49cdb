// Arbitrary bytes as a whole package file: the last four bytes are replaced by the CRC-32
// of the rest (else nearly every input would stop at the trailer check), the file is
// imported into a scratch cache and, when that succeeds, the scene is built from it. Every
// failure must be one of the import's result codes; the import leaves no file open and
// writes archives nowhere but as plain files in "archives/".
#include "CRC32.h"
#include "FuzzScratchFolder.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTLogFile.h"
#include "KRTZipData.h"
#include "import/KRT_ArchiveFile.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_Scene.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kStation = 3;
constexpr uint32_t kScene = 77;
// Inputs are small: a claim above these bounds can only be a lie, and the bounds are the
// settings the import offers for exactly that.
constexpr uint32_t kMaximumRecordSize = 16u << 20;
constexpr uint64_t kMaximumArchiveSize = 1u << 20;

std::filesystem::path g_folder;
MemMappedManager* g_store = nullptr;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The log's writer thread opens and closes the log file as it writes queued lines, so the
// count waits until it has written them.
int OpenDescriptors() {
    Check(KRTLogFile::Flush());
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

void WritePackage(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0);
    if (size >= 4) {
        CRC32 crc;
        crc.Update(data, static_cast<unsigned int>(size - 4));
        const uint32_t trailer = ~crc.m_crc;
        const uint8_t bytes[4] = {static_cast<uint8_t>(trailer), static_cast<uint8_t>(trailer >> 8),
                                  static_cast<uint8_t>(trailer >> 16),
                                  static_cast<uint8_t>(trailer >> 24)};
        Check(::write(fd, data, size - 4) == static_cast<ssize_t>(size - 4));
        Check(::write(fd, bytes, 4) == 4);
    } else if (size > 0) {
        Check(::write(fd, data, size) == static_cast<ssize_t>(size));
    }
    ::close(fd);
}

bool IsResult(int result) {
    switch (result) {
    case KrtObjectManager::IMPORT_DONE:
    case KrtObjectManager::IMPORT_TOO_LARGE:
    case KrtObjectManager::IMPORT_NO_ROOM:
    case KrtObjectManager::IMPORT_NEWER_PLAYER:
    case KrtObjectManager::IMPORT_NOT_PACKAGE:
    case KrtObjectManager::IMPORT_TRAILER_FAILED:
    case KrtObjectManager::IMPORT_STORE_FAILED:
        return true;
    default:
        return false;
    }
}

// Archives are plain files directly in "archives/"; they are removed for the next input.
void CheckAndEmptyArchives() {
    std::error_code error;
    const std::filesystem::path archives = g_folder / "archives";
    for (const auto& entry : std::filesystem::directory_iterator(archives, error)) {
        Check(entry.is_regular_file() && !entry.is_symlink());
        std::filesystem::remove(entry.path(), error);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = fuzz_scratch::Folder();
    ::setenv("QUELM_CACHE_DIR", g_folder.c_str(), 1);
    static KRTError log;
    static KRTConfig config; // the device limit of decoded pictures
    static KRTZipData zip;
    // As small as the inputs: every input empties the store, which maps its file anew, and
    // a package that does not fit makes the store grow as it would anywhere.
    g_store = new MemMappedManager;
    Check(g_store->OpenMemMappedFile((g_folder / "quelm_cache.qmc").wstring(), 1u << 20));
    KRT_ArchiveFile::SetMaximumArchiveSize(kMaximumArchiveSize);
    // Before the folder goes: registered after it.
    std::atexit([] { delete g_store; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string path = (g_folder / "fuzz.krt").string();
    WritePackage(path, data, size);
    g_store->PurgeMemMappedFile();
    const int descriptors = OpenDescriptors();
    {
        // A fresh manager: no object of an earlier input is shared through its libraries.
        KrtObjectManager manager;
        manager.SetMaximumRecordSize(kMaximumRecordSize);
        const std::wstring file = (g_folder / "fuzz.krt").wstring();
        const int result = manager.ImportKRTFile(file, kStation, kScene);
        Check(IsResult(result));
        if (result == KrtObjectManager::IMPORT_DONE) {
            const std::shared_ptr<KRT_Scene> scene = manager.LoadSceneByID(kStation, kScene);
            if (scene)
                Check(scene->GetObjectToken() == SCENE);
            manager.DeleteSceneTable(kStation, kScene);
        }
    }
    Check(OpenDescriptors() == descriptors);
    CheckAndEmptyArchives();
    return 0;
}
