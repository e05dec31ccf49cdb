// What the queues and the pipe sequencer hold at most: entries past a queue's count or bytes
// are refused with the command's own failure log and no tick drawn, what was queued before
// stays and runs; pipes past their bound make room by forgetting the idle ones, and refuse
// when none is idle. Bounds small enough to reach are handed to the scheduler.
#include "CommandTestDoubles.h"

#include "KRTCommandScheduler.h"
#include "KRTError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace KRTCommandBounds_test {

namespace {

using quelm::test::CountingDownloads;
using quelm::test::ManualClock;
using Taken = KRTCommandQueue::Taken;

// The manual clock and the counting downloads stand in for the scheduler's surroundings. Each test
// builds its own scheduler from them because the limits differ from test to test.
class BoundsTest : public ::testing::Test {
protected:
    // Logged reads the refusal lines from stdout, so console output must be on before a command is
    // refused.
    BoundsTest() { m_error.SetConsoleOutput(true); }

    // The expectation records a failure but does not stop the test, and the entry is returned
    // either way, so callers that dereference it rely on the grant. The entry's pipe stays held
    // until the caller passes the entry to FinishCommand.
    KRTCommandScheduler::EntryPtr Granted(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue) {
        Taken taken = scheduler.TakeCommand(queue);
        EXPECT_EQ(taken.what, Taken::Granted);
        return std::move(taken.entry);
    }

