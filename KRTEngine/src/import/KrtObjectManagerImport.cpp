// Importing a package: its records, read straight from the file or decoded from the block
// stream, go into the cache store one by one and are registered in the id/token/hash table.
#include "import/KrtObjectManager.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRTZipData.h"
#include "KRT_FileSize.h"
#include "KRT_ImportLog.h"
#include "KRT_PackageLayout.h"
#include "KRT_SinglePassImport.h"
#include "KRT_StreamingCopy.h"
#include "import/KRT_ArchiveFile.h"
#include "import/MemMappedManager.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using package_layout::kCompressed;
using package_layout::kHeaderSize;
using package_layout::kRecordHeadSize;
using package_layout::kTrailerSize;
using package_layout::LittleEndian32;
// Decoded bytes are taken from the block stream in pieces of this size, so that its
// buffer stays small whatever a record claims.
constexpr uint32_t kStreamPiece = 1048576;
// Bytes a plain package is read ahead by: small enough to stay in a core's cache.
constexpr uint32_t kReadAhead = 262144;
constexpr const wchar_t* kModule = L"Import";

constexpr KRT_ImportLog ImportLog{kModule};

// A record that cannot be read whole: the block stream could not be decoded (code 114, which
// the page sees), or a plain package ends inside a record.
int Damaged(bool compressed, const std::wstring& path, const wchar_t* what) {
    if (compressed) {
        if (KRTError* const log = KRTError::getSingletonPtr())
            log->SubmitError(114, kModule, path.c_str());
        if (KRT_ICallbackPoster* poster = KRT_ICallbackPoster::Get())
            poster->PostCBMessage(1, 114, 0, path);
    } else {
        ImportLog(101, L"%s: %s", path.c_str(), what);
    }
    return KrtObjectManager::IMPORT_NOT_PACKAGE;
}

// The store takes no records: the page learns why (the cache file and the system's reason,
// a folder that cannot be written for one), not only that the scene did not load.
int StoreRefused(const MemMappedManager* store) {
    ImportLog(103, L"KRT_MEMMAP_FALSE");
    const std::wstring failure = store ? store->GetFailure() : L"no cache store";
    if (KRT_ICallbackPoster* poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(1, 103, 0, failure.empty() ? L"the cache refused a record" : failure);
    return KrtObjectManager::IMPORT_STORE_FAILED;
}

// Fields of a record that contradict each other.
int Malformed(const std::wstring& path, const wchar_t* what) {
    ImportLog(101, L"%s: %s", path.c_str(), what);
    return KrtObjectManager::IMPORT_NOT_PACKAGE;
}

} // namespace

// A payload buffer reused from record to record; it grows only with bytes really read.
class KrtObjectManager::PayloadBuffer {
public:
    uint8_t* Reserve(uint64_t size) {
        if (size > m_capacity) {
            const uint64_t capacity = std::max<uint64_t>(size, m_capacity * 2);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
            if (m_used > 0)
                std::memcpy(grown.get(), m_data.get(), m_used);
            m_data = std::move(grown);
            m_capacity = capacity;
        }
        return m_data.get();
    }
    void SetUsed(uint64_t used) { m_used = used; }
    const uint8_t* Data() const { return m_data.get(); }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_capacity = 0;
    uint64_t m_used = 0;
};

class KrtObjectManager::PackageStream {
public:
    PackageStream(int fd, uint64_t recordEnd, bool compressed)
        : m_fd(fd), m_end(recordEnd), m_compressed(compressed),
          m_readAhead(compressed ? 0
                                 : static_cast<uint32_t>(std::min<uint64_t>(
                                       kReadAhead, std::max<uint64_t>(recordEnd - kHeaderSize, 1)))),
          m_buffer(new unsigned char[m_readAhead]) {}

    bool IsCompressed() const { return m_compressed; }

    // The records are done: the trailer is reached and nothing decoded is left.
    bool AtEnd() const {
        if (!m_compressed)
            return m_position == m_end;
        return KRTPlatform::GetFilePointer(m_fd) == m_end && KRTPlatform::GetUnzipBufferLeft() == 0;
    }
    // A block ran into the trailer: the stream is damaged whatever it decoded to.
    bool Overran() const {
        return m_compressed && KRTPlatform::GetFilePointer(m_fd) > m_end;
    }
    // Bytes a plain package holds before its trailer; a compressed one cannot tell.
    bool CanHold(uint64_t count) const { return m_compressed || count <= m_end - m_position; }

