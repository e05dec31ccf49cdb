// The cache store under random sequences of reservations, replacements, deletions, reads,
// evictions, compactions, growth, purges and reopens, checked after every step against a
// plain model of the file: the records as intervals, best fit found by scanning the gaps
// between them, eviction as a sort by last access.
#include "MemMappedTestStore.h"

#include "import/MemMappedManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace MemMappedManagerRandom_test {

namespace {

using quelm::test::MemMappedTestStore;
using M = MemMappedManager;

// Each record takes this many bytes for its header in addition to its payload, and the first
// record can start at byte 12, behind the file's own head.
constexpr uint32_t HEAD_SIZE = 28;
constexpr uint32_t FIRST = 12;
constexpr uint32_t REQUESTED = 16 * 1024;
constexpr uint32_t LARGEST = 128 * 1024; // growth in this test stops here

// What the model expects of one stored record: size is the payload alone, and count starts at 1
// because adding a record counts as its first access.
struct Record {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint16_t kind = 0;
    uint32_t time = 0;
    uint32_t count = 1;
    std::vector<uint8_t> bytes;
};

class Model {
public:
    std::map<uint32_t, Record> records; // by hash
    uint32_t mapped = REQUESTED;
    // Kept apart from mapped because a purge shrinks the mapping but not the file, and a reopen
    // maps the full file again.
    uint32_t fileLength = REQUESTED;

    uint64_t Used() const {
        uint64_t used = 0;
        for (const auto& [hash, record] : records)
            used += record.size + HEAD_SIZE;
        return used;
    }
    // The sum of all gaps, so a record may fail to fit although this is large enough.
    uint64_t Free() const { return mapped - FIRST - Used(); }

    std::vector<std::pair<uint32_t, uint32_t>> Gaps() const {
        // The records are keyed by hash, so they are sorted by offset first; the walk below then
        // sees each gap as the distance from the end of one record to the start of the next.
        std::map<uint32_t, uint32_t> byOffset;
        for (const auto& [hash, record] : records)
            byOffset[record.offset] = record.size + HEAD_SIZE;
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
        uint32_t at = FIRST;
        for (const auto& [offset, length] : byOffset) {
            if (offset > at)
                gaps.emplace_back(at, offset - at);
            at = offset + length;
        }
        if (mapped > at)
            gaps.emplace_back(at, mapped - at);
        return gaps;
    }

    // The reservation rule, by scanning: exact fit first, else smallest surplus, lowest
    // offset on ties.
    int Place(uint32_t size, uint32_t& offset) const {
        // This compares the payload without its header, which decides the error code. With 100
        // bytes free, a payload of 90 passes here but needs 118, so it ends as
        // ERR_UNABLE_TO_FIND_FREE_SPACE.
        if (Free() < size)
            return M::ERR_NOT_ENOUGH_FREE_SPACE;
        const uint64_t needed = uint64_t{size} + HEAD_SIZE;
        bool found = false;
        uint64_t surplus = 0;
        for (const auto& [at, length] : Gaps()) {
            if (length == needed) {
                offset = at;
                return M::KRT_MEMMAP_TRUE;
            }
            // The gaps come in rising offset, so the strict comparison keeps the lowest one on a
            // tie. For a payload of 100, which needs 128, gaps of 200 and 150 leave 72 and 22
            // over, and the second is taken.
            if (length > needed && (!found || length - needed < surplus)) {
                found = true;
                surplus = length - needed;
                offset = at;
            }
        }
        return found ? M::KRT_MEMMAP_TRUE : M::ERR_UNABLE_TO_FIND_FREE_SPACE;
    }

    // Removes the least recently used records until at least half of the mapping is free, which is
    // 8192 bytes for a mapping of 16384. Records with equal times go in order of hash, which the
    // stable sort keeps from the map.
    void Evict() {
        std::vector<std::pair<uint32_t, uint32_t>> order; // (time, hash), hash ascending
        for (const auto& [hash, record] : records)
            order.emplace_back(record.time, hash);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [time, hash] : order) {
            // Tested before each removal, so a store that is already half free loses nothing.
            if (Free() * 2 >= mapped)
                break;
            records.erase(hash);
        }
    }

