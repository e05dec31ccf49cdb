// Best-fit reservation in the cache store with 100,000 small records: fill, free every
// other record, fill the holes again. The reference is the textbook best-fit allocator on
// standard containers doing the same requests: free blocks in a multimap by length (lookup
// by lower_bound) and a map by offset (merging with neighbours), records in a hash map, the
// payload copied into a shared mapping of a file of the same size in the same folder (so
// that both sides pay the same page and cache costs for the bytes they write).
#include "import/MemMappedManager.h"
#include "import/MemMappedSpaceTable.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t RECORDS = 100000;
constexpr uint32_t HEAD = 28;
constexpr uint32_t CACHE_SIZE = 32u << 20;

struct Workload {
    std::vector<uint32_t> first;  // sizes of the first fill
    std::vector<uint32_t> second; // sizes of the refill, one per freed record
    std::vector<uint8_t> payload;
};

const Workload& Requests() {
    static const Workload workload = [] {
        Workload w;
        std::mt19937 random(2024);
        for (uint32_t i = 0; i < RECORDS; ++i)
            w.first.push_back(16 + random() % 241);
        for (uint32_t i = 0; i < RECORDS / 2; ++i)
            w.second.push_back(16 + random() % 241);
        w.payload.assign(256, 0x5A);
        return w;
    }();
    return workload;
}

struct CacheFolder {
    CacheFolder() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "quelm-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            std::abort();
        path = folder;
        ::setenv("QUELM_CACHE_DIR", folder.c_str(), 1);
    }
    ~CacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The reference allocator.
class ReferenceBestFit {
public:
    void Reset() {
        m_byOffset.clear();
        m_bySize.clear();
        m_records.clear();
        Free(12, static_cast<uint32_t>(m_size) - 12);
    }

    // Without a buffer only the tables are kept, as in the space-table pair.
    ReferenceBestFit(uint32_t size, uint8_t* buffer) : m_buffer(buffer), m_size(size) {
        Reset();
    }

    bool Add(uint32_t hash, const uint8_t* data, uint32_t size) {
        const uint32_t needed = size + HEAD;
        const auto best = m_bySize.lower_bound(needed);
        if (best == m_bySize.end())
            return false;
        const uint32_t offset = best->second;
        const uint32_t length = best->first;
        m_bySize.erase(best);
        m_byOffset.erase(offset);
        if (length > needed)
            Insert(offset + needed, length - needed);
        m_records[hash] = {offset, needed};
        if (m_buffer)
            std::memcpy(m_buffer + offset + HEAD, data, size);
        return true;
    }

    void Delete(uint32_t hash) {
        const auto record = m_records.find(hash);
        Free(record->second.first, record->second.second);
        m_records.erase(record);
    }

private:
    void Insert(uint32_t offset, uint32_t length) {
        m_byOffset[offset] = length;
        m_bySize.emplace(length, offset);
    }
    void EraseBlock(std::map<uint32_t, uint32_t>::iterator block) {
        auto [from, to] = m_bySize.equal_range(block->second);
        for (auto it = from; it != to; ++it)
            if (it->second == block->first) {
                m_bySize.erase(it);
                break;
            }
        m_byOffset.erase(block);
    }
    void Free(uint32_t offset, uint32_t length) {
        auto next = m_byOffset.lower_bound(offset);
        if (next != m_byOffset.end() && next->first == offset + length) {
            length += next->second;
            auto after = std::next(next);
            EraseBlock(next);
            next = after;
        }
        if (next != m_byOffset.begin()) {
            auto previous = std::prev(next);
            if (previous->first + previous->second == offset) {
                offset = previous->first;
                length += previous->second;
                EraseBlock(previous);
            }
        }
        Insert(offset, length);
    }

    uint8_t* m_buffer;
    uint32_t m_size;
    std::map<uint32_t, uint32_t> m_byOffset;
    std::multimap<uint32_t, uint32_t> m_bySize;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> m_records;
};

