// The command channel against a command server on 127.0.0.1 written in Python
// (command_pusher.py): it checks the opening request's path, session id and hash with
// hashlib and pushes frames in the pieces a test gives it.
#include "KRTCmdReceiver.h"
#include "KRTLogFile.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTTimeSource.h"
#include "KRT_ASIONetwork.h"

#include "CommandPusher.h"
#include "LoopbackServer.h"
#include "ServedFiles.h"
#include "SteppedClock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KRTCmdReceiver_net_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kSessionId = "S3ss10n-42";
const std::string kChannelPath = "channel";

std::string Frame(const std::string& payload) {
    return quelm::test::CommandFrame(payload);
}

// The far end of one scenario; every connection to it is served the same way.
class Pusher : public quelm::test::CommandPusher {
public:
    // garbage: pseudo-random bytes pushed after the chunks.
    explicit Pusher(const std::vector<std::string>& chunks, bool close = false, double gap = 0.05,
                    size_t garbage = 0)
        : CommandPusher({kSessionId, kChannelPath, chunks, close, gap, garbage}) {}
};

// Records what the channel reports, under a lock; hooks let a test call back into the
// receiver from the reader thread as the command server might.
class RecordingObserver : public ICmdObserver {
public:
    void OnCommandArrived(const std::wstring& station, const std::wstring& command) override {
        {
            const std::lock_guard guard(m_lock);
            m_commands.push_back(station + L"|" + command);
        }
        m_changed.notify_all();
    }
    void OnRegister(const std::wstring&, const std::wstring&, const std::wstring&, bool) override {}
    void OnConnected(const std::wstring&, const std::wstring&) override {}
    void OnDisconnected(const std::wstring& station) override {
        {
            const std::lock_guard guard(m_lock);
            m_losses.push_back(station);
        }
        if (m_onLoss)
            m_onLoss();
        m_changed.notify_all();
    }
    bool IsConnected(const std::wstring&) override { return true; }

    // Waits until at least count commands (or losses) came, at most 10 s; what came.
    std::vector<std::wstring> Commands(size_t count) { return WaitFor(m_commands, count); }
    std::vector<std::wstring> Losses(size_t count) { return WaitFor(m_losses, count); }

    std::function<void()> m_onLoss; // set before the channel starts

private:
    std::vector<std::wstring> WaitFor(const std::vector<std::wstring>& list, size_t count) {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, 10s, [&] { return list.size() >= count; });
        return list;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_commands;
    std::vector<std::wstring> m_losses;
};

using quelm::test::SteppedClock;

class CmdReceiverTest : public ::testing::Test {
protected:
    CmdReceiverTest() {
        m_error.SetConsoleOutput(true);
        m_network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
    }

    // Connects to the pusher as station 7 and starts the threads.
    void Open(KRTCmdReceiver& receiver, const Pusher& pusher, uint32_t aliveTime = 0) {
        receiver.Attach(&m_observer);
        receiver.SetCurrentStationId(7);
        receiver.SetChannelPath(kChannelPath);
        receiver.SetAliveTime(aliveTime);
        ASSERT_TRUE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7",
                                     std::wstring(kSessionId.begin(), kSessionId.end())));
        receiver.ActiveCmdReceiver();
    }

    std::string Log() const {
        KRTLogFile::Flush();
        return quelm::test::ReadWholeFile(m_cache.str() + "/quelm_console.log");
    }

    // Polls the log for text, at most 10 s.
    bool LogShows(const std::string& text) const {
        for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(20ms))
            if (Log().find(text) != std::string::npos)
                return true;
        return false;
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    KRT_ASIONetwork m_network;
    RecordingObserver m_observer;
};

