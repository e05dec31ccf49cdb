// Reading an index file: which of its records the cache lacks, as a request text.
#include "import/KrtObjectManager.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRT_FileSize.h"
#include "KRT_ImportLog.h"
#include "import/KRT_IdxRequestList.h"
#include "import/KRT_SeenHashes.h"
#include "import/MemMappedManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Little-endian fields of an open file, buffered, never past the trailer.
class IndexFieldReader {
public:
    IndexFieldReader(int fd, uint64_t length) : m_fd(fd), m_left(length) {}

    bool Read(void* out, uint32_t count) {
        auto* bytes = static_cast<unsigned char*>(out);
        while (count > 0) {
            if (m_position == m_filled && !Fill())
                return false;
            const uint32_t step = std::min(count, m_filled - m_position);
            std::memcpy(bytes, m_buffer + m_position, step);
            m_position += step;
            bytes += step;
            count -= step;
        }
        return true;
    }
    bool ReadU32(uint32_t& value) {
        unsigned char b[4];
        if (!Read(b, 4))
            return false;
        value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                (uint32_t{b[3]} << 24);
        return true;
    }
    bool ReadU16(uint32_t& value) {
        unsigned char b[2];
        if (!Read(b, 2))
            return false;
        value = uint32_t{b[0]} | (uint32_t{b[1]} << 8);
        return true;
    }
    bool ReadU8(uint8_t& value) { return Read(&value, 1); }
    // Bytes not yet handed out.
    uint64_t Left() const { return m_left + (m_filled - m_position); }

private:
    bool Fill() {
        if (m_left == 0)
            return false;
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(m_left, sizeof m_buffer));
        if (KRTPlatform::ReadFile(m_fd, m_buffer, wanted) != wanted)
            return false;
        m_left -= wanted;
        m_position = 0;
        m_filled = wanted;
        return true;
    }

    int m_fd;
    uint64_t m_left;
    unsigned char m_buffer[4096];
    uint32_t m_position = 0;
    uint32_t m_filled = 0;
};

enum class IndexLayout { WithIds, HashesOnly };

struct IndexHeader {
    IndexLayout layout = IndexLayout::WithIds;
    uint32_t sceneObjectId = 0;
    uint32_t sceneObjectHash = 0;
    uint8_t idWidth = 4;
    uint32_t count = 0;
};

constexpr KRT_ImportLog IndexLog{L"LoadIdxFile"};

uint64_t EntrySize(const IndexHeader& header) {
    return uint64_t{header.idWidth} + 4;
}

// Entry i: its id (0 in an index without ids) and its hash; false (logged) when it cannot be
// read. The count was checked against the file: only a failing read ends here.
bool ReadEntry(IndexFieldReader& reader, const IndexHeader& header, const std::wstring& path,
               uint32_t i, uint32_t& id, uint32_t& hash) {
    id = 0;
    const bool idRead = header.idWidth == 0 ||
                        (header.idWidth == 2 ? reader.ReadU16(id) : reader.ReadU32(id));
    if (idRead && reader.ReadU32(hash))
        return true;
    IndexLog(101, L"%s: entry %u cannot be read", path.c_str(), i);
    return false;
}

// The hashes of every entry, in order; false (logged) when one cannot be read.
bool ReadEntryHashes(IndexFieldReader& reader, const IndexHeader& header,
                     const std::wstring& path, std::vector<uint32_t>& hashes) {
    hashes.reserve(header.count);
    uint32_t id = 0;
    uint32_t hash = 0;
    for (uint32_t i = 1; i <= header.count; ++i) {
        if (!ReadEntry(reader, header, path, i, id, hash))
            return false;
        hashes.push_back(hash);
    }
    return true;
}

// Reads the magic and the header of the layout found; false (logged) when the header is
// malformed or its entries cannot all be in the file.
bool ReadIndexHeader(IndexFieldReader& reader, IndexHeader& header, const std::wstring& path) {
    char magic[4];
    if (!reader.Read(magic, 4)) {
        IndexLog(101, L"%s: no index header", path.c_str());
        return false;
    }
    const bool withMagic = std::memcmp(magic, "KRTX", 4) == 0 || std::memcmp(magic, "KRAX", 4) == 0;
    uint32_t unused;
    if (withMagic && !(reader.ReadU32(unused) && reader.ReadU32(unused) && reader.ReadU32(unused))) {
        IndexLog(101, L"%s: no index header", path.c_str());
        return false;
    }
    if (std::memcmp(magic, "KRAX", 4) == 0) {
        header.layout = IndexLayout::HashesOnly;
        header.idWidth = 0;
    } else if (!(reader.ReadU32(header.sceneObjectId) && reader.ReadU32(header.sceneObjectHash) &&
                 reader.ReadU8(header.idWidth))) {
        IndexLog(101, L"%s: no index header", path.c_str());
        return false;
    } else if (header.idWidth != 2 && header.idWidth != 4) {
        IndexLog(101, L"%s: id width %u is neither 2 nor 4", path.c_str(),
                 static_cast<unsigned int>(header.idWidth));
        return false;
    }
    if (!reader.ReadU32(header.count)) {
        IndexLog(101, L"%s: no entry count", path.c_str());
        return false;
    }
    // Checked before any entry is read: an index lists no more records than a package can
    // hold, and its entries must all be in the file.
    if (header.count > KrtObjectManager::MAXIMUM_INDEX_ENTRIES) {
        IndexLog(101, L"%s: %u entries, more than a package holds (%u)", path.c_str(),
                 header.count, KrtObjectManager::MAXIMUM_INDEX_ENTRIES);
        return false;
    }
    if (uint64_t{header.count} * EntrySize(header) > reader.Left()) {
        IndexLog(101, L"%s: %u entries do not fit in the file", path.c_str(), header.count);
        return false;
    }
    return true;
}

} // namespace