    bool Read(void* destination, uint32_t count) {
        if (count == 0)
            return true;
        return m_compressed ? ReadDecoded(static_cast<uint8_t*>(destination), count)
                            : ReadPlain(static_cast<uint8_t*>(destination), count);
    }

    // count bytes into the buffer, which grows only with what arrives (the bytes of a
    // compressed package are not known before they are decoded).
    bool ReadInto(PayloadBuffer& buffer, uint32_t count) {
        if (!m_compressed) {
            if (!CanHold(count))
                return false;
            return Read(buffer.Reserve(count), count);
        }
        uint64_t done = 0;
        while (done < count) {
            const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kStreamPiece, count - done));
            uint8_t* data = buffer.Reserve(done + piece);
            if (!Read(data + done, piece))
                return false;
            done += piece;
            buffer.SetUsed(done);
        }
        buffer.SetUsed(0);
        return true;
    }

    // Reads and drops count bytes.
    bool Skip(uint32_t count) {
        if (!m_compressed) {
            if (!CanHold(count))
                return false;
            const uint64_t buffered = m_filled - m_next;
            if (count <= buffered) {
                m_next += count;
            } else {
                const uint64_t target = m_position + count;
                if (!KRTPlatform::SeekFile(m_fd, KRTPlatform::FILE_BEGIN, static_cast<int64_t>(target)))
                    return false;
                m_filePosition = target;
                m_next = m_filled = 0;
            }
            m_position += count;
            return true;
        }
        unsigned char piece[4096];
        for (uint32_t left = count; left > 0;) {
            const uint32_t step = std::min<uint32_t>(left, sizeof piece);
            if (!Read(piece, step))
                return false;
            left -= step;
        }
        return true;
    }

private:
    bool ReadDecoded(uint8_t* destination, uint32_t count) {
        for (uint32_t done = 0; done < count;) {
            const uint32_t piece = std::min(kStreamPiece, count - done);
            if (KRTPlatform::ReadZipFile(m_fd, destination + done, piece) != piece)
                return false;
            done += piece;
        }
        return true;
    }

    // Plain records are read ahead in large pieces: record heads are small. Payloads pass
    // through the read-ahead too, which stays in the processor's cache, and a large one
    // leaves it for the store with streamed stores: unlike a read straight into the mapping,
    // no line of the store is fetched from memory only to be overwritten.
    bool ReadPlain(uint8_t* destination, uint32_t count) {
        if (!CanHold(count))
            return false;
        const bool stream = count >= KRT_StreamingCopy::MINIMUM;
        uint32_t done = 0;
        while (done < count) {
            if (m_next == m_filled) {
                const uint32_t wanted =
                    static_cast<uint32_t>(std::min<uint64_t>(m_readAhead, m_end - m_filePosition));
                if (wanted == 0 || KRTPlatform::ReadFile(m_fd, m_buffer.get(), wanted) != wanted)
                    return false;
                m_filePosition += wanted;
                m_filled = wanted;
                m_next = 0;
            }
            const uint32_t step = std::min(count - done, m_filled - m_next);
            if (stream)
                KRT_StreamingCopy::Copy(destination + done, m_buffer.get() + m_next, step);
            else
                std::memcpy(destination + done, m_buffer.get() + m_next, step);
            m_next += step;
            done += step;
        }
        m_position += count;
        return true;
    }

    int m_fd;
    uint64_t m_end;
    bool m_compressed;
    // Plain reading: the record position, the file position and the read-ahead.
    uint64_t m_position = kHeaderSize;
    uint64_t m_filePosition = kHeaderSize;
    // Plain packages only: no larger than the records.
    uint32_t m_readAhead;
    std::unique_ptr<unsigned char[]> m_buffer;
    uint32_t m_next = 0;
    uint32_t m_filled = 0;
};

int KrtObjectManager::ImportKRTFile(const std::wstring& path, uint32_t key, uint32_t sceneId) {
    return ImportKRTFile(KRT_SourceFile::OpenPath(path), key, sceneId);
}