TEST_F(CmdReceiverTest, PushedFramesArriveAsCommandsOfTheStationWhateverTheirPieces) {
    const std::string json = R"({"Command":"Play","Station":"7","Channel":"1"})";
    const std::string utf8 = "text 1 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::string stream = Frame("load 1 1 scene.krt") + Frame(json) + "noise" + Frame("") +
                               "\x01\xff" + Frame(utf8) + Frame("play 1") + Frame("stop 1");
    // Split inside a length field, inside a payload, and with several frames in one write.
    const size_t cuts[] = {2, 9, 30, stream.size() - 8};
    std::vector<std::string> chunks;
    size_t from = 0;
    for (const size_t cut : cuts) {
        chunks.push_back(stream.substr(from, cut - from));
        from = cut;
    }
    chunks.push_back(stream.substr(from));
    Pusher pusher(chunks);

    KRTCmdReceiver receiver;
    Open(receiver, pusher);
    receiver.ActiveCmdReceiver(); // a second start is ignored: one reader, each command once
    EXPECT_EQ(m_observer.Commands(5),
              (std::vector<std::wstring>{L"7|load 1 1 scene.krt",
                                         L"7|{\"Command\":\"Play\",\"Station\":\"7\",\"Channel\":\"1\"}",
                                         L"7|text 1 caf\u00e9 \u20ac \U0001F600", L"7|play 1",
                                         L"7|stop 1"}));
    receiver.Reset();
    EXPECT_EQ(m_observer.Commands(5).size(), 5u);
    EXPECT_TRUE(m_observer.Losses(0).empty());

    // Commands are logged; the session id and its hash never are.
    const std::string log = Log();
    EXPECT_NE(log.find("ReadBuffer [play 1]"), std::string::npos) << log;
    EXPECT_EQ(log.find(kSessionId), std::string::npos) << log;
    EXPECT_EQ(log.find(KRT_ASIONetwork::GetResponseCode(kSessionId)), std::string::npos) << log;
}

TEST_F(CmdReceiverTest, ChannelEndsAreReportedOnceAsTheLossOfTheStation) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
    };
    for (const Case& c : {
             Case{"peer closes", {Frame("hi")}},
             Case{"oversized frame", {Frame("hi"), "[2000000]xxxx"}},
         }) {
        SCOPED_TRACE(c.name);
        RecordingObserver observer;
        Pusher pusher(c.chunks, true);
        KRTCmdReceiver receiver;
        receiver.Attach(&observer);
        receiver.SetCurrentStationId(7);
        receiver.SetChannelPath(kChannelPath);
        receiver.SetAliveTime(0);
        ASSERT_TRUE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7",
                                     std::wstring(kSessionId.begin(), kSessionId.end())));
        receiver.ActiveCmdReceiver();
        EXPECT_EQ(observer.Commands(1), (std::vector<std::wstring>{L"7|hi"}));
        EXPECT_EQ(observer.Losses(1), (std::vector<std::wstring>{L"7"}));
        EXPECT_FALSE(receiver.IsConnect());
        EXPECT_TRUE(receiver.IsReadyToReceive()); // until the session resets it
        receiver.Reset(); // joins the reader: nothing more can come
        EXPECT_EQ(observer.Losses(1).size(), 1u);
    }
}

// Each read of garbage brings no command: the first such read is logged, then their count at
// most once a second and when the channel ends, not a line per read.
TEST_F(CmdReceiverTest, ReadsOfGarbageAreLoggedOnceAndThenCountedOnceASecond) {
    Pusher pusher({}, true, 0.05, 8u << 20);
    KRTCmdReceiver receiver;
    const auto start = Clock::now();
    Open(receiver, pusher);
    ASSERT_EQ(m_observer.Losses(1).size(), 1u) << "the pusher closes after its garbage";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    receiver.Reset();

    size_t readLines = 0;
    size_t countLines = 0;
    uint64_t counted = 0;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) {
        if (line.find("ReadBuffer [") != std::string::npos)
            ++readLines;
        const size_t count = line.find("ReadBuffer [] [");
        if (count != std::string::npos) {
            ++countLines;
            counted += std::stoull(line.substr(count + 15));
        }
    }
    // The noise makes a frame now and then: each such command is logged.
    const size_t commands = m_observer.Commands(0).size();
    EXPECT_LE(readLines, commands + 1 + countLines);
    EXPECT_GE(countLines, 1u);
    EXPECT_LE(countLines, static_cast<size_t>(seconds.count()) + 2);
    // 8 MiB come in reads of at most 8 KiB.
    EXPECT_GE(counted, (8u << 20) / KRT_ASIONetwork::kReadChunk / 2);
}