template <typename AddFn, typename DeleteFn>
void RunWorkload(AddFn add, DeleteFn remove) {
    const Workload& w = Requests();
    for (uint32_t i = 0; i < RECORDS; ++i)
        if (!add(i + 1, w.first[i]))
            std::abort();
    for (uint32_t i = 0; i < RECORDS; i += 2)
        remove(i + 1);
    for (uint32_t i = 0; i < RECORDS / 2; ++i)
        if (!add(RECORDS + i + 1, w.second[i]))
            std::abort();
}


void BM_CacheBestFitOurs(benchmark::State& state) {
    CacheFolder folder;
    MemMappedManager store;
    if (!store.OpenMemMappedFile((folder.path / "quelm_cache.qmc").wstring(), CACHE_SIZE))
        std::abort();
    const uint8_t* payload = Requests().payload.data();
    for (auto _ : state) {
        // Emptied record by record, so that the mapping stays warm like a running cache's
        // (the reference's buffer is reused too).
        state.PauseTiming();
        for (const PackageHeaderWOffset& record : store.GetAllPackageDetail())
            store.DelPackage(record.header.hash);
        state.ResumeTiming();
        RunWorkload(
            [&](uint32_t hash, uint32_t size) {
                return store.AddContent(payload, hash, size, 13, false) == 1;
            },
            [&](uint32_t hash) { store.DelPackage(hash); });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RECORDS * 2);
}

// A file of the cache's size, mapped shared like the cache file.
struct FileMapping {
    explicit FileMapping(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::posix_fallocate(fd, 0, CACHE_SIZE) != 0)
            std::abort();
        void* mapped = ::mmap(nullptr, CACHE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            std::abort();
        bytes = static_cast<uint8_t*>(mapped);
    }
    ~FileMapping() { ::munmap(bytes, CACHE_SIZE); }
    uint8_t* bytes = nullptr;
};

void RunReference(benchmark::State& state, bool withBuffer) {
    const uint8_t* payload = Requests().payload.data();
    CacheFolder folder;
    FileMapping mapping(folder.path / "reference.bin");
    auto reference =
        std::make_unique<ReferenceBestFit>(CACHE_SIZE, withBuffer ? mapping.bytes : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        reference->Reset();
        state.ResumeTiming();
        RunWorkload([&](uint32_t hash,
                        uint32_t size) { return reference->Add(hash, payload, size); },
                    [&](uint32_t hash) { reference->Delete(hash); });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RECORDS * 2);
}

// The free-space tables alone, without record heads, hash maps or payloads.
void BM_SpaceTableOurs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<MemMappedSpaceTable>();
        table->SetSize(CACHE_SIZE);
        table->Clear();
        table->MarkDataBlock(0, 12);
        std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> placed;
        placed.reserve(RECORDS * 2);
        state.ResumeTiming();
        RunWorkload(
            [&](uint32_t hash, uint32_t size) {
                uint32_t offset = 0;
                if (!table->FindBestSpace(offset, size + HEAD))
                    return false;
                table->MarkDataBlock(offset, size + HEAD);
                placed[hash] = {offset, size + HEAD};
                return true;
            },
            [&](uint32_t hash) {
                const auto [offset, length] = placed[hash];
                table->InsertFreeBlock(offset, length);
            });
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RECORDS * 2);
}

void BM_CacheBestFitReference(benchmark::State& state) {
    RunReference(state, true);
}

void BM_SpaceTableReference(benchmark::State& state) {
    RunReference(state, false);
}

} // namespace

BENCHMARK(BM_SpaceTableOurs)->Name("SpaceTableBestFit100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpaceTableReference)
    ->Name("SpaceTableBestFit100k/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheBestFitOurs)->Name("CacheBestFit100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheBestFitReference)
    ->Name("CacheBestFit100k/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
