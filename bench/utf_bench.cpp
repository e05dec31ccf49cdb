// Every wide string that leaves the engine goes through ToUtf8, every narrow text that
// enters it through FromUtf8. The reference is the C library's iconv on the same text.
#include "UtfConverter.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

namespace {

// Mostly ASCII, as names, paths and log lines are, with two-, three- and four-byte
// characters mixed in.
const std::string& Utf8Text() {
    static const std::string text = [] {
        std::string bytes;
        for (int i = 0; bytes.size() < (4u << 20); ++i)
            bytes += "scene/node_" + std::to_string(i) + " caf\xC3\xA9 \xE2\x82\xAC" +
                     (i % 8 == 0 ? "\xF0\x9F\x98\x80" : "") + "\n";
        return bytes;
    }();
    return text;
}

const std::wstring& WideText() {
    static const std::wstring text = UtfConverter::FromUtf8(Utf8Text());
    return text;
}

// Converts all of `in` with one iconv call into a buffer large enough for it.
size_t Iconv(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outBytes) {
    char* source = const_cast<char*>(in);
    char* target = out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &source, &inBytes, &target, &outBytes);
    return static_cast<size_t>(target - out);
}

void BM_FromUtf8Ours(benchmark::State& state) {
    const std::string& text = Utf8Text();
    for (auto _ : state) {
        std::wstring wide = UtfConverter::FromUtf8(text);
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel("goal<=1.5");
}

void BM_FromUtf8Reference(benchmark::State& state) {
    const std::string& text = Utf8Text();
    const iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
    for (auto _ : state) {
        std::wstring wide(text.size(), L'\0');
        const size_t bytes =
            Iconv(cd, text.data(), text.size(), reinterpret_cast<char*>(wide.data()),
                  wide.size() * sizeof(wchar_t));
        wide.resize(bytes / sizeof(wchar_t));
        benchmark::DoNotOptimize(wide.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ToUtf8Ours(benchmark::State& state) {
    const std::wstring& text = WideText();
    for (auto _ : state) {
        std::string bytes = UtfConverter::ToUtf8(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf8Text().size()));
    state.SetLabel("goal<=1.5");
}

void BM_ToUtf8Reference(benchmark::State& state) {
    const std::wstring& text = WideText();
    const iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
    for (auto _ : state) {
        std::string bytes(4 * text.size(), '\0');
        bytes.resize(Iconv(cd, reinterpret_cast<const char*>(text.data()),
                           text.size() * sizeof(wchar_t), bytes.data(), bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf8Text().size()));
}

} // namespace

BENCHMARK(BM_FromUtf8Ours)->Name("FromUtf8_4MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromUtf8Reference)->Name("FromUtf8_4MiB/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToUtf8Ours)->Name("ToUtf8_4MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToUtf8Reference)->Name("ToUtf8_4MiB/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