TEST_F(CmdReceiverTest, RefusedHandshakeAndRefusedConnectionFailTheConnect) {
    std::wstring closedPort;
    {
        Pusher pusher({});
        closedPort = pusher.Port();
        KRTCmdReceiver receiver;
        receiver.SetChannelPath(kChannelPath);
        EXPECT_FALSE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7", L"not-the-session"));
        EXPECT_TRUE(receiver.IsConnect()) << "the TCP connection stood";
        receiver.SetChannelPath("elsewhere");
        EXPECT_FALSE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7",
                                      std::wstring(kSessionId.begin(), kSessionId.end())));
    }
    KRTCmdReceiver receiver;
    EXPECT_FALSE(receiver.Connect(L"127.0.0.1", closedPort, L"7", L"x"));
    EXPECT_FALSE(receiver.IsConnect());
    EXPECT_TRUE(LogShows("QueryAndConnect Fail! ["));
}

TEST_F(CmdReceiverTest, ResetEndsTheChannelUnreportedAndItCanStartAgain) {
    Pusher pusher({Frame("hi")});
    KRTCmdReceiver receiver;
    Open(receiver, pusher, 30000);
    EXPECT_EQ(m_observer.Commands(1).size(), 1u);

    const auto before = Clock::now();
    receiver.Reset(); // the reader is blocked in a read that would last 10 s
    EXPECT_LT(Clock::now() - before, 3s);
    EXPECT_FALSE(receiver.IsConnect());
    EXPECT_FALSE(receiver.IsReadyToReceive());

    ASSERT_TRUE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7",
                                 std::wstring(kSessionId.begin(), kSessionId.end())));
    receiver.ActiveCmdReceiver();
    EXPECT_EQ(m_observer.Commands(2), (std::vector<std::wstring>{L"7|hi", L"7|hi"}));
    receiver.Reset();
    EXPECT_TRUE(m_observer.Losses(0).empty());
}

TEST_F(CmdReceiverTest, ObserverMayResetOrDeleteTheReceiverFromTheReaderThread) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "delete" : "reset");
        // A reader whose receiver was deleted under it lets its handle go and finishes on its
        // own; the observer (the command server) outlives it, so here it is never destroyed.
        static auto* const lasting = new std::vector<std::unique_ptr<RecordingObserver>>;
        lasting->push_back(std::make_unique<RecordingObserver>());
        RecordingObserver local;
        RecordingObserver& observer = remove ? *lasting->back() : local;
        Pusher pusher({Frame("hi")}, true);
        auto receiver = std::make_unique<KRTCmdReceiver>();
        std::atomic<int> losses{0};
        std::atomic<bool> calledBack{false};
        observer.m_onLoss = [&] {
            if (losses++ > 0)
                return;
            if (remove)
                receiver.reset();
            else
                receiver->Reset();
            calledBack = true;
        };
        receiver->Attach(&observer);
        receiver->SetChannelPath(kChannelPath);
        receiver->SetAliveTime(30000);
        ASSERT_TRUE(receiver->Connect(L"127.0.0.1", pusher.Port(), L"7",
                                      std::wstring(kSessionId.begin(), kSessionId.end())));
        receiver->ActiveCmdReceiver();
        EXPECT_EQ(observer.Losses(1).size(), 1u);
        for (const auto end = Clock::now() + 10s; !calledBack && Clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(calledBack);
        if (remove)
            continue;
        // The reader's handle is still to be joined: a new start must not replace it unjoined.
        ASSERT_TRUE(receiver->Connect(L"127.0.0.1", pusher.Port(), L"7",
                                      std::wstring(kSessionId.begin(), kSessionId.end())));
        receiver->ActiveCmdReceiver();
        EXPECT_EQ(observer.Commands(2).size(), 2u);
        receiver.reset();
    }
}

