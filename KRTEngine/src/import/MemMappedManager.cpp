/*
 * Stores records by 32-bit hash in one memory-mapped file, each a PackageHeader followed by its
 * payload. In the file the heads form a chain in ascending offset order, starting at firstOffset
 * and ending at a head that points to itself. In memory, m_hashMap finds a record, m_offsets gives
 * its neighbours and m_spaceTable knows the free blocks; _InitialContainer rebuilds all three from
 * the chain when a file is opened, purged or compacted. An add finds space, marks it and then
 * links the record, and a delete undoes these steps. Methods with a leading underscore take no
 * lock themselves and count on their caller holding m_lock.
 */
#include "import/MemMappedManager.h"

#include "KRTAssert.h"
#include "KRTCacheFile.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"
#include "import/KRT_ArchiveFile.h"
#include "import/KRT_Token.h"
#include "import/LastAccessHashID.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <sys/stat.h>

namespace {

// The countdown a freshly purged file starts with; it is stored in the file header, so it carries
// over to the next run.
constexpr uint32_t INITIAL_CLEANUP_COUNTDOWN = 10;
// An archive path longer than this is no path this store wrote.
constexpr uint32_t MAXIMUM_ARCHIVE_PATH_BYTES = 4 * 4096;

uint32_t TimeOfDay() {
    return static_cast<uint32_t>(std::time(nullptr));
}

bool IsRegularFile(const std::wstring& path) {
    // ToUtf8 text is handed on as a C string, which would end at an embedded null and so name
    // another file.
    if (path.find(L'\0') != std::wstring::npos)
        return false;
    const std::string systemPath = UtfConverter::ToUtf8(path);
    struct stat status {};
    // lstat does not follow a link, so a symbolic link counts as not regular even when its target
    // is a regular file.
    return !systemPath.empty() && ::lstat(systemPath.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

MemMappedManager::MemMappedManager() : m_now(TimeOfDay) {}

MemMappedManager::~MemMappedManager() = default;

// --- opening, purging, growing ---

uint32_t MemMappedManager::InitialMapSize() const {
    // The maximum is applied first and the minimum last, so a requested size of 0 still gives a
    // mapping of MINIMUM_CACHE_SIZE.
    return std::max(std::min(m_uiRequestedSize, MAXIMUM_CACHE_SIZE), MINIMUM_CACHE_SIZE);
}

void MemMappedManager::LogCache(const wchar_t* text) const {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(MemMappedControl::LOG_MEMORY_MAP, L"MemMapped", L"%s %s", text,
                         m_path.c_str());
}

void MemMappedManager::_MakeArchiveFolder() {
    // Cleared first, so every early return below leaves the name empty, which tells callers that
    // there is no archive folder.
    m_archiveFolder.clear();
    const std::wstring cacheFolder = KRTPlatform::GetDefaultWorkingDirectory();
    if (cacheFolder.empty())
        return;
    const std::wstring folder = cacheFolder + L"archives/";
    // The final slash is dropped because lstat on a name ending in a slash would follow a link,
    // and the folder test below would then pass for the link's target.
    const std::string systemPath = UtfConverter::ToUtf8(folder.substr(0, folder.size() - 1));
    // A folder left by an earlier run is fine. Mode 0700 applies only to a folder made here, so an
    // existing one has to pass the type and owner checks that follow.
    if (::mkdir(systemPath.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat status {};
    if (::lstat(systemPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        LogCache(L"Archives refused: \"archives\" is not a folder beside");
        return;
    }
    if (KRTCacheFile::Distrust(status)) {
        LogCache(L"Archives refused: \"archives\" is another user's, or others may write in "
                 L"it, beside");
        return;
    }
    m_archiveFolder = folder;
}

bool MemMappedManager::OpenMemMappedFile(const std::wstring& path, uint32_t size, bool, bool) {
    KRT_LockGuard guard(m_lock);
    // The store counts as closed until the new mapping stands, so a failure below leaves it closed
    // with empty hash and offset tables. The two unnamed flags have no effect.
    m_bOpen = false;
    m_hashMap.clear();
    m_offsets.clear();
    _MakeArchiveFolder();
    m_path = path;
    m_uiRequestedSize = size;
    // A file that grew in an earlier run keeps its length: its records lie past the size
    // asked for now.
    if (!m_control.CreateMemMappedFile(path, InitialMapSize(), MAXIMUM_CACHE_SIZE))
        return false;
    m_bOpen = true;
    m_control.CopyDataToPtr(&m_fileHeader, 0, FILE_HEADER_SIZE);
    // Without the tag there is no chain to follow, so the file is formatted. With the tag, the
    // chain decides: one bad record makes _InitialContainer fail and the whole cache is emptied,
    // not just that record.
    if (m_fileHeader.tag != HEADER_TAG) {
        _PurgeMemMappedFile();
    } else if (!_InitialContainer()) {
        LogCache(L"Damaged cache file emptied:");
        _PurgeMemMappedFile();
    }
    // Not simply true: a purge above maps the file again and clears m_bOpen if that fails.
    return m_bOpen;
}

bool MemMappedManager::IsOpen() const {
    KRT_LockGuard guard(m_lock);
    return m_bOpen;
}

std::wstring MemMappedManager::GetFailure() const {
    KRT_LockGuard guard(m_lock);
    if (m_bOpen)
        return std::wstring();
    // The reason given by the mapping layer comes first. The general texts serve a store that was
    // never given a path, or one that is closed without a recorded reason.
    if (!m_control.GetFailure().empty())
        return m_control.GetFailure();
    return m_path.empty() ? L"no cache folder" : m_path + L": not open";
}

std::wstring MemMappedManager::GetPrivateNotice() const {
    KRT_LockGuard guard(m_lock);
    return m_bOpen ? m_control.GetPrivateNotice() : std::wstring();
}

void MemMappedManager::PurgeMemMappedFile() {
    KRT_LockGuard guard(m_lock);
    if (m_bOpen)
        _PurgeMemMappedFile();
}

// Empties the store and formats the file anew. The path is unchanged, so the control keeps its
// descriptor, and with it the file lock, if it still has one. Holds in m_kept are not touched:
// they belong to hashes, not to stored records.
void MemMappedManager::_PurgeMemMappedFile() {
    m_hashMap.clear();
    m_offsets.clear();
    if (!m_control.CreateMemMappedFile(m_path, InitialMapSize())) {
        // With no mapping there is nothing to hand out, so the free table is reduced to size 0
        // along with the closed state.
        m_bOpen = false;
        m_spaceTable.SetSize(0);
        m_spaceTable.Clear();
        return;
    }
    m_fileHeader = {HEADER_TAG, FILE_HEADER_SIZE, INITIAL_CLEANUP_COUNTDOWN};
    WriteFileHeader();
    const PackageHeader empty{};
    // The blank head overwrites whatever stood at the first record's place, so the walk in
    // _InitialContainer ends there and old records further on are no longer reached.
    m_control.WriteDataToMapped(&empty, FILE_HEADER_SIZE, RECORD_HEADER_SIZE);
    const bool rebuilt = _InitialContainer();
    KRT_ASSERT(rebuilt);
}

bool MemMappedManager::ResizeMemMapped(uint32_t size) {
    KRT_LockGuard guard(m_lock);
    return m_bOpen && _ResizeMemMapped(std::min(size, MAXIMUM_CACHE_SIZE));
}

bool MemMappedManager::DoubleMemMappedSize() {
    KRT_LockGuard guard(m_lock);
    const uint32_t length = m_control.GetMappedLength();
    if (!m_bOpen || length >= MAXIMUM_CACHE_SIZE)
        return false;
    // The last step stops at the largest size rather than going past it.
    return _ResizeMemMapped(
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{length} * 2, MAXIMUM_CACHE_SIZE)));
}

bool MemMappedManager::_ResizeMemMapped(uint32_t size) {
    // Growing maps the file anew and unmaps the old range, so a pointer into the mapping taken
    // earlier must not be used afterwards. Offsets stay valid. A size at or below the present one
    // changes nothing and still succeeds.
    if (!m_control.ResizeMemMapped(size))
        return false;
    // The table learns the new length only after the mapping has grown; otherwise it could offer
    // space that is not mapped.
    m_spaceTable.SetSize(m_control.GetMappedLength());
    return true;
}

uint32_t MemMappedManager::GetTotalMapSize() const {
    KRT_LockGuard guard(m_lock);
    return m_bOpen ? m_control.GetMappedLength() : 0;
}

uint32_t MemMappedManager::GetFreeTotal() const {
    KRT_LockGuard guard(m_lock);
    return m_bOpen ? m_spaceTable.GetFreeTotal() : 0;
}

const std::wstring& MemMappedManager::GetArchiveFolder() const {
    return m_archiveFolder;
}

void MemMappedManager::SetTimeSource(std::function<uint32_t()> now) {
    KRT_LockGuard guard(m_lock);
    // An empty function brings back the system clock, so Now always has something to call.
    m_now = now ? std::move(now) : std::function<uint32_t()>(TimeOfDay);
}

uint32_t MemMappedManager::Now() const {
    return m_now();
}

// --- heads ---

PackageHeader MemMappedManager::ReadHeader(uint32_t offset) const {
    // The head is copied out rather than read in place: payload sizes are not rounded when records
    // are packed, so a head may start at any byte. Changes to the copy reach the file only through
    // WriteHeader.
    PackageHeader header;
    m_control.CopyDataToPtr(&header, offset, RECORD_HEADER_SIZE);
    return header;
}

void MemMappedManager::WriteHeader(uint32_t offset, const PackageHeader& header) {
    m_control.WriteDataToMapped(&header, offset, RECORD_HEADER_SIZE);
}

void MemMappedManager::WriteNextOffset(uint32_t offset, uint32_t next) {
    // Only the link field is written, so the size, hash and access data of that head stay as they
    // are.
    m_control.WriteDataToMapped(&next, uint64_t{offset} + offsetof(PackageHeader, nextOffset),
                                sizeof next);
}

void MemMappedManager::WriteFileHeader() {
    m_control.WriteDataToMapped(&m_fileHeader, 0, FILE_HEADER_SIZE);
}

bool MemMappedManager::FindRecord(uint32_t hash, uint32_t& offset, PackageHeader& header) const {
    // When this returns false, offset and header are left unset, so callers must test the result
    // before using either.
    if (!m_bOpen)
        return false;
    const auto found = m_hashMap.find(hash);
    if (found == m_hashMap.end())
        return false;
    offset = found->second;
    header = ReadHeader(offset);
    return true;
}

void MemMappedManager::_Update1stPackageOffset() {
    // With no records left, firstOffset keeps pointing at the last deleted one. Its tag was zeroed
    // by _DelPackage, so a later walk stops there and finds an empty store.
    if (m_offsets.empty() || *m_offsets.begin() == m_fileHeader.firstOffset)
        return;
    m_fileHeader.firstOffset = *m_offsets.begin();
    WriteFileHeader();
}

// --- rebuilding the tables from the file ---

// Every record the chain reaches must lie inside the mapping, after the one before it, with
// a size that fits, a 16-bit kind and a hash of its own; the walk only moves forward, so it
// ends. A head that is not "HEAD" ends the chain.
bool MemMappedManager::_InitialContainer() {
    m_hashMap.clear();
    m_offsets.clear();
    const uint64_t length = m_control.GetMappedLength();
    m_spaceTable.SetSize(static_cast<uint32_t>(length));
    m_spaceTable.Clear();
    // The file header is marked as used so that no record can ever be placed over it.
    m_spaceTable.MarkDataBlock(0, FILE_HEADER_SIZE);
    m_control.CopyDataToPtr(&m_fileHeader, 0, FILE_HEADER_SIZE);

    uint64_t offset = m_fileHeader.firstOffset;
    uint64_t previousEnd = FILE_HEADER_SIZE;
    uint32_t last = 0;
    bool any = false;
    for (;;) {
        // Offsets are 64-bit here, so sums close to the 32-bit limit cannot wrap past the checks.
        // A record at 1000 with 200 bytes of payload ends at 1200 + RECORD_HEADER_SIZE, and a next
        // offset below that end is refused as overlapping or running backwards.
        if (offset < previousEnd || offset + sizeof(uint32_t) > length)
            return false;
        uint32_t tag = 0;
        m_control.CopyDataToPtr(&tag, offset, sizeof tag);
        if (tag != PackageHeader::TAG)
            break;
        if (offset + RECORD_HEADER_SIZE > length)
            return false;
        const PackageHeader header = ReadHeader(static_cast<uint32_t>(offset));
        const uint64_t end = offset + RECORD_HEADER_SIZE + header.size;
        // A second record with the same hash is treated as damage, since m_hashMap can hold only
        // one offset per hash.
        if (end > length || header.kind > 0xFFFF || m_hashMap.count(header.hash) != 0)
            return false;
        const uint32_t at = static_cast<uint32_t>(offset);
        m_hashMap.emplace(header.hash, at);
        m_offsets.insert(at);
        const bool marked = m_spaceTable.MarkDataBlock(at, static_cast<uint32_t>(end - offset));
        KRT_ASSERT(marked);
        last = at;
        any = true;
        // A head that names itself as next is the regular end of the chain.
        if (header.nextOffset == at)
            break;
        previousEnd = end;
        offset = header.nextOffset;
    }
    // A chain cut short by a head that is not "HEAD" ends at its last sound record.
    if (any && ReadHeader(last).nextOffset != last)
        WriteNextOffset(last, last);
    return true;
}

// --- reserving and deleting ---

int MemMappedManager::_FindSpace(uint32_t& offset, uint32_t size) const {
    // Two different failures: too few free bytes in total, or enough in total but no single block
    // that takes payload and head together. With exactly 1000 bytes free, a size of 1000 passes
    // this test and fails the next one. Nothing is reserved here; the caller has to mark the
    // block.
    if (m_spaceTable.GetFreeTotal() < size)
        return ERR_NOT_ENOUGH_FREE_SPACE;
    const uint64_t needed = uint64_t{size} + RECORD_HEADER_SIZE;
    if (needed > UINT32_MAX || !m_spaceTable.FindBestSpace(offset, static_cast<uint32_t>(needed)))
        return ERR_UNABLE_TO_FIND_FREE_SPACE;
    return KRT_MEMMAP_TRUE;
}

int MemMappedManager::_ReserveSpaceForContent(uint32_t& payloadOffset, uint32_t hash,
                                              uint32_t size, uint16_t kind, bool replace) {
    if (const auto stored = m_hashMap.find(hash); stored != m_hashMap.end()) {
        if (!replace)
            return ERR_HASH_EXISTS;
        // Answer as if the old record were gone, but keep it when the new one cannot be
        // placed.
        const uint32_t oldOffset = stored->second;
        const uint32_t oldLength = ReadHeader(oldOffset).size + RECORD_HEADER_SIZE;
        // A trial run in the free table only: the old block is freed, the search is made, and the
        // block is marked again whatever the result. The record's bytes and links are not touched,
        // so a failed replace leaves it readable.
        m_spaceTable.InsertFreeBlock(oldOffset, oldLength);
        uint32_t unused = 0;
        const int result = _FindSpace(unused, size);
        const bool restored = m_spaceTable.MarkDataBlock(oldOffset, oldLength);
        KRT_ASSERT(restored);
        if (result != KRT_MEMMAP_TRUE)
            return result;
        // Deleting now frees the same block as the trial did, so the search below meets the same
        // free space and succeeds again. The replacement starts with a new head, and its access
        // count is 1.
        _DelPackage(oldOffset);
    }
    uint32_t offset = 0;
    if (const int result = _FindSpace(offset, size); result != KRT_MEMMAP_TRUE)
        return result;

    const bool marked = m_spaceTable.MarkDataBlock(offset, size + RECORD_HEADER_SIZE);
    KRT_ASSERT(marked);
    _LinkRecord(offset, hash, size, kind);
    payloadOffset = offset + RECORD_HEADER_SIZE;
    return KRT_MEMMAP_TRUE;
}

void MemMappedManager::_LinkRecord(uint32_t offset, uint32_t hash, uint32_t size, uint16_t kind) {
    // Expects the space to be marked and the hash to be absent from m_hashMap. With records at 100
    // and 500, a new one at 300 gets 500 as its next and the head at 100 is pointed to 300. A new
    // one at 700 has nothing above it, so it names itself and 500 is pointed to 700.
    const auto above = m_offsets.upper_bound(offset);
    const uint32_t next = above == m_offsets.end() ? offset : *above;
    const auto inserted = m_offsets.insert(offset).first;
    m_hashMap.emplace(hash, offset);
    if (inserted != m_offsets.begin())
        WriteNextOffset(*std::prev(inserted), offset);
    _Update1stPackageOffset();
    WriteHeader(offset, PackageHeader{PackageHeader::TAG, next, size, 1, hash, kind, Now()});
}

uint32_t MemMappedManager::_DelPackage(uint32_t offset) {
    // The head is copied before its tag is wiped, because its size and hash are still needed to
    // free the block and clear the tables.
    const PackageHeader header = ReadHeader(offset);
    const uint32_t zero = 0;
    m_control.WriteDataToMapped(&zero, offset, sizeof zero);

    const auto at = m_offsets.find(offset);
    KRT_ASSERT(at != m_offsets.end());
    if (at != m_offsets.begin()) {
        const uint32_t below = *std::prev(at);
        const auto above = std::next(at);
        // Of records at 100, 300 and 500, deleting 300 points 100 to 500; deleting 500 points 300
        // to itself as the new end. The first record has no one below it, so
        // _Update1stPackageOffset moves firstOffset instead, which is why it runs after the erase.
        WriteNextOffset(below, above == m_offsets.end() ? below : *above);
    }
    const uint32_t length = header.size + RECORD_HEADER_SIZE;
    m_spaceTable.InsertFreeBlock(offset, length);
    m_offsets.erase(at);
    const size_t erased = m_hashMap.erase(header.hash);
    KRT_ASSERT(erased == 1);
    _Update1stPackageOffset();
    return length;
}

int MemMappedManager::AddContent(const void* data, uint32_t hash, uint32_t size, uint16_t kind,
                                 bool replace) {
    int result = KRT_MEMMAP_FALSE;
    // Null data is accepted only for an empty record. The inner scope ends the lock before the
    // pause below, so a failed add does not hold up other threads while it waits.
    if (data || size == 0) {
        KRT_LockGuard guard(m_lock);
        uint32_t payload = 0;
        if (m_bOpen)
            result = _ReserveSpaceForContent(payload, hash, size, kind, replace);
        if (result == KRT_MEMMAP_TRUE)
            m_control.WriteDataToMapped(data, payload, size);
    }
    if (result != KRT_MEMMAP_TRUE)
        KRTPlatform::KrtSleep(1);
    return result;
}

int MemMappedManager::AddContentFilled(uint32_t hash, uint32_t size, uint16_t kind,
                                       const std::function<bool(uint8_t*)>& fill) {
    int result = KRT_MEMMAP_FALSE;
    {
        KRT_LockGuard guard(m_lock);
        uint32_t payload = 0;
        if (m_bOpen)
            result = _ReserveSpaceForContent(payload, hash, size, kind, false);
        // fill writes straight into the mapping with the lock held, and its pointer is good only
        // during the call. The record is already linked by then, so a fill that reports failure
        // has it deleted again.
        if (result == KRT_MEMMAP_TRUE && !fill(m_control.GetDataPointer(payload))) {
            _DelPackage(payload - RECORD_HEADER_SIZE);
            result = KRT_MEMMAP_FALSE;
        }
    }
    // A hash that is already stored needs no pause: the content is there, and the caller gets the
    // answer at once.
    if (result != KRT_MEMMAP_TRUE && result != ERR_HASH_EXISTS)
        KRTPlatform::KrtSleep(1);
    return result;
}

bool MemMappedManager::AddContentsStaged(const std::function<bool(StagingArea&)>& fill) {
    KRT_LockGuard guard(m_lock);
    if (!m_bOpen)
        return false;
    StagingArea area(*this); // gives back what is still staged when it ends, thrown out or not
    // All or nothing: staged records cannot be found by hash until Publish links them, so a false
    // result from fill leaves none of them behind.
    if (!fill(area))
        return false;
    area.Publish();
    return true;
}

uint8_t* MemMappedManager::StagingArea::Stage(uint32_t hash, uint32_t size, uint16_t kind) {
    // The insert stands last, so only a hash that passed the other tests is noted as staged. A
    // null answer means an empty payload, a hash already stored or staged, or no room.
    if (size == 0 || m_store.m_hashMap.count(hash) != 0 || !m_hashes.insert(hash).second)
        return nullptr;
    uint32_t offset = 0;
    if (m_store._FindSpace(offset, size) != KRT_MEMMAP_TRUE) {
        // Forgotten again, so that the same hash may be staged later, for instance with a smaller
        // size.
        m_hashes.erase(hash);
        return nullptr;
    }
    // Marked at once, so the next Stage call is given a different block. No head is written yet,
    // and the chain in the file does not know of the record.
    const bool marked = m_store.m_spaceTable.MarkDataBlock(offset, size + RECORD_HEADER_SIZE);
    KRT_ASSERT(marked);
    m_staged.push_back({offset, hash, size, kind});
    return m_store.m_control.GetDataPointer(uint64_t{offset} + RECORD_HEADER_SIZE);
}

void MemMappedManager::StagingArea::Publish() {
    for (const Staged& record : m_staged)
        m_store._LinkRecord(record.offset, record.hash, record.size, record.kind);
    // Emptied so that a later Discard does not free blocks that now belong to linked records.
    m_staged.clear();
}

void MemMappedManager::StagingArea::Discard() {
    // Each block merges with its free neighbours: the free table ends as it was.
    for (auto record = m_staged.rbegin(); record != m_staged.rend(); ++record)
        m_store.m_spaceTable.InsertFreeBlock(record->offset, record->size + RECORD_HEADER_SIZE);
    m_staged.clear();
}

uint32_t MemMappedManager::DelPackage(uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    if (!m_bOpen)
        return 0;
    const auto found = m_hashMap.find(hash);
    // Gives the bytes freed, head included, or 0 when the hash is not stored. A hold from
    // KeepContent does not prevent this; it counts only in _DeleteOldPackages.
    return found == m_hashMap.end() ? 0 : _DelPackage(found->second);
}

// --- reading and editing ---

bool MemMappedManager::GetKrtContent(KrtPackageReturn& out, uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    if (!FindRecord(hash, offset, header))
        return false;
    out.kind = static_cast<uint16_t>(header.kind);
    out.size = header.size;
    // The caller gets a copy of its own, which stays valid when the record is later moved, deleted
    // or unmapped.
    out.data.reset(new uint8_t[header.size]);
    m_control.CopyDataToPtr(out.data.get(), uint64_t{offset} + RECORD_HEADER_SIZE, header.size);
    ++header.numAccess;
    header.lastAccess = Now();
    WriteHeader(offset, header);
    return true;
}

bool MemMappedManager::GetContent(void* destination, uint32_t hash, uint32_t size) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    // A size below the stored one is allowed and copies just the first bytes; a larger one is
    // refused rather than reading into the next record.
    if (!FindRecord(hash, offset, header) || size > header.size || (!destination && size > 0))
        return false;
    m_control.CopyDataToPtr(destination, uint64_t{offset} + RECORD_HEADER_SIZE, size);
    ++header.numAccess;
    header.lastAccess = Now();
    WriteHeader(offset, header);
    return true;
}

bool MemMappedManager::EditContent(const void* source, uint32_t hash, uint32_t size) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    if (!FindRecord(hash, offset, header) || size > header.size || (!source && size > 0))
        return false;
    // The payload is overwritten in place and the stored size does not change: writing 10 bytes to
    // a record of 50 leaves the other 40 as they were. The access count is not raised either.
    m_control.WriteDataToMapped(source, uint64_t{offset} + RECORD_HEADER_SIZE, size);
    header.lastAccess = Now();
    WriteHeader(offset, header);
    return true;
}

bool MemMappedManager::CheckContainHash(uint32_t hash, uint16_t& kind) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    if (!FindRecord(hash, offset, header))
        return false;
    kind = static_cast<uint16_t>(header.kind);
    // The payload of an archive record is the path of a file, so the record counts as present only
    // while that path names a regular file. On a false answer the record itself stays stored, and
    // kind has already been set.
    if (header.kind == ARCHIVE) {
        if (header.size > MAXIMUM_ARCHIVE_PATH_BYTES)
            return false;
        const std::wstring path = KRT_ArchiveFile::DecodePathPayload(
            m_control.GetConstDataPointer(uint64_t{offset} + RECORD_HEADER_SIZE), header.size);
        if (path.empty() || !IsRegularFile(path))
            return false;
    }
    // A successful lookup counts as use, which moves the record back in the eviction order, though
    // numAccess is left alone.
    header.lastAccess = Now();
    WriteHeader(offset, header);
    return true;
}

bool MemMappedManager::GetContentLastAccess(uint32_t& time, uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    if (!FindRecord(hash, offset, header))
        return false;
    time = header.lastAccess;
    return true;
}

bool MemMappedManager::GetContentNumAccess(uint32_t& count, uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    uint32_t offset = 0;
    PackageHeader header;
    if (!FindRecord(hash, offset, header))
        return false;
    count = header.numAccess;
    return true;
}

// --- eviction and compaction ---

void MemMappedManager::DeleteOldPackages() {
    KRT_LockGuard guard(m_lock);
    if (m_bOpen)
        _DeleteOldPackages();
}

void MemMappedManager::_DeleteOldPackages() {
    // Taken in ascending hash order, so that a stable sort leaves ties to the lower hash.
    std::vector<LastAccessHashID> records;
    records.reserve(m_hashMap.size());
    for (const auto& [hash, offset] : m_hashMap)
        if (m_kept.count(hash) == 0)
            records.push_back({ReadHeader(offset).lastAccess, hash});
    std::sort(records.begin(), records.end(),
              [](const LastAccessHashID& a, const LastAccessHashID& b) { return a.hash < b.hash; });
    std::stable_sort(records.begin(), records.end());
    const uint64_t length = m_control.GetMappedLength();
    for (const LastAccessHashID& record : records) {
        // Checked before each deletion, so eviction stops as soon as half the mapping is free.
        // With a length of 1000 and 400 free, 800 is below 1000 and one more record goes; at 500
        // free the loop ends.
        if (uint64_t{m_spaceTable.GetFreeTotal()} * 2 >= length)
            break;
        _DelPackage(m_hashMap.at(record.hash));
    }
    _Update1stPackageOffset();
}

void MemMappedManager::KeepContent(uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    // Holds are counted: two calls need two releases. The hash need not be stored, so content can
    // be held before it arrives.
    ++m_kept[hash];
}

void MemMappedManager::ReleaseContent(uint32_t hash) {
    KRT_LockGuard guard(m_lock);
    const auto held = m_kept.find(hash);
    // A release without a matching hold is ignored. At zero the entry is erased, because the other
    // methods take its mere presence as a hold.
    if (held != m_kept.end() && --held->second == 0)
        m_kept.erase(held);
}

bool MemMappedManager::IsContentKept(uint32_t hash) const {
    KRT_LockGuard guard(m_lock);
    return m_kept.count(hash) != 0;
}

void MemMappedManager::CompactPackages() {
    KRT_LockGuard guard(m_lock);
    if (m_bOpen)
        _CompactPackages();
}

void MemMappedManager::_CompactPackages() {
    if (m_offsets.empty())
        return;
    // Slide every record down in chain order; each lands at or below where it was.
    std::vector<uint32_t> moved;
    moved.reserve(m_offsets.size());
    uint64_t destination = FILE_HEADER_SIZE;
    // Ascending order matters: a record moves only into space whose old content has already been
    // moved or was free. Records of length 60 and 50 at FILE_HEADER_SIZE + 40 and + 200 land at +
    // 0 and + 60.
    for (const uint32_t offset : m_offsets) {
        const uint64_t length = uint64_t{ReadHeader(offset).size} + RECORD_HEADER_SIZE;
        m_control.MoveData(destination, offset, length);
        moved.push_back(static_cast<uint32_t>(destination));
        destination += length;
    }
    // Links are rewritten once all records have moved and their new places are known; the last
    // record is pointed to itself.
    for (size_t i = 0; i < moved.size(); ++i)
        WriteNextOffset(moved[i], i + 1 < moved.size() ? moved[i + 1] : moved[i]);
    m_fileHeader.firstOffset = FILE_HEADER_SIZE;
    // Must come before the rebuild, which reads the file header back from the mapping. The rebuild
    // replaces the old offsets in the tables and leaves the free space as one block behind the
    // last record.
    WriteFileHeader();
    const bool rebuilt = _InitialContainer();
    KRT_ASSERT(rebuilt);
}

void MemMappedManager::Optimize() {
    KRT_LockGuard guard(m_lock);
    if (!m_bOpen)
        return;
    // Eviction goes first, so compaction has fewer records to move and also closes the gaps
    // eviction leaves.
    _DeleteOldPackages();
    _CompactPackages();
}

// --- inspection and the clean-up countdown ---

std::vector<PackageHeaderWOffset> MemMappedManager::GetAllPackageDetail() const {
    KRT_LockGuard guard(m_lock);
    std::vector<PackageHeaderWOffset> details;
    if (!m_bOpen || m_offsets.empty())
        return details;
    const uint64_t length = m_control.GetMappedLength();
    uint64_t offset = m_fileHeader.firstOffset;
    // The tables were validated; the bounds only keep a walk over a bad chain finite.
    while (details.size() < m_offsets.size() && offset + RECORD_HEADER_SIZE <= length) {
        const PackageHeader header = ReadHeader(static_cast<uint32_t>(offset));
        if (!ValidHeader(header))
            break;
        details.push_back({header, static_cast<uint32_t>(offset)});
        // Covers the regular end, where the head names itself, as well as a link that runs
        // backwards.
        if (header.nextOffset <= offset)
            break;
        offset = header.nextOffset;
    }
    return details;
}

bool MemMappedManager::IsSound() const {
    KRT_LockGuard guard(m_lock);
    // A closed or empty store counts as sound, since there is no chain to compare with the tables.
    if (!m_bOpen || m_offsets.empty())
        return true;
    const uint64_t length = m_control.GetMappedLength();
    uint64_t offset = m_fileHeader.firstOffset;
    for (size_t visited = 1;; ++visited) {
        // More steps than known records means the chain and the tables disagree; this also bounds
        // the walk.
        if (visited > m_offsets.size() || offset + RECORD_HEADER_SIZE > length)
            return false;
        const PackageHeader header = ReadHeader(static_cast<uint32_t>(offset));
        const auto stored = m_hashMap.find(header.hash);
        if (!ValidHeader(header) || stored == m_hashMap.end() || stored->second != offset ||
            offset + RECORD_HEADER_SIZE + header.size > length)
            return false;
        if (header.nextOffset == offset)
            return visited == m_offsets.size();
        if (header.nextOffset < offset)
            return false;
        offset = header.nextOffset;
    }
}

void MemMappedManager::SetCleanupCoundownCt(uint32_t count) {
    KRT_LockGuard guard(m_lock);
    if (!m_bOpen)
        return;
    m_fileHeader.cleanupCountdown = count;
    WriteFileHeader();
}

void MemMappedManager::DecCleanupCoundownCt() {
    KRT_LockGuard guard(m_lock);
    // The count stops at 0 instead of wrapping round to the largest value. Reaching 0 starts no
    // clean-up here.
    if (!m_bOpen || m_fileHeader.cleanupCountdown == 0)
        return;
    --m_fileHeader.cleanupCountdown;
    WriteFileHeader();
}
