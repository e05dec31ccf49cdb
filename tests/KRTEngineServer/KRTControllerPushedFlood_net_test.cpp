// Commands a station pushes down its command channel faster than they can run: the real
// channel reader against command_pusher.py on 127.0.0.1, the controller's real import worker
// waiting on a server that never answers (loopback_http_server.py), and large imports piling
// up behind it. The import queue keeps what fits its bounds, refuses the rest with the
// import's own failure log (summarised) and gives their download counts back; what was queued
// first stays.
#include "CommandPusher.h"
#include "ImportCommandSupport.h"

#include "KRTCmdReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace KRTControllerPushedFlood_net_test {

namespace {

using namespace quelm::test::import_commands;
using quelm::test::CommandFrame;
using quelm::test::CommandPusher;

const std::string kSessionId = "S3ss10n-42";
const std::string kChannelPath = "channel";

constexpr size_t kQueueBytes = size_t{2} << 20;
constexpr int kFlood = 12;

class PushedFlood : public ImportCommandTest {
protected:
    KRTController::Bounds ControllerBounds() const override { return {{1000, kQueueBytes}}; }
};

TEST_F(PushedFlood, ImportsPastTheQueuesBytesAreRefusedAndTheEarlierOnesStay) {
    m_network.SetTimeout(60000); // the first import waits; the teardown aborts it
    const std::string silent = m_server->Url("/silent");
    // About 400 KB each as wide text: five fit in the queue's 2 MiB.
    const std::string pad(100000, 'x');
    std::vector<std::string> frames{CommandFrame("import|1|0|" + silent + "|70|0")};
    for (int i = 1; i <= kFlood; ++i)
        frames.push_back(CommandFrame("import|1|0|" + silent + "?" + pad + "|" +
                                              std::to_string(70 + i) + "|0"));
    CommandPusher pusher({kSessionId, kChannelPath, frames, false, 0.01});

    KRTCmdReceiver receiver;
    receiver.Attach(m_controller.get());
    receiver.SetCurrentStationId(m_station);
    receiver.SetChannelPath(kChannelPath);
    receiver.SetAliveTime(0);
    ASSERT_TRUE(receiver.Connect(L"127.0.0.1", pusher.Port(), std::to_wstring(m_station),
                                 UtfConverter::FromUtf8(kSessionId)));
    receiver.ActiveCmdReceiver();
    ASSERT_TRUE(WaitFor([&] { return m_controller->GetCommandsArrived() == kFlood + 1; }));
    receiver.Reset();

    KRTCommandQueue& imports = m_controller->GetQueue(KRT_QUEUE_IMPORT);
    EXPECT_LE(imports.Bytes(), kQueueBytes);
    const int kept = imports.Size();
    EXPECT_EQ(kept, 5);
    // The first import runs (tick 1); the ones queued next wait behind it. Their pipe runs
    // them by their ticks; where they stand in the queue depends on the idle workers that
    // looked past them while they arrived.
    const uint32_t pipe = KRTController::NetworkPipe(m_station, 1);
    std::vector<std::wstring> expected;
    for (int tick = 2; tick <= kept + 1; ++tick)
        expected.push_back(L"Pipe[" + std::to_wstring(pipe) + L":" + std::to_wstring(tick) +
                           L"] CMD[KRT_COMMAND_IMPORT]");
    std::vector<std::wstring> queued;
    std::wistringstream dump(imports.DumpQueue());
    for (std::wstring line; std::getline(dump, line);)
        queued.push_back(line);
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, expected);
    // Each refusal is logged or counted: the first at once, the ones after it summarised in
    // counts, the last of which is written when the station goes.
    m_controller->ForgetRefusals(m_station);
    const std::string log = ConsoleLog();
    const std::string kind = "KRT_COMMAND_IMPORT refused, the import queue is full";
    const size_t written = Occurrences(
        log, "[Import      ] : Importing Error [Pipe " + std::to_string(pipe) + ": " + kind + "]");
    size_t counted = 0;
    const std::regex count(kind + " \\[(\\d+) more from " + std::to_string(m_station) + "\\]");
    for (auto match = std::sregex_iterator(log.begin(), log.end(), count);
         match != std::sregex_iterator(); ++match)
        counted += std::stoul((*match)[1]);
    EXPECT_GE(written, 1u) << log;
    EXPECT_EQ(written + counted, static_cast<size_t>(kFlood - kept)) << log;
    // Counted: the running import and the queued ones; the refused gave theirs back.
    EXPECT_EQ(m_downloads.Increases() - m_downloads.Decreases(), kept + 1);
}

} // namespace

} // namespace KRTControllerPushedFlood_net_test
