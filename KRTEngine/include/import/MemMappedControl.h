#pragma once
// The cache file and its shared mapping. The file is private to the user, is never reached
// through a link, and always has real blocks behind every mapped byte (a full disk fails the
// call that wanted the room instead of killing the process on a later page fault).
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
    // An earlier mapping is dropped first. False when the file cannot be opened, given its
    // blocks or mapped.
    bool CreateMemMappedFile(const std::wstring& path, uint32_t size,
                             uint32_t keepLongerUpTo = 0);
    void CloseMemMappedFile();
    bool IsMapped() const { return m_pMapped != nullptr; }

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
    std::wstring m_path;
    std::wstring m_failure;
    uint32_t m_uiMappedLength = 0;
    int m_fd = -1; // only while the file is being opened or grown
    uint8_t* m_pMapped = nullptr;
};
