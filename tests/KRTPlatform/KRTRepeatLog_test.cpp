// Lines a peer repeats, on a clock the test sets: written once, then counted, the count
// written at most once an interval, per kind and per peer.
#include "KRTError.h"
#include "KRTLogFile.h"
#include "KRTRepeatLog.h"
#include "KRTTimeSource.h"

#include "ServedFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KRTRepeatLog_test {

namespace {

class SetClock final : public KRTTimeSource {
public:
    uint32_t TimeSnapshot() override { return m_now; }
    int64_t MonotonicNanoseconds() override { return int64_t{m_now} * 1000000; }
    void Sleep(uint32_t) override {}

    std::atomic<uint32_t> m_now{0xFFFFFFFFu - 1500u}; // the counter wraps during the test
};

class RepeatLogTest : public ::testing::Test {
protected:
    RepeatLogTest() {
        m_error.SetConsoleOutput(true);
        KRTTimeSource::Install(m_clock);
    }
    ~RepeatLogTest() override { KRTTimeSource::Remove(m_clock.get()); }

    // The lines logged so far, each from its module on.
    std::vector<std::string> Lines() const {
        KRTLogFile::Flush();
        std::istringstream in(quelm::test::ReadWholeFile(m_cache.str() + "/quelm_console.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (const size_t module = line.find("[Peers"); module != std::string::npos)
                lines.push_back(line.substr(module));
        return lines;
    }

    void At(uint32_t ms, const std::wstring& peer, const std::wstring& kind, int times = 1) {
        m_clock->m_now = m_start + ms;
        for (int i = 0; i < times; ++i)
            m_log->Submit(peer, kind, kind + L" at " + std::to_wstring(ms));
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    std::shared_ptr<SetClock> m_clock = std::make_shared<SetClock>();
    const uint32_t m_start = m_clock->m_now;
    std::unique_ptr<KRTRepeatLog> m_log = std::make_unique<KRTRepeatLog>(300, L"Peers", 1000);
};

TEST_F(RepeatLogTest, TheFirstLineIsWrittenThenACountAtMostOnceAnInterval) {
    At(0, L"a", L"empty read", 500);  // the first, then 499 counted
    At(999, L"a", L"empty read", 10); // still within the interval: counted
    At(1000, L"a", L"empty read");    // the interval has passed: the count, this one in it
    At(2500, L"a", L"empty read");    // alone since the last count: written as it is
    At(2600, L"a", L"empty read", 3);
    m_log->Forget(L"a"); // the peer went: what was counted is written
    At(2700, L"a", L"empty read");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[Peers       ] : Server Info [empty read at 0]",
                           "[Peers       ] : Server Info [empty read [510 more from a]]",
                           "[Peers       ] : Server Info [empty read at 2500]",
                           "[Peers       ] : Server Info [empty read [3 more from a]]",
                           "[Peers       ] : Server Info [empty read at 2700]",
                       }));
}

TEST_F(RepeatLogTest, KindsAndPeersAreCountedApartAndCountsAreWrittenAtTheEnd) {
    At(0, L"a", L"empty read", 3);
    At(10, L"b", L"empty read", 2);
    At(20, L"a", L"bad frame", 4);
    m_log->Forget(L"b");
    m_log.reset();
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[Peers       ] : Server Info [empty read at 0]",
                           "[Peers       ] : Server Info [empty read at 10]",
                           "[Peers       ] : Server Info [bad frame at 20]",
                           "[Peers       ] : Server Info [empty read [1 more from b]]",
                           "[Peers       ] : Server Info [bad frame [3 more from a]]",
                           "[Peers       ] : Server Info [empty read [2 more from a]]",
                       }));
}

TEST_F(RepeatLogTest, EachKindCanCarryItsOwnCodeAndModule) {
    m_clock->m_now = m_start;
    for (int i = 0; i < 3; ++i) {
        m_log->Submit(302, L"PeersRefused", L"a", L"window", L"window 9");
        m_log->Submit(200, L"PeersTimeout", L"a", L"timeout", L"timeout 5");
    }
    m_log.reset();
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[PeersRefused] : Invalid station ID [window 9]",
                           "[PeersTimeout] : Network Info [timeout 5]",
                           "[PeersTimeout] : Network Info [timeout [2 more from a]]",
                           "[PeersRefused] : Invalid station ID [window [2 more from a]]",
                       }));
}

// A peer that makes up a new kind (or peer) for each line: past the bound the counts are
// written and the log starts afresh, so it holds no more than the bound, and no count is lost.
TEST_F(RepeatLogTest, ThePeersAndKindsFollowedAreBounded) {
    m_clock->m_now = m_start;
    const size_t kinds = KRTRepeatLog::kMaxFollowed + 1;
    for (size_t kind = 0; kind < kinds; ++kind)
        for (int i = 0; i < 3; ++i)
            m_log->Submit(L"a", L"kind " + std::to_wstring(kind), L"line");
    m_log.reset();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2 * kinds);
    // The bound reached: the counts of the first kinds, written before the last kind's line.
    EXPECT_EQ(lines[kinds - 2], "[Peers       ] : Server Info [line]");
    EXPECT_EQ(lines[kinds - 1], "[Peers       ] : Server Info [kind 0 [2 more from a]]");
    EXPECT_EQ(lines[2 * kinds - 2], "[Peers       ] : Server Info [line]");
    EXPECT_EQ(lines.back(), "[Peers       ] : Server Info [kind " +
                                std::to_string(kinds - 1) + " [2 more from a]]");
}

} // namespace

} // namespace KRTRepeatLog_test