    // Slides the records down in order of offset until no gap is left between them. A first record
    // with a payload of 50 moves to 12, and the next one then starts at 12 + 50 + 28 = 90.
    void Compact() {
        std::map<uint32_t, uint32_t> byOffset; // offset -> hash
        for (const auto& [hash, record] : records)
            byOffset[record.offset] = hash;
        uint32_t at = FIRST;
        for (const auto& [offset, hash] : byOffset) {
            records[hash].offset = at;
            at += records[hash].size + HEAD_SIZE;
        }
    }
};

// Compares the store with the model through its own answers and through the raw file bytes. A
// failed ASSERT leaves only this function, so the caller has to ask for fatal failures itself.
void ExpectStoreMatches(const MemMappedTestStore& t, const Model& model, const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(t.store->GetTotalMapSize(), model.mapped);
    ASSERT_EQ(t.store->GetFreeTotal(), model.Free());
    const auto details = t.store->GetAllPackageDetail();
    ASSERT_EQ(details.size(), model.records.size());
    const std::vector<uint8_t> file = t.FileBytes();
    // The file may be longer than the mapping after a purge, so equality would be too strict.
    ASSERT_GE(file.size(), model.mapped);
    uint32_t first = 0;
    // Bytes 4 to 7 of the file hold the offset of the first record. With no records the value is
    // not checked.
    std::memcpy(&first, file.data() + 4, 4);
    if (!details.empty()) {
        ASSERT_EQ(first, details.front().offset);
    }
    for (size_t i = 0; i < details.size(); ++i) {
        const PackageHeader& header = details[i].header;
        const uint32_t offset = details[i].offset;
        const auto found = model.records.find(header.hash);
        ASSERT_NE(found, model.records.end()) << header.hash;
        const Record& record = found->second;
        ASSERT_EQ(offset, record.offset) << header.hash;
        ASSERT_EQ(header.size, record.size);
        ASSERT_EQ(header.kind, record.kind);
        ASSERT_EQ(header.lastAccess, record.time);
        ASSERT_EQ(header.numAccess, record.count);
        // Added in 64 bits so that a damaged size cannot wrap round and pass the bounds check.
        const uint64_t end = uint64_t{offset} + HEAD_SIZE + header.size;
        ASSERT_LE(end, model.mapped);
        if (i + 1 < details.size()) {
            ASSERT_EQ(header.nextOffset, details[i + 1].offset);
            ASSERT_LE(end, details[i + 1].offset); // no overlap
        } else {
            // The last record ends the chain by pointing at itself.
            ASSERT_EQ(header.nextOffset, offset);
        }
        ASSERT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(),
                               file.begin() + offset + HEAD_SIZE));
    }
}

