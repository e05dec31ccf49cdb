// Reading a director record whose stop tags come in descending time order, against the
// same record with its tags in ascending order: the order a record lists its tags in must
// not change what reading it costs.
#include "anim/KRT_Director.h"
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class RecordBytes {
public:
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void U8(uint8_t v) { Raw(&v, 1); }
    void Text(const std::string& text) {
        I32(static_cast<int32_t>(text.size()));
        m_bytes += text;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    // The record is little-endian, as this machine.
    void Raw(const void* p, size_t n) { m_bytes.append(static_cast<const char*>(p), n); }
    std::string m_bytes;
};

// A third-layout director record without channels or links and with count trigger tags,
// two to a time, their times descending or ascending.
std::string DirectorRecord(int count, bool descending) {
    RecordBytes r;
    r.I32(0);  // channels
    r.U8(1);   // auto start
    r.U8(1);   // need to process
    r.I32(count);
    for (int i = 0; i < count; ++i) {
        const int step = descending ? count - 1 - i : i;
        r.Text("tag" + std::to_string(i));
        r.F32(static_cast<float>(step / 2) * 0.25f);
        r.I32(101); // trigger
        r.F32(0.0f);
        r.I32(0);
        r.Text("");
    }
    r.Text("Director");
    for (int i = 0; i < 4; ++i)
        r.I32(0); // child and next: none
    return r.Bytes();
}

void ReadRecord(benchmark::State& state, bool descending) {
    const int count = static_cast<int>(state.range(0));
    const std::string record = DirectorRecord(count, descending);
    KRTObjectLoader loader;
    for (auto _ : state) {
        std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
        reader->SetReadLength(static_cast<uint32_t>(record.size()));
        reader->SetMemPtr(record.data());
        const std::shared_ptr<KRT_Director> director =
            loader.LoadDirector3(reader.get(), static_cast<uint32_t>(record.size()));
        if (!director || director->GetStopTagCount() != static_cast<size_t>(count))
            state.SkipWithError("the record did not read");
        benchmark::DoNotOptimize(director.get());
    }
}

void BM_DescendingTagsOurs(benchmark::State& state) {
    ReadRecord(state, true);
    state.SetLabel("goal<=3");
}

void BM_DescendingTagsReference(benchmark::State& state) {
    ReadRecord(state, false);
}

} // namespace

BENCHMARK(BM_DescendingTagsOurs)->Name("DirectorTagsRead/ours")->Arg(4096)->Arg(32768)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescendingTagsReference)->Name("DirectorTagsRead/reference")->Arg(4096)->Arg(32768)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