    // The log lines of queue, and its result.
    std::string Logged(const std::function<int()>& queue, int* result) {
        // Capturing starts right before the call and ends right after it, so the text holds what
        // this one call printed. The call's own result goes out through the pointer because the
        // return value is the log.
        testing::internal::CaptureStdout();
        *result = queue();
        return testing::internal::GetCapturedStdout();
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    ManualClock m_clock;
    CountingDownloads m_downloads;
};

TEST_F(BoundsTest, AFullQueueRefusesTheNextEntryWithItsFailureLogAndKeepsTheEarlierOnes) {
    const std::wstring big(3000, L'x'); // about 12 KB as wide text
    // In each case the other limit is far out of reach, so one limit alone causes the refusal. By
    // bytes, with four-byte wide characters, an address of 3009 characters takes about 12,036
    // bytes: three take 36,108 and fit in the 40,000 beyond the bare entries, while a fourth would
    // bring the text to 48,144.
    const struct {
        const char* name;
        KRTCommandQueue::Limits limits;
        std::wstring address; // of each import
    } cases[] = {
        {"by count", {3, size_t{1} << 30}, L"http://h/a.krt"},
        {"by bytes",
         {1000, 3 * KRTCommandQueue::Footprint(KRT_CommandEntry{}) + 40000},
         L"http://h/" + big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scheduler per case starts the ticks of pipe 4 at 1 again. The inner braces set
        // just the queue limits and leave the bound on pipes at its default.
        KRTCommandScheduler scheduler{m_clock, &m_downloads, {c.limits}};
        for (uint32_t scene = 1; scene <= 3; ++scene)
            ASSERT_EQ(scheduler.ExecuteImportCommand(4, 8, 2, c.address, scene), 1);
        // Read here instead of written as a number, because m_downloads is shared by both cases
        // and still carries what the first one counted.
        const int counted = m_downloads.Count(8, 2);
        int result = 0;
        const std::string log =
            Logged([&] { return scheduler.ExecuteImportCommand(4, 8, 2, c.address, 4); }, &result);
        // The refused call is the fourth import, with scene 4, and that scene does not turn up
        // again below.
        EXPECT_EQ(result, KRTCommandScheduler::QUEUE_FULL);
        EXPECT_EQ(log, "[Import      ] : Importing Error [Pipe 4: KRT_COMMAND_IMPORT refused, "
                       "the import queue is full]\n");
        EXPECT_EQ(m_downloads.Count(8, 2), counted) << "the refused import's count went back";
        EXPECT_EQ(scheduler.GetQueue(KRT_QUEUE_IMPORT).DumpQueue(),
                  L"Pipe[4:1] CMD[KRT_COMMAND_IMPORT]\nPipe[4:2] CMD[KRT_COMMAND_IMPORT]\n"
                  L"Pipe[4:3] CMD[KRT_COMMAND_IMPORT]\n");
        // Other queues have their own room.
        EXPECT_EQ(scheduler.ExecuteUnloadCommand(4, 9), 1);

        // Once one has run there is room again, and the refused entry used up no tick.
        auto first = Granted(scheduler, KRT_QUEUE_IMPORT);
        // Scene numbers follow the order of queueing, so scene 1 shows that the oldest import
        // comes off first.
        EXPECT_EQ(first->m_ulSceneID, 1u);
        scheduler.FinishCommand(*first);
        // Gets tick 5: the accepted imports took 1 to 3, the refused one took none and the unload
        // took 4.
        ASSERT_EQ(scheduler.ExecuteImportCommand(4, 8, 2, c.address, 5), 1);
        // All these entries belong to pipe 4, which runs them in tick order whichever queue holds
        // them. The queues must therefore be asked in this order; asking the import queue for tick
        // 5 before the unload with tick 4 had run would be refused.
        for (const auto& [queue, tick] : {std::pair{KRT_QUEUE_IMPORT, 2u},
                                          {KRT_QUEUE_IMPORT, 3u},
                                          {KRT_QUEUE_GENERAL, 4u},
                                          {KRT_QUEUE_IMPORT, 5u}}) {
            auto next = Granted(scheduler, queue);
            ASSERT_TRUE(next);
            EXPECT_EQ(next->m_uiTick, tick);
            scheduler.FinishCommand(*next);
        }
        // The byte total must come back to exactly zero once the last import is off; a remainder
        // would slowly eat up the room of a long-lived queue.
        EXPECT_EQ(scheduler.GetQueue(KRT_QUEUE_IMPORT).Bytes(), 0u);
    }
}

TEST_F(BoundsTest, EachCommandIsRefusedWithTheCodeItsOwnFailureCarries) {
    // A count limit of 0 makes the first entry of a queue one too many, while the byte limit stays
    // out of reach. The default pipe bound leaves room for pipe 1, so the queue limit is what
    // refuses.
    KRTCommandScheduler scheduler{m_clock, &m_downloads, {{0, size_t{1} << 30}}};
    const struct {
        const char* line;
        std::function<int()> queue;
    } cases[] = {
        {"[Load        ] : Loading Error [Pipe 1: KRT_COMMAND_LOAD refused, the local import "
         "queue is full]\n",
         [&] { return scheduler.ExecuteLoadCommand(1, 8, 3, L"a"); }},
        {"[TakeIn      ] : TakeIn failed [Pipe 1: KRT_COMMAND_TAKEIN refused, the general "
         "queue is full]\n",
         [&] { return scheduler.ExecuteTakeInCommand(1, 8, 1, 0, 5); }},
        {"[Playlist    ] : Playlist load error [Pipe 1: Unknown(5) refused, the import queue is "
         "full]\n",
         [&] { return scheduler.ExecuteLoadSceneCommand(1, 8, 2, L"http://h/s.krt", 3, 4, 5); }},
        {"[Login       ] : Unable to Login [Pipe 1: Unknown(30) refused, the network queue is "
         "full]\n",
         [&] { return scheduler.ExecuteLoginCommand(1, 8, L"profile", L"caps"); }},
        {"[ExecCmd     ] : Process Info [Pipe 1: KRT_COMMAND_START refused, the general queue "
         "is full]\n",
         [&] { return scheduler.ExecutePlayableStartCommand(1, 5); }},
    };
    // The texts differ by command and by queue, but the result is the same QUEUE_FULL for all
    // five. Codes without a listing name appear by number, such as Unknown(5) for the playlist
    // scene.
    for (const auto& c : cases) {
        int result = 0;
        EXPECT_EQ(Logged(c.queue, &result), c.line);
        EXPECT_EQ(result, KRTCommandScheduler::QUEUE_FULL);
    }
    // None of the five commands is of a kind that raises the download count, so both totals stay
    // equal at zero.
    EXPECT_EQ(m_downloads.Increases(), m_downloads.Decreases());
}

TEST_F(BoundsTest, NewPipesPastTheBoundReplaceIdleOnesAndAreRefusedWhenNoneIsIdle) {
    // The queues keep their default limits and the sequencer keeps at most 3 pipes, so the refusal
    // below comes from the pipe bound.
    KRTCommandScheduler scheduler{m_clock, &m_downloads, {KRTCommandQueue::kDefaultLimits, 3}};
    KRTCommandPipeStatus& pipes = scheduler.GetPipeStatus();
    // Three pipes that hold something: a running entry, a wait not yet over, a queued entry.
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(10, 1), 1);
    // The wait is queued before the unload of pipe 11 so that it is second in line and can be
    // granted below while pipe 11's entry stays queued.
    ASSERT_EQ(scheduler.ExecuteWaitCommand(12, 1.0f), 1);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(11, 1), 1);
    // Pipe 10 stays held because this entry is not finished until after the refusal.
    auto running = Granted(scheduler, KRT_QUEUE_GENERAL);
    ASSERT_EQ(running->m_ulPipeID, 10u);
    auto wait = Granted(scheduler, KRT_QUEUE_GENERAL);
    ASSERT_EQ(wait->m_ulPipeID, 12u);
    // Finishing a wait does not free its pipe: pipe 12 goes on waiting until the clock has moved
    // 1000 ms, so it is not idle yet.
    scheduler.FinishCommand(*wait);