int KrtObjectManager::ImportKRTFile(const KRT_SourceFile& source, uint32_t key,
                                    uint32_t sceneId) {
    KRT_LockGuard guard(m_cLock);
    const int result = ImportLocked(source, key, sceneId);
    CloseCurrentFileLocked();
    // After no room the caller may try once more: what the index counted stays held. A
    // scene's records stay held up to its build; without a scene nothing builds on them.
    if (result != IMPORT_NO_ROOM && (result != IMPORT_DONE || sceneId == 0))
        m_cachedHolds.Release(key, sceneId);
    if (result == IMPORT_DONE)
        m_iImportStatus = STATUS_IMPORTED;
    return result;
}

int KrtObjectManager::ImportLocked(const KRT_SourceFile& source, uint32_t key,
                                   uint32_t sceneId) {
    const std::wstring& path = source.shownPath;
    // Bytes a failed compressed import left decoded must never be read as records here.
    if (KRTZipData* const zip = KRTZipData::getSingletonPtr())
        zip->Clear();
    if (ImportInOneReadLocked(source, key, sceneId))
        return IMPORT_DONE;

    const int fd = CheckCRC32Locked(source);
    if (fd == 0)
        return IMPORT_TRAILER_FAILED;
    const uint64_t size = static_cast<uint64_t>(KRT_FileSize::Of(fd));
    if (size >= MAXIMUM_PACKAGE_SIZE)
        return IMPORT_TOO_LARGE;

    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    if (store && static_cast<double>(size) > 0.8 * static_cast<double>(store->GetFreeTotal())) {
        ImportLog(100, L"Resize Memory map");
        const uint64_t mapped = store->GetTotalMapSize();
        if (mapped >= MemMappedManager::MAXIMUM_CACHE_SIZE) {
            store->DeleteOldPackages();
            store->CompactPackages();
        } else {
            const uint64_t free = std::min<uint64_t>(store->GetFreeTotal(), size + mapped);
            const float wanted = 1.5f * static_cast<float>(size + mapped - free);
            store->ResizeMemMapped(wanted >= static_cast<float>(std::numeric_limits<uint32_t>::max())
                                       ? std::numeric_limits<uint32_t>::max()
                                       : static_cast<uint32_t>(wanted));
        }
    }

    unsigned char header[kHeaderSize];
    const bool headerRead =
        size >= kHeaderSize + kTrailerSize && KRTPlatform::ReadFile(fd, header, kHeaderSize) == kHeaderSize;
    if (!headerRead || std::memcmp(header, "KRTV", 4) != 0) {
        if (KRTError* const log = KRTError::getSingletonPtr())
            log->SubmitError(108, kModule, nullptr, KRT_OUTPUT_LOGFILE);
        return IMPORT_NOT_PACKAGE;
    }
    m_uiFileVersion = LittleEndian32(header + 4);
    m_uiSecondVersion = LittleEndian32(header + 8);
    m_uiRequiredPlayerVersion = LittleEndian32(header + 12);
    if (m_uiRequiredPlayerVersion > PLAYER_VERSION) {
        const std::wstring text = L"Quelm version : " +
                                  KRTPlatform::GetVersionStringW(m_uiRequiredPlayerVersion) +
                                  L" is required.";
        ReportFailure(109, kModule, text, path);
        return IMPORT_NEWER_PLAYER;
    }
    const bool compressed = LittleEndian32(header + 16) == kCompressed;
    if (compressed) {
        ImportLog(100, L"%s use zip", path.c_str());
        if (!KRTZipData::getSingletonPtr()) {
            ReportFailure(114, kModule, path, path);
            return IMPORT_NOT_PACKAGE;
        }
    }

    if (sceneId != 0)
        SelectLibraryLocked(key, sceneId);
    PackageStream stream(fd, size - kTrailerSize, compressed);
    return ImportRecordsLocked(stream, path, sceneId);
}

