// The import command over loopback HTTP: an incremental import (the index, the request for
// the records that are not cached, the partial package) against a whole import of the same
// package, both run by the controller's Command_Import from the same cache state: a
// 20 MB package of which a tenth of the records changed since the cache took it.
#include "KRTConfig.h"
#include "KRTController.h"
#include "KRTError.h"
#include "KRTZipData.h"
#include "KRT_ASIONetwork.h"
#include "import/KRT_Token.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"

#include "LoopbackServer.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStation = 1;
constexpr uint64_t kPackageBytes = 20u << 20;
constexpr uint32_t kRecordBytes = 100000;
constexpr uint32_t kCacheSize = 100u << 20; // the default cache size
constexpr uint32_t kChangedEvery = 10;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class Bytes {
public:
    Bytes& u8(uint8_t v) { return raw(&v, 1); }
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        m_data.insert(m_data.end(), bytes, bytes + size);
        return *this;
    }
    std::string& str() { return m_data; }

private:
    std::string m_data;
};

void AppendTrailer(std::string& file) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data()), file.size());
    Bytes trailer;
    trailer.u32(static_cast<uint32_t>(crc));
    file += trailer.str();
}

struct Setup {
    quelm::test::ScopedCacheDir cache;
    quelm::test::TempDir root;
    KRTError log;
    KRTConfig config;
    KRTZipData zip;
    MemMappedManager store;
    std::unique_ptr<KrtObjectManager> manager = std::make_unique<KrtObjectManager>();
    KRT_ASIONetwork network;
    std::unique_ptr<quelm::test::LoopbackHttpServer> server;
    std::unique_ptr<KRTController> controller;
    // The records that changed since the cache took the package.
    std::vector<uint32_t> changed;

    Setup() {
        Check(store.OpenMemMappedFile((cache.path() / "quelm_cache.qmc").wstring(), kCacheSize));
        network.SetTimeout(config.m_uiNetworkTimeout);

        // A scene object and image-sized records of numbers; the index lists the records
        // after the scene object, which it names in its head.
        Bytes records;
        Bytes entries;
        const std::string scenePayload(64, 's');
        const uint32_t sceneHash = 0x0FFFFFFFu;
        records.u16(SCENE).u32(1).u32(sceneHash).u32(static_cast<uint32_t>(scenePayload.size()));
        records.raw(scenePayload.data(), scenePayload.size());
        uint32_t count = 0;
        for (uint32_t id = 2; records.str().size() < kPackageBytes; ++id, ++count) {
            std::string payload;
            for (uint32_t i = 0; payload.size() < kRecordBytes; ++i)
                payload += std::to_string((id * 7919 + i * 31) % 10007) + " ";
            payload.resize(kRecordBytes);
            const uint32_t hash = 0x10000000u + id;
            records.u16(IMAGE)
                .u32(id)
                .u32(hash)
                .u32(kRecordBytes)
                .raw(payload.data(), payload.size());
            entries.u32(id).u32(hash);
            if (id % kChangedEvery == 0)
                changed.push_back(hash);
        }
        Bytes header;
        header.raw("KRTV", 4).u32(0x15080000).u32(0).u32(0x15080000).u32(0).u32(0);
        std::string package = header.str() + records.str();
        AppendTrailer(package);
        Bytes index;
        index.raw("KRTX", 4).u32(0).u32(0).u32(0).u32(1).u32(sceneHash).u8(4).u32(count);
        std::string indexFile = index.str() + entries.str();
        AppendTrailer(indexFile);
        std::ofstream(root.path() / "scene.krt", std::ios::binary) << package;
        std::ofstream(root.path() / "scene.idx", std::ios::binary) << indexFile;

        server = std::make_unique<quelm::test::LoopbackHttpServer>(root.str());
        controller = std::make_unique<KRTController>();
        Check(Import(server->Url("/files/scene.krt")) == 1);
    }

    int Import(const std::string& url) {
        KRT_CommandEntry entry;
        entry.m_eCommand = KRT_COMMAND_IMPORT;
        entry.m_eKind = KRT_CMD_KIND_IMPORT;
        entry.m_ulStationID = kStation;
        entry.m_strText = std::wstring(url.begin(), url.end());
        return controller->Command_Import(entry);
    }

    // The changed records leave the cache again.
    void Forget() {
        for (const uint32_t hash : changed)
            store.DelPackage(hash);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void Run(benchmark::State& state, const std::string& path) {
    Setup& setup = Shared();
    const std::string url = setup.server->Url(path);
    for (auto _ : state) {
        state.PauseTiming();
        setup.Forget();
        state.ResumeTiming();
        if (setup.Import(url) != 1) {
            state.SkipWithError("import failed");
            return;
        }
    }
}

void BM_IncrementalImport(benchmark::State& state) {
    Run(state, "/package/bench/scene");
    state.SetLabel("goal<=0.5");
}

void BM_WholeImport(benchmark::State& state) {
    Run(state, "/files/scene.krt");
}

} // namespace

BENCHMARK(BM_IncrementalImport)
    ->Name("ImportCommandTenthChanged/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WholeImport)
    ->Name("ImportCommandTenthChanged/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