TEST_F(CmdReceiverTest, ObserverIsKeptAgainstNullAndItsAbsenceDropsWithALog) {
    RecordingObserver other;
    KRTCmdReceiver receiver;
    receiver.Attach(&m_observer);
    receiver.Attach(nullptr);
    EXPECT_EQ(receiver.GetObserver(), &m_observer);
    receiver.Detach(&other);
    EXPECT_EQ(receiver.GetObserver(), nullptr);

    Pusher pusher({Frame("hi")}, true);
    receiver.SetChannelPath(kChannelPath);
    ASSERT_TRUE(receiver.Connect(L"127.0.0.1", pusher.Port(), L"7",
                                 std::wstring(kSessionId.begin(), kSessionId.end())));
    receiver.ActiveCmdReceiver();
    EXPECT_TRUE(LogShows("No observer: command dropped"));
    EXPECT_TRUE(LogShows("No observer: channel loss not reported"));
}

TEST_F(CmdReceiverTest, StartWithoutAConnectionEndsAtOnceAndStaysStartedUntilReset) {
    KRTCmdReceiver receiver;
    receiver.ActiveCmdReceiver();
    EXPECT_TRUE(receiver.IsReadyToReceive());
    receiver.ActiveCmdReceiver();
    receiver.Reset();
    EXPECT_FALSE(receiver.IsReadyToReceive());
}

TEST_F(CmdReceiverTest, DestructorReturnsPromptlyWhileTheReaderWaits) {
    Pusher pusher({});
    auto receiver = std::make_unique<KRTCmdReceiver>();
    Open(*receiver, pusher, 30000);
    std::this_thread::sleep_for(100ms); // the reader is in its read
    const auto before = Clock::now();
    receiver.reset();
    EXPECT_LT(Clock::now() - before, 3s);
    EXPECT_TRUE(m_observer.Losses(0).empty());
}

// The watchdog on a clock the test moves, across the wrap of the millisecond counter.
class CmdReceiverWatchdogTest : public CmdReceiverTest {
protected:
    CmdReceiverWatchdogTest() { KRTTimeSource::Install(m_clock); }
    ~CmdReceiverWatchdogTest() override { KRTTimeSource::Remove(m_clock.get()); }

    // Long enough for the watchdog to look at the clock again.
    static void LetTheWatchdogLook() { std::this_thread::sleep_for(1500ms); }

    std::shared_ptr<SteppedClock> m_clock = std::make_shared<SteppedClock>(0xFFFFFFFFu - 5000u);
};

TEST_F(CmdReceiverWatchdogTest, IdleChannelIsDroppedAfterTheAliveTimePlusTheGrace) {
    Pusher pusher({Frame("hi")}, false, 1.0);
    KRTCmdReceiver receiver;
    Open(receiver, pusher, 1);
    m_clock->Advance(6000);
    EXPECT_EQ(m_observer.Commands(1).size(), 1u); // counting starts again here
    const uint32_t commandTime = m_clock->TimeSnapshot();
    for (const auto end = Clock::now() + 10s;
         receiver.GetLastActiveTime() != commandTime && Clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    m_clock->Advance(6000);
    LetTheWatchdogLook();
    EXPECT_TRUE(receiver.IsConnect());
    EXPECT_TRUE(m_observer.Losses(0).empty());

    // Past the bound however late the watchdog took its start time.
    m_clock->Advance(KRTCmdReceiver::kIdleGrace + 1);
    EXPECT_EQ(m_observer.Losses(1), (std::vector<std::wstring>{L"7"}));
    EXPECT_FALSE(receiver.IsConnect());
    EXPECT_TRUE(LogShows("Time out [idle time > 1]"));
}

TEST_F(CmdReceiverWatchdogTest, NoAliveTimeOrTheLargestOneNeverDrops) {
    Pusher pusher({});
    KRTCmdReceiver none;
    KRTCmdReceiver largest;
    Open(none, pusher, 0);
    Open(largest, pusher, 0xFFFFFFFFu); // in 32 bits its bound would wrap to 9999 ms
    std::this_thread::sleep_for(500ms); // the watchdog has taken its start time
    m_clock->Advance(KRTCmdReceiver::kIdleGrace * 2);
    LetTheWatchdogLook();
    EXPECT_TRUE(none.IsConnect());
    EXPECT_TRUE(largest.IsConnect());
    EXPECT_TRUE(m_observer.Losses(0).empty());
}

} // namespace

} // namespace KRTCmdReceiver_net_test