bool KrtObjectManager::ImportInOneReadLocked(const KRT_SourceFile& source, uint32_t key,
                                             uint32_t sceneId) {
    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    if (!store)
        return false;
    CloseCurrentFileLocked();
    const int fd = source.Duplicate();
    if (fd <= 0)
        return false;
    const int64_t length = KRT_FileSize::Of(fd);
    const uint64_t size = length > 0 ? static_cast<uint64_t>(length) : 0;
    // A package large for the free space makes room first, which only the usual way does.
    const bool ordinary = size < MAXIMUM_PACKAGE_SIZE &&
                          static_cast<double>(size) <= 0.8 * static_cast<double>(store->GetFreeTotal());
    KRT_SinglePassImport import(m_uiMaximumRecordSize, PLAYER_VERSION);
    if (!ordinary || !import.Run(fd, size, *store)) {
        KRTPlatform::CloseFile(fd);
        return false;
    }
    m_iImportStatus = STATUS_CHECKED;
    m_iCurrentFile = fd;
    m_uiFileVersion = import.FileVersion();
    m_uiSecondVersion = import.SecondVersion();
    m_uiRequiredPlayerVersion = import.RequiredPlayerVersion();
    if (sceneId != 0)
        SelectLibraryLocked(key, sceneId);
    for (const KRT_SinglePassImport::Record& record : import.Records()) {
        if (record.kind == SCENE)
            InsertExternalLocked(record.id, sceneId, SCENE, record.hash);
        else if (sceneId != 0 && m_pCurrentLibrary)
            m_pCurrentLibrary->AddObject(record.id, record.kind, record.hash);
    }
    return true;
}

int KrtObjectManager::ImportRecordsLocked(PackageStream& stream, const std::wstring& path,
                                          uint32_t sceneId) {
    // The kind each id of this package was first given: a second record with the same id
    // and another kind would silently change what the id stands for.
    std::unordered_map<uint32_t, uint16_t> kindOfId;
    PayloadBuffer payload;
    for (;;) {
        if (stream.Overran())
            return Damaged(stream.IsCompressed(), path, L"a block runs into the trailer");
        if (stream.AtEnd())
            return IMPORT_DONE;

        unsigned char head[kRecordHeadSize];
        if (!stream.Read(head, kRecordHeadSize))
            return Damaged(stream.IsCompressed(), path, L"record head cut short");
        const uint16_t kind = static_cast<uint16_t>(head[0] | (head[1] << 8));
        const uint32_t id = LittleEndian32(head + 2);
        const uint32_t hash = LittleEndian32(head + 6);
        const uint32_t size = LittleEndian32(head + 10);

        if (size > m_uiMaximumRecordSize || !stream.CanHold(size)) {
            ImportLog(101, L"%s: record %u of kind %s claims %u bytes", path.c_str(), id,
                      GetTokenString(kind).c_str(), size);
            return IMPORT_NOT_PACKAGE;
        }
        if (kind != SCENE && id != 0) {
            const auto first = kindOfId.emplace(id, kind).first;
            if (first->second != kind) {
                ImportLog(101, L"%s: record %u of kind %s dropped: the id holds kind %s",
                          path.c_str(), id, GetTokenString(kind).c_str(),
                          GetTokenString(first->second).c_str());
                if (!stream.Skip(size))
                    return Damaged(stream.IsCompressed(), path, L"record cut short");
                continue;
            }
        }

        if (size != 0) {
            int stored;
            if (kind == ARCHIVE) {
                stored = ImportArchiveLocked(stream, path, hash, size);
            } else {
                stored = ImportPayloadLocked(stream, payload, path, hash, size, kind);
            }
            if (stored != IMPORT_DONE)
                return stored;
        }

        if (kind == SCENE)
            InsertExternalLocked(id, sceneId, SCENE, hash);
        else if (sceneId != 0 && m_pCurrentLibrary)
            m_pCurrentLibrary->AddObject(id, kind, hash);
    }
}