std::wstring KrtObjectManager::LoadIdxFile(const std::wstring& path, uint32_t key,
                                           uint32_t sceneId, uint32_t& count) {
    return LoadIdxFile(KRT_SourceFile::OpenPath(path), key, sceneId, count);
}

std::wstring KrtObjectManager::LoadIdxFile(const KRT_SourceFile& source, uint32_t key,
                                           uint32_t sceneId, uint32_t& count) {
    const std::wstring& path = source.shownPath;
    KRT_LockGuard guard(m_cLock);
    count = 0;
    // This read replaces the request an earlier read of the scene made.
    m_cachedHolds.Release(key, sceneId);
    const int fd = CheckCRC32Locked(source);
    if (fd == 0)
        return STR_IDX_CRC_ERROR;
    struct CloseOnExit {
        KrtObjectManager& manager;
        ~CloseOnExit() { manager.CloseCurrentFileLocked(); }
    } closeOnExit{*this};

    const int64_t size = KRT_FileSize::Of(fd);
    const uint64_t beforeTrailer = size >= 4 ? static_cast<uint64_t>(size - 4) : 0;
    IndexFieldReader reader(fd, beforeTrailer);
    IndexHeader header;
    if (!ReadIndexHeader(reader, header, path))
        return STR_IDX_CRC_ERROR;
    const bool hasIds = header.layout == IndexLayout::WithIds;

    // Two reads of the entries: their hashes first, to know which repeat an earlier one;
    // then in order, with their ids, for the request.
    const uint64_t entriesAt = beforeTrailer - reader.Left();
    std::vector<uint32_t> hashes;
    if (!ReadEntryHashes(reader, header, path, hashes))
        return STR_IDX_CRC_ERROR;
    KRT_SeenHashes seen(std::move(hashes));
    if (!KRTPlatform::SeekFile(fd, KRTPlatform::FILE_BEGIN, static_cast<int64_t>(entriesAt))) {
        IndexLog(101, L"%s: entries cannot be read again", path.c_str());
        return STR_IDX_CRC_ERROR;
    }
    IndexFieldReader entries(fd, uint64_t{header.count} * EntrySize(header));
    if (sceneId != 0)
        SelectLibraryLocked(key, sceneId);

    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    KRT_IdxRequestList list;
    std::vector<uint32_t> cachedHashes;
    uint32_t missing = 0;
    bool anyEntryCached = false;

    for (uint32_t i = 1; i <= header.count; ++i) {
        uint32_t id = 0;
        uint32_t hash = 0;
        if (!ReadEntry(entries, header, path, i, id, hash))
            return STR_IDX_CRC_ERROR;
        const size_t place = seen.PlaceOf(hash);
        if (seen.IsMet(place)) {
            const KRT_SeenHashes::CacheAnswer earlier = seen.Answer(place);
            list.CloseOpenRange();
            if (sceneId != 0 && hasIds && earlier.cached)
                m_pCurrentLibrary->AddObject(id, earlier.kind, hash);
            continue;
        }
        uint16_t kind = 0;
        const bool cached = store && store->CheckContainHash(hash, kind);
        seen.Meet(place, {cached, kind});
        if (cached) {
            anyEntryCached = true;
            cachedHashes.push_back(hash);
            if (sceneId != 0 && hasIds)
                m_pCurrentLibrary->AddObject(id, kind, hash);
            continue;
        }
        ++missing;
        list.AddMissing(i);
    }

    // The scene object counts as entry N + 1; an index without ids has none.
    const uint32_t sceneIndex = header.count + 1;
    bool sceneCached = false;
    if (hasIds) {
        uint16_t kind = 0;
        sceneCached = store && store->CheckContainHash(header.sceneObjectHash, kind);
        if (sceneCached) {
            cachedHashes.push_back(header.sceneObjectHash);
            if (sceneId != 0)
                InsertExternalLocked(header.sceneObjectId, sceneId, kind, header.sceneObjectHash);
        }
    }
    bool skipFullFileCheck = false;
    if (list.HasOpenRange()) {
        if (!hasIds) {
            // Without a scene object nothing follows the entries: the range ends where the
            // missing entries end.
            list.CloseOpenRange();
        } else if (sceneCached) {
            list.CloseOpenRangeAt(header.count);
        } else {
            ++missing;
            list.CloseOpenRangeAt(sceneIndex);
        }
    } else if (hasIds && sceneCached) {
        skipFullFileCheck = true;
    } else if (hasIds) {
        ++missing;
        list.AddItem(sceneIndex);
    }

    // Eviction runs only under this manager's lock (an import) or on explicit request, so
    // nothing was evicted between the lookups above and the hold.
    m_cachedHolds.Replace(key, sceneId, std::move(cachedHashes));

    // An index without ids and without entries asks for nothing.
    const bool nothingToAsk = !hasIds && missing == 0;
    if (!skipFullFileCheck && !anyEntryCached && !nothingToAsk) {
        count = hasIds ? header.count + 1 : header.count;
        return STR_REQUEST_FULL_KRT_FILE;
    }
    count = missing;
    return list.IsEmpty() ? STR_REQUEST_NONE : list.GetRequest();
}