// Applies one random action per step to both the store and the model, then compares them. About
// half the steps add a record, which keeps the store full enough for failed reservations and gaps
// to occur.
void RunSequence(unsigned seed, int steps) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    MemMappedTestStore t(REQUESTED);
    ASSERT_TRUE(t.store->IsOpen());
    Model model;
    // The standard fixes the numbers of mt19937 but not those of its distributions, so a plain
    // remainder lets a seed replay the same sequence everywhere.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };

    for (int step = 0; step < steps; ++step) {
        t.clock += pick(3); // equal times happen too
        // With only 120 possible hashes, additions often meet an existing record and reads often
        // find one.
        const uint32_t hash = 1 + pick(120);
        const uint32_t action = pick(100);
        const char* name = "";
        if (action < 50) {
            name = "add";
            const uint32_t size = pick(6) == 0 ? pick(12000) : pick(900);
            const bool replace = pick(2) == 0;
            const uint16_t kind = static_cast<uint16_t>(pick(2) ? 13 : 7 + pick(20));
            std::vector<uint8_t> bytes(size);
            for (auto& b : bytes)
                b = static_cast<uint8_t>(random());
            // The addition is tried on a copy. If a replacement does not fit, the old record must
            // survive in the store, and the untouched model expects just that.
            Model next = model;
            int expected = M::KRT_MEMMAP_TRUE;
            uint32_t offset = 0;
            if (next.records.count(hash) && !replace) {
                expected = M::ERR_HASH_EXISTS;
            } else {
                // The old record goes first, so its space counts as free when the new place is
                // chosen.
                next.records.erase(hash);
                expected = next.Place(size, offset);
            }
            const int result = t.store->AddContent(bytes.data(), hash, size, kind, replace);
            ASSERT_EQ(result, expected) << "step " << step << " size " << size;
            if (expected == M::KRT_MEMMAP_TRUE) {
                next.records[hash] = Record{offset, size, kind, t.clock, 1, std::move(bytes)};
                model = std::move(next);
            }
        } else if (action < 63) {
            name = "delete";
            const auto found = model.records.find(hash);
            // Deleting reports the bytes given back, header included, or 0 for an unknown hash: a
            // payload of 100 gives 128.
            const uint32_t expected = found == model.records.end() ? 0 : found->second.size + 28;
            ASSERT_EQ(t.store->DelPackage(hash), expected) << "step " << step;
            model.records.erase(hash);
        } else if (action < 80) {
            name = "read";
            KrtPackageReturn out;
            const auto found = model.records.find(hash);
            ASSERT_EQ(t.store->GetKrtContent(out, hash), found != model.records.end());
            if (found != model.records.end()) {
                ASSERT_EQ(out.kind, found->second.kind);
                ASSERT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
                          found->second.bytes);
                // A read renews the time and raises the count, while the check below renews only
                // the time. Both therefore affect which records are evicted first.
                found->second.time = t.clock;
                ++found->second.count;
            }
        } else if (action < 85) {
            name = "check";
            uint16_t kind = 0;
            const auto found = model.records.find(hash);
            ASSERT_EQ(t.store->CheckContainHash(hash, kind), found != model.records.end());
            if (found != model.records.end()) {
                ASSERT_EQ(kind, found->second.kind);
                found->second.time = t.clock;
            }
        } else if (action < 89) {
            name = "evict";
            t.store->DeleteOldPackages();
            model.Evict();
        } else if (action < 92) {
            name = "compact";
            t.store->CompactPackages();
            model.Compact();
        } else if (action < 95) {
            name = "grow";
            if (model.mapped < LARGEST) {
                const uint32_t size = std::min(LARGEST, model.mapped + 1 + pick(16 * 1024));
                // Doubling is chosen only while the result stays within LARGEST; otherwise the
                // mapping grows by 1 to 16384 bytes, cut to that limit.
                const bool doubling = pick(2) == 0 && model.mapped * 2 <= LARGEST;
                ASSERT_TRUE(doubling ? t.store->DoubleMemMappedSize()
                                     : t.store->ResizeMemMapped(size));
                model.mapped = doubling ? model.mapped * 2 : size;
                // After a purge the mapping can grow inside a file that is already longer. With a
                // file of 40000 bytes, growing from 16384 to 30000 leaves its length alone.
                model.fileLength = std::max(model.fileLength, model.mapped);
            }
        } else if (action < 99) {
            name = "reopen";
            ASSERT_TRUE(t.Reopen());
            model.mapped = model.fileLength;
        } else {
            name = "purge";
            t.store->PurgeMemMappedFile();
            model.records.clear();
            // The mapping returns to the requested size, but fileLength stays, so the next reopen
            // brings the larger mapping back.
            model.mapped = REQUESTED;
        }
        ExpectStoreMatches(t, model, name);
        // Stops at the first mismatch, since each later step would build on a store and a model
        // that no longer agree.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "step " << step << " (" << name << ")";
            return;
        }
    }
}

TEST(MemMappedManagerRandom, SequencesAgreeWithTheIntervalModel) {
    // Each seed starts with a new store and an empty model, so a failure can be repeated from its
    // seed alone.
    for (const unsigned seed : {11u, 22u, 33u, 44u, 55u})
        RunSequence(seed, 1500);
}

} // namespace

} // namespace MemMappedManagerRandom_test