int KrtObjectManager::ImportArchiveLocked(PackageStream& stream, const std::wstring& path,
                                          uint32_t hash, uint32_t size) {
    const bool compressed = stream.IsCompressed();
    // {u32 name length, name, u32 data length, data}: the two lengths fill the payload.
    unsigned char word[4];
    if (size < 8)
        return Malformed(path, L"archive record too short");
    if (!stream.Read(word, 4))
        return Damaged(compressed, path, L"archive record cut short");
    const uint32_t nameLength = LittleEndian32(word);
    if (nameLength > size - 8 || nameLength > KRT_ArchiveFile::MAXIMUM_NAME_BYTES)
        return Malformed(path, L"archive name length does not fit");
    std::string name(nameLength, '\0');
    if (!stream.Read(name.data(), nameLength) || !stream.Read(word, 4))
        return Damaged(compressed, path, L"archive record cut short");
    const uint32_t dataLength = LittleEndian32(word);
    if (dataLength != size - 8 - nameLength)
        return Malformed(path, L"archive data length does not fill the record");
    if (KRT_ArchiveFile::PlainFileName(name).empty())
        return Malformed(path, L"archive name is not a plain file name");
    if (dataLength > KRT_ArchiveFile::GetMaximumArchiveSize())
        return Malformed(path, L"archive larger than the archive bound");

    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    if (!store || !store->IsOpen())
        return StoreRefused(store);
    bool readFailed = false;
    const std::wstring file = KRT_ArchiveFile::WriteArchiveFile(
        store->GetArchiveFolder(), name, dataLength, [&](uint8_t* buffer, uint32_t count) {
            if (stream.Read(buffer, count))
                return count;
            readFailed = true;
            return 0u;
        });
    if (readFailed)
        return Damaged(compressed, path, L"archive data cut short");
    if (file.empty()) {
        ImportLog(118, L"%s: archive not written", path.c_str());
        return IMPORT_STORE_FAILED;
    }
    const std::vector<uint8_t> filePayload = KRT_ArchiveFile::EncodePathPayload(file);
    return StoreRecordLocked(filePayload.data(), hash, static_cast<uint32_t>(filePayload.size()),
                             ARCHIVE);
}

int KrtObjectManager::ImportPayloadLocked(PackageStream& stream, PayloadBuffer& payload,
                                          const std::wstring& path, uint32_t hash, uint32_t size,
                                          uint16_t kind) {
    // A plain package holds every byte a record claims (checked before): the payload goes
    // from the read-ahead straight into its place in the store. A hash stored already is replaced
    // through a buffer, so that a read that fails cannot lose the old record; a compressed
    // record is buffered too, since its bytes are known only once they are decoded and a
    // claimed size must not make room in the store that the data never fills.
    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    if (store && !stream.IsCompressed()) {
        bool readFailed = false;
        const int result = store->AddContentFilled(hash, size, kind, [&](uint8_t* destination) {
            readFailed = !stream.Read(destination, size);
            return !readFailed;
        });
        if (readFailed)
            return Damaged(false, path, L"record cut short");
        if (result != MemMappedManager::ERR_HASH_EXISTS)
            return StoreResultLocked(store, result);
    }
    if (!stream.ReadInto(payload, size))
        return Damaged(stream.IsCompressed(), path, L"record cut short");
    return StoreRecordLocked(payload.Data(), hash, size, kind);
}

int KrtObjectManager::StoreRecordLocked(const uint8_t* data, uint32_t hash, uint32_t size,
                                        uint16_t kind) {
    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    return StoreResultLocked(store, store ? store->AddContent(data, hash, size, kind, true)
                                          : MemMappedManager::KRT_MEMMAP_FALSE);
}

int KrtObjectManager::StoreResultLocked(MemMappedManager* store, int result) {
    switch (result) {
    case MemMappedManager::KRT_MEMMAP_TRUE:
        return IMPORT_DONE;
    case MemMappedManager::ERR_NOT_ENOUGH_FREE_SPACE:
    case MemMappedManager::ERR_UNABLE_TO_FIND_FREE_SPACE:
        ImportLog(103, L"ERR_NOT_ENOUGH_FREE_SPACE or ERR_UNABLE_TO_FIND_FREE_SPACE");
        store->Optimize();
        if (store->GetTotalMapSize() < MemMappedManager::MAXIMUM_CACHE_SIZE)
            store->DoubleMemMappedSize();
        return IMPORT_NO_ROOM;
    case MemMappedManager::KRT_MEMMAP_FALSE:
        return StoreRefused(store);
    default:
        ImportLog(103, L"UNKNOWN_ERROR");
        return IMPORT_STORE_FAILED;
    }
}
