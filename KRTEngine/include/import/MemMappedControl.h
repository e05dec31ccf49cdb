#pragma once
// The cache file and its shared mapping. The file is private to the user, is never reached
// through a link, and always has real blocks behind every mapped byte (a full disk fails the
// call that wanted the room instead of killing the process on a later page fault).
//
// One process at a time uses the file: it holds an exclusive lock on it (flock) for as long
// as it has the file open. A process that finds the lock taken maps a private file of its own
// instead (removed when it ends), and says so in the log.
//
// Offsets and lengths handed to the copy operations are the caller's to check: they are
// asserted, since the store validates everything it takes from the file before use.
#include <cstdint>
#include <string>

class MemMappedControl {
public:
    // The log code of the cache store's failures.
    static constexpr unsigned int LOG_MEMORY_MAP = 103;

    MemMappedControl() = default;
    ~MemMappedControl();
    MemMappedControl(const MemMappedControl&) = delete;
    MemMappedControl& operator=(const MemMappedControl&) = delete;

    // Opens or creates the file and maps size bytes of it (a shorter file is extended first).
    // A file longer than size is mapped at its own length, up to keepLongerUpTo bytes.
    // An earlier mapping is dropped first; the file that is open already is mapped anew
    // without giving up its lock. False when the file cannot be opened, given its blocks or
    // mapped.
    bool CreateMemMappedFile(const std::wstring& path, uint32_t size,
                             uint32_t keepLongerUpTo = 0);
    // Drops the mapping and closes the file, giving its lock up.
    void CloseMemMappedFile();
    bool IsMapped() const { return m_pMapped != nullptr; }
    // Whether the records live in a private file, another process holding the path's.
    bool IsPrivate() const { return m_private; }
    // The log line that said why ("" for the shared file).
    const std::wstring& GetPrivateNotice() const { return m_privateNotice; }

    // Writes the mapping back to the file and waits for it.
    bool ForceSaveAllDataToFile();

    uint8_t* GetDataPointer(uint64_t offset);
    const uint8_t* GetConstDataPointer(uint64_t offset) const;
    void CopyDataToPtr(void* destination, uint64_t offset, uint64_t length) const;
    void WriteDataToMapped(const void* source, uint64_t offset, uint64_t length);
    // Overlapping ranges are allowed.
    void MoveData(uint64_t to, uint64_t from, uint64_t length);
    // The two ranges must not overlap.
    void SwapData(uint64_t a, uint64_t b, uint64_t length);

    // Grows the file and maps it again at size bytes; nothing happens when the mapping is
    // that long already. On failure the old mapping stays as it was.
    bool ResizeMemMapped(uint32_t size);
    // Twice the mapped length, but at most maximum.
    bool DoubleMemMappedSize(uint32_t maximum);

    uint32_t GetMappedLength() const { return m_uiMappedLength; }
    const std::wstring& GetPath() const { return m_path; }
    // Why the last CreateMemMappedFile failed: the path and the system's reason ("" after
    // one that succeeded).
    const std::wstring& GetFailure() const { return m_failure; }

private:
    bool OpenFile(const std::wstring& path);
    void Unmap();

    std::wstring m_path;
    std::wstring m_failure;
    uint32_t m_uiMappedLength = 0;
    int m_fd = -1; // held with the lock while the file is open
    bool m_private = false;
    std::wstring m_privateNotice;
    uint8_t* m_pMapped = nullptr;
};
