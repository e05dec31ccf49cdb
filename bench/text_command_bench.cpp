// Text-command parsing throughput: a station's pushed lines through ExecuteCommand into the
// queues (split, word look-up, the sender's scoping, the entry built, numbered and queued),
// against only splitting the same lines at "|" into std::wstring_view fields. The workers
// are held on their first entry, and the loop empties the queues itself after each batch;
// the other import workers wait meanwhile, and an entry that none of them could run must
// not wake them (a wake for each entry made a batch two to three times as long).
#include "KRTController.h"
#include "KRT_ASIONetwork.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<std::wstring>& Lines() {
    static const std::vector<std::wstring> lines = {
        L"takein|1|7|1|0|5|lower_third",
        L"start|1|7|1|0|Main",
        L"setvar|1|7|1|headline$Markets close higher",
        L"showtag|1|7|1|0|Main|out",
        L"playtotime|1|7|1|0|Main|2.5",
        L"settagcb|1|7|1|0|Main|end|next",
        L"unload_id|2|123456",
        L"wait|2|0.5",
        L"setcontrol|1|7|1|0|ticker$on",
        L"TakeIn|1|7|1|0|0",
    };
    return lines;
}

void BM_TextCommandsOurs(benchmark::State& state) {
    KRT_ASIONetwork network; // the controller's file loader downloads through it
    std::atomic<bool> release{false};
    const KRTController::Processor hold = [&](KRT_CommandEntry&) {
        while (!release.load())
            release.wait(false);
    };
    KRTController controller(
        KRTClock::System(), nullptr,
        {[&hold](KRT_CommandEntry& entry, KRT_FileLoader&) { hold(entry); }, hold, {}});
    for (auto _ : state) {
        for (const std::wstring& line : Lines())
            benchmark::DoNotOptimize(controller.ExecuteCommand(line, true, 7));
        for (KRT_COMMAND_QUEUE queue : {KRT_QUEUE_IMPORT, KRT_QUEUE_GENERAL})
            while (controller.GetQueue(queue).FetchCommand()) {
            }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Lines().size()));
    state.SetLabel("goal<=76");
    release = true;
    release.notify_all();
}

void BM_TextCommandsReference(benchmark::State& state) {
    std::array<std::wstring_view, 16> fields;
    for (auto _ : state) {
        for (const std::wstring& line : Lines()) {
            std::wstring_view rest = line;
            size_t count = 0;
            for (size_t bar = rest.find(L'|'); count + 1 < fields.size(); bar = rest.find(L'|')) {
                fields[count++] = rest.substr(0, bar);
                if (bar == std::wstring_view::npos)
                    break;
                rest.remove_prefix(bar + 1);
            }
            benchmark::DoNotOptimize(fields.data());
            benchmark::DoNotOptimize(count);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Lines().size()));
}

} // namespace

BENCHMARK(BM_TextCommandsOurs)->Name("TextCommands/ours")->UseRealTime();
BENCHMARK(BM_TextCommandsReference)->Name("TextCommands/reference")->UseRealTime();

BENCHMARK_MAIN();