    int result = 0;
    // Pipe 13 would be the fourth. The queue has room, so the log gives the other reason, while
    // the caller gets the same QUEUE_FULL as for a full queue.
    const std::string log = Logged([&] { return scheduler.ExecuteUnloadCommand(13, 1); }, &result);
    EXPECT_EQ(result, KRTCommandScheduler::QUEUE_FULL);
    EXPECT_EQ(log, "[ExecCmd     ] : Process Info [Pipe 13: KRT_COMMAND_UNLOAD refused, no room "
                   "for another pipe]\n");
    EXPECT_EQ(pipes.PipeCount(), 3u);
    // A clear of a pipe that is not kept makes none.
    EXPECT_EQ(scheduler.ExecuteClearCommand(14), 1);
    EXPECT_EQ(pipes.PipeCount(), 3u);

    // The wait runs out and the running entry ends: both pipes hold nothing now and make
    // room; the queued entry keeps its pipe.
    m_clock.Advance(1000);
    // The release must come before the next unload; without it pipe 10 would still count as
    // running and could not be dropped.
    scheduler.FinishCommand(*running);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(13, 2), 1);
    // Three pipes less the idle 10 and 12, plus the new 13, gives 2. One new pipe makes the
    // sequencer drop both idle ones, not just as many as it needs.
    EXPECT_EQ(pipes.PipeCount(), 2u);
    EXPECT_FALSE(pipes.GetPipelineStatus(10).has_value());
    auto queued = Granted(scheduler, KRT_QUEUE_GENERAL);
    EXPECT_EQ(queued->m_ulPipeID, 11u);
    // Pipe 11 kept its numbering through the clean-up. Had it been dropped, its queued entry would
    // have lost the count it was numbered by.
    EXPECT_EQ(queued->m_uiTick, 1u);
    scheduler.FinishCommand(*queued);
    // A forgotten pipe starts over as a new one.
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(10, 3), 1);
    // Pipe 13 was queued first and so comes off first. Its tick is 1 because the earlier refusal
    // drew none, and pipe 10 is back at 1 because its old counter went with the pipe.
    for (uint32_t pipe : {13u, 10u}) {
        auto next = Granted(scheduler, KRT_QUEUE_GENERAL);
        EXPECT_EQ(next->m_ulPipeID, pipe);
        EXPECT_EQ(next->m_uiTick, 1u);
        scheduler.FinishCommand(*next);
    }
}

