// Adding the vertices of a tessellated mesh to the vertex store, against the least any
// de-duplicating store must do per vertex: a zlib CRC-32 over the attribute bytes and an
// append to a plain vector.
#include "scene/VertexStore.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int GRID = 100; // quads per side: 10201 distinct vertices, 60000 adds
constexpr int FLOATS = 8; // position, normal, texture coordinates

// A wavy grid as a triangle list: every inner vertex is added six times.
const std::vector<float>& Adds() {
    static const std::vector<float> adds = [] {
        std::vector<float> out;
        auto vertex = [&out](int i, int j) {
            const float x = static_cast<float>(i) * 0.37f, y = static_cast<float>(j) * 0.41f;
            const float z = static_cast<float>((i * 7 + j * 3) % 11) * 0.2f;
            const float attributes[FLOATS] = {x,
                                              y,
                                              z,
                                              0.0f,
                                              0.6f,
                                              0.8f,
                                              static_cast<float>(i) / GRID,
                                              static_cast<float>(j) / GRID};
            out.insert(out.end(), attributes, attributes + FLOATS);
        };
        for (int i = 0; i < GRID; ++i) {
            for (int j = 0; j < GRID; ++j) {
                vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1);
                vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1);
            }
        }
        return out;
    }();
    return adds;
}

void BM_VertexStoreAddOurs(benchmark::State& state) {
    const std::vector<float>& adds = Adds();
    VertexStore store;
    for (auto _ : state) {
        store.BeginExport();
        store.BeginMesh(VertexStore::TRIANGLES);
        for (size_t k = 0; k < adds.size(); k += FLOATS) {
            const float* a = &adds[k];
            store.AddVertexNormalTexCoord(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        }
        store.EndMesh();
        benchmark::DoNotOptimize(store.GetIndicesCount());
        store.EndExport();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (adds.size() / FLOATS));
    // Beyond the reference, each add rounds eight floats, hashes them with the byte-wise
    // CRC that all ids share (zlib's is wider), probes a table and compares the rounded
    // attributes: two and a half times the bare hash-and-append is the budget.
    state.SetLabel("goal<=2.5");
}

void BM_VertexStoreAddReference(benchmark::State& state) {
    const std::vector<float>& adds = Adds();
    std::vector<float> vertices;
    std::vector<uint32_t> keys;
    for (auto _ : state) {
        vertices.clear();
        keys.clear();
        for (size_t k = 0; k < adds.size(); k += FLOATS) {
            const float* a = &adds[k];
            keys.push_back(static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(a), FLOATS * sizeof(float))));
            vertices.insert(vertices.end(), a, a + FLOATS);
        }
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (adds.size() / FLOATS));
}

} // namespace

BENCHMARK(BM_VertexStoreAddOurs)->Name("VertexStoreAdd/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexStoreAddReference)
    ->Name("VertexStoreAdd/reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
