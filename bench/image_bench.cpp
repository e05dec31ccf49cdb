// Encoded-image records against FreeImage's loader decoding the same bytes directly: the
// decoder front (the header read and checked, libjpeg-turbo or libpng with their limits)
// and what the record reader adds (the flip, the tightly packed RGB copy), against the
// library that decoded them before the front.
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"
#include "scene/KRT_Image.h"
#include "RenderingBenchMain.h"

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int SIDE = 512;

// A picture with some structure, so that the encoders have work to do.
std::vector<uint8_t> Encode(FREE_IMAGE_FORMAT format, int flags) {
    FIBITMAP* bitmap = FreeImage_Allocate(SIDE, SIDE, 24);
    for (int y = 0; y < SIDE; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < SIDE; ++x) {
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x);
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(y);
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>((x * y) >> 5);
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(format, bitmap, memory, flags);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::vector<uint8_t> bytes(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

// The IMAGE record around an encoded picture.
std::vector<uint8_t> Record(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> record;
    const auto put = [&record](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    for (uint32_t field : {uint32_t{SIDE}, uint32_t{SIDE}, uint32_t{SIDE}, uint32_t{SIDE}, 1u, 3u})
        put(field);
    record.push_back(0);
    put(static_cast<uint32_t>(file.size()));
    record.insert(record.end(), file.begin(), file.end());
    return record;
}

// goal: the ratio our side is held to, or nothing.
void Ours(benchmark::State& state, FREE_IMAGE_FORMAT format, int flags, const char* goal) {
    const std::vector<uint8_t> record = Record(Encode(format, flags));
    KRTObjectLoader loader;
    const std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    for (auto _ : state) {
        reader->SetReadLength(static_cast<uint32_t>(record.size()));
        reader->SetMemPtr(reinterpret_cast<const char*>(record.data()));
        const std::shared_ptr<KRT_Image> image = loader.LoadImage(reader.get());
        benchmark::DoNotOptimize(image->GetPixelData());
    }
    if (*goal)
        state.SetLabel(goal);
}

void Reference(benchmark::State& state, FREE_IMAGE_FORMAT format, int flags) {
    std::vector<uint8_t> file = Encode(format, flags);
    for (auto _ : state) {
        FIMEMORY* memory = FreeImage_OpenMemory(file.data(), static_cast<DWORD>(file.size()));
        const FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromMemory(memory, 0);
        FIBITMAP* bitmap = FreeImage_LoadFromMemory(type, memory, 0);
        FreeImage_CloseMemory(memory);
        benchmark::DoNotOptimize(FreeImage_GetBits(bitmap));
        FreeImage_Unload(bitmap);
    }
}

} // namespace

BENCHMARK_CAPTURE(Ours, png, FIF_PNG, PNG_DEFAULT, "goal<=1.05")
    ->Name("EncodedImagePng512/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reference, png, FIF_PNG, PNG_DEFAULT)
    ->Name("EncodedImagePng512/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, jpeg, FIF_JPEG, JPEG_QUALITYGOOD, "")
    ->Name("EncodedImageJpeg512/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reference, jpeg, FIF_JPEG, JPEG_QUALITYGOOD)
    ->Name("EncodedImageJpeg512/reference")
    ->Unit(benchmark::kMillisecond);

// Each iteration allocates and frees megabytes. With the allocator's defaults the heap is
// handed back to the system after every iteration whose frees leave more than twice the
// largest block free at the top, and the next iteration pays a page fault per 4 KiB: the
// figures would then measure page faults, differently for the two sides. Both sides run
// with memory kept, as in an engine whose heap is in use.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return quelm::bench::RunBenchmarks(argc, argv);
}