// FetchCommand takes entries off without asking the sequencer, so their ticks are never granted or
// released. The pipes must still become idle, or they would fill the bound of 2 for good.
TEST_F(BoundsTest, EntriesTakenOffByHandLeaveTheirPipesIdle) {
    KRTCommandScheduler scheduler{m_clock, &m_downloads, {KRTCommandQueue::kDefaultLimits, 2}};
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(1, 1), 1);
    ASSERT_EQ(scheduler.ExecuteUnloadCommand(2, 1), 1);
    EXPECT_EQ(scheduler.ExecuteUnloadCommand(3, 1), KRTCommandScheduler::QUEUE_FULL);
    // Ends at the null entry that an empty queue returns; each fetched entry is destroyed at once.
    while (scheduler.GetQueue(KRT_QUEUE_GENERAL).FetchCommand()) {
    }
    // Pipes 1 and 2 have nothing queued, running or waiting now, so pipe 3, refused a moment ago,
    // finds room.
    EXPECT_EQ(scheduler.ExecuteUnloadCommand(3, 1), 1);
}

TEST(KRTCommandRouting, EntriesThatNeedNoNetworkGoToTheLocalImportQueue) {
    ManualClock clock;
    // Built without a download counter, since this test looks at nothing but the queue an entry
    // lands in.
    KRTCommandScheduler s{clock};
    const struct {
        const char* name;
        std::function<int()> execute;
        KRT_COMMAND_QUEUE queue;
    } cases[] = {
        {"import over http", [&] { return s.ExecuteImportCommand(1, 1, 0, L"http://h/a.krt", 1); },
         KRT_QUEUE_IMPORT},
        {"import of a file", [&] { return s.ExecuteImportCommand(1, 1, 0, L"/tmp/a.krt", 1); },
         KRT_QUEUE_LOCAL_IMPORT},
        {"import of a file address",
         [&] { return s.ExecuteImportCommand(1, 1, 0, L"file:///tmp/a.krt", 1); },
         KRT_QUEUE_LOCAL_IMPORT},
        {"load from the cache", [&] { return s.ExecuteLoadCommand(1, 1, 1, L""); },
         KRT_QUEUE_LOCAL_IMPORT},
        {"image over http",
         [&] { return s.ExecuteLoadImageCommand(1, 0, 1, L"i", L"http://h/i.png"); },
         KRT_QUEUE_IMPORT},
        {"image file", [&] { return s.ExecuteLoadImageCommand(1, 0, 1, L"i", L"i.png"); },
         KRT_QUEUE_LOCAL_IMPORT},
        {"playlist file, whose items may be anywhere",
         [&] { return s.ExecuteLoadPlaylistCommand(1, 0, 1, 2, L"p.xml", false, 0.0f); },
         KRT_QUEUE_IMPORT},
        {"playlist scene file",
         [&] { return s.ExecuteLoadSceneCommand(1, 1, 0, L"s.krt", 1, 2, 3); },
         KRT_QUEUE_LOCAL_IMPORT},
        {"playlist video over http",
         [&] { return s.ExecuteLoadVideoCommand(1, 1, 0, L"http://h/v", 3); }, KRT_QUEUE_IMPORT},
        {"an address the loader refuses at once",
         [&] { return s.ExecuteImportCommand(1, 1, 0, L"ftp://h/a.krt", 1); },
         KRT_QUEUE_LOCAL_IMPORT},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.execute(), 1) << c.name;
        // Size 1 holds for each case because the fetch below empties the queue again. The entries
        // share pipe 1, but FetchCommand does not look at ticks, so none has to run before the
        // next.
        EXPECT_EQ(s.GetQueue(c.queue).Size(), 1) << c.name;
        EXPECT_TRUE(s.GetQueue(c.queue).FetchCommand()) << c.name;
    }
}

} // namespace

} // namespace KRTCommandBounds_test
