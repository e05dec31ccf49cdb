// The pipe sequencer on a clock the tests move: order within a pipe across queues, waits
// (also across the clock's wrap), clears during a wait or a run, and the listings.
#include "CommandTestDoubles.h"

#include "KRTCommandPipeStatus.h"
#include "KRTCommandScheduler.h"
#include "KRTError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace KRTCommandPipeStatus_test {

namespace {

using quelm::test::CountingDownloads;
using quelm::test::ManualClock;
using Taken = KRTCommandQueue::Taken;

// Every test gets a fresh scheduler on a clock that stands still until moved. There are no worker
// threads: a test plays the workers by calling Take for a queue and FinishCommand for the entry,
// so the order of grants is fixed by the order of the lines.
class PipeSequencerTest : public ::testing::Test {
protected:
    Taken Take(KRT_COMMAND_QUEUE queue) { return m_scheduler.TakeCommand(queue); }

    // Takes the front of queue, which must be granted, and answers it (still holding its pipe).
    KRTCommandScheduler::EntryPtr Granted(KRT_COMMAND_QUEUE queue) {
        // The expectation does not end the test, so callers rely on the grant when they use the
        // entry. Until they finish it, later entries of the same pipe are refused.
        Taken taken = Take(queue);
        EXPECT_EQ(taken.what, Taken::Granted);
        return std::move(taken.entry);
    }

    // A pipe without a status fails the expectation and yields a default status, so the caller's
    // comparison still has a value to work on.
    KRT_Command_Pipeline_Status Status(uint32_t pipe) {
        auto status = m_scheduler.GetPipeStatus().GetPipelineStatus(pipe);
        EXPECT_TRUE(status.has_value());
        return status.value_or(KRT_Command_Pipeline_Status{});
    }

    // The clock and the counter are declared before the scheduler that is built from them; members
    // are constructed in this order and destroyed in reverse.
    ManualClock m_clock;
    CountingDownloads m_downloads;
    KRTCommandScheduler m_scheduler{m_clock, &m_downloads};
};

TEST_F(PipeSequencerTest, TicksCountFromOneAndRestartAfterAClear) {
    KRTCommandPipeStatus& pipes = m_scheduler.GetPipeStatus();
    EXPECT_EQ(pipes.GetNextPipeTickCounter(9), 1u);
    EXPECT_EQ(pipes.GetNextPipeTickCounter(9), 2u);
    EXPECT_EQ(pipes.GetNextPipeTickCounter(9), 3u);
    EXPECT_EQ(pipes.GetNextPipeTickCounter(4), 1u);
    // Restarts pipe 9 at 1 and leaves pipe 4, which goes on to 2, alone.
    pipes.ClearPipeCommand(9);
    EXPECT_EQ(pipes.GetNextPipeTickCounter(9), 1u);
    EXPECT_EQ(pipes.GetNextPipeTickCounter(4), 2u);
}

TEST_F(PipeSequencerTest, AnEntryWaitsForTheEarlierEntryOfItsPipeInAnotherQueue) {
    // The import gets tick 1 and the take-in tick 2 of the same pipe, though they go to different
    // queues. That shared numbering is what keeps them in order.
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(5, 1, 0, L"http://h/a.krt", 77), 1);
    ASSERT_EQ(m_scheduler.ExecuteTakeInCommand(5, 1, 2, 0, 99), 1);

    // The general worker comes first: its take-in is refused and goes to the back.
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
    // A refusal leaves the entry queued, so the worker can ask for it again later.
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_GENERAL).Size(), 1);
    auto import = Granted(KRT_QUEUE_IMPORT);
    EXPECT_EQ(import->m_uiTick, 1u);
    EXPECT_EQ(Status(5).m_eState, KRT_PIPE_EXECUTING);
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused) << "the import still runs";
    m_scheduler.FinishCommand(*import);
    auto takeIn = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(takeIn->m_eCommand, KRT_COMMAND_TAKEIN);
    EXPECT_EQ(takeIn->m_uiTick, 2u);
    m_scheduler.FinishCommand(*takeIn);
    EXPECT_TRUE(m_scheduler.GetPipeStatus().AllFree());
}

// Pipe 0 is the exception in how a refused entry is treated: it keeps its place, so it is asked
// first again on the next turn, and the queue behind it waits too.
TEST_F(PipeSequencerTest, ARefusedEntryOfPipeZeroStaysInFrontAndOthersGoToTheBack) {
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(0, 1, 0, L"http://h/a.krt", 1), 1); // 0:1
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(0, 11), 1);                           // 0:2
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(3, 12), 1);                           // 3:1
    KRTCommandQueue& general = m_scheduler.GetQueue(KRT_QUEUE_GENERAL);

    // The turn ends at 0:2, which must wait for the import 0:1. Entry 3:1 behind it could run but
    // is not reached, and the listing shows the order unchanged.
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
    EXPECT_EQ(general.DumpQueue(),
              L"Pipe[0:2] CMD[KRT_COMMAND_UNLOAD]\nPipe[3:1] CMD[KRT_COMMAND_UNLOAD]\n");
    auto import = Granted(KRT_QUEUE_IMPORT);
    m_scheduler.FinishCommand(*import);
    // Tick 0:1 has been released by now, so the same front entry is granted.
    auto unload = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(unload->m_ulPipeID, 0u) << "asked again before anything behind it";
    m_scheduler.FinishCommand(*unload);

    // Pipe 3 behind a waiting pipe 3 entry: refused, then to the back of the queue.
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(3, 1.0f), 1); // 3:2
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(4, 13), 1); // 4:1
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(3, 14), 1); // 3:3
    // Left unfinished on purpose, so that pipe 3 is busy during the next turns.
    auto first = Granted(KRT_QUEUE_GENERAL);               // 3:1
    // One turn passes the refused entries of pipe 3, each to the back, and finds pipe 4.
    auto four = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(four->m_ulPipeID, 4u);
    EXPECT_EQ(general.DumpQueue(),
              L"Pipe[3:3] CMD[KRT_COMMAND_UNLOAD]\nPipe[3:2] CMD[Unknown(29)]\n");
    // Both 3:3 and 3:2 are refused and moved to the back in turn, which brings the queue back to
    // the order it had before.
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused) << "once round, then the turn ends";
    EXPECT_EQ(general.DumpQueue(),
              L"Pipe[3:3] CMD[KRT_COMMAND_UNLOAD]\nPipe[3:2] CMD[Unknown(29)]\n");
    m_scheduler.FinishCommand(*first);
    m_scheduler.FinishCommand(*four);
}

// The wait's time runs from its grant, not from when it was queued, and the clock does not move
// between grant and finish here.
TEST_F(PipeSequencerTest, AWaitHoldsItsPipeForItsLength) {
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(3, 0.5f), 1);
    ASSERT_EQ(m_scheduler.ExecutePlayableStartCommand(3, 42), 1);
    // Two entries are queued, yet AllFree is true: it looks at pipes that run or wait, not at the
    // queues.
    EXPECT_TRUE(m_scheduler.GetPipeStatus().AllFree());

    auto wait = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.FinishCommand(*wait);
    EXPECT_EQ(Status(3).m_eState, KRT_PIPE_WAITING) << "a release leaves a wait waiting";
    EXPECT_EQ(Status(3).m_uiWaitMs, 500u);
    EXPECT_FALSE(m_scheduler.GetPipeStatus().AllFree());

    // At 499 of 500 ms the start is still refused. The next millisecond makes the elapsed time
    // equal to the length, and that is enough.
    m_clock.Advance(499);
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
    m_clock.Advance(1);
    auto start = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(start->m_eCommand, KRT_COMMAND_START);
    m_scheduler.FinishCommand(*start);
    EXPECT_TRUE(m_scheduler.GetPipeStatus().AllFree());
}

TEST_F(PipeSequencerTest, AWaitIsMeasuredAcrossTheClocksWrap) {
    // The first case starts 256 ms before the 32-bit clock wraps, so its 500 ms end at 244. A
    // check that compared end times instead of elapsed time would take the wait as over at once.
    // The second and third end exactly at 0, and the last does not wrap.
    const struct {
        uint32_t start;
        uint32_t waitMs;
    } cases[] = {{0xFFFFFF00u, 500}, {0xFFFFFFFFu, 1}, {0xFFFFFFFFu - 9, 10}, {0, 4000}};
    // A new pipe per case starts at tick 1 with no status left over from the case before.
    uint32_t pipe = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        m_clock.Set(c.start);
        ASSERT_EQ(m_scheduler.ExecuteWaitCommand(pipe, static_cast<float>(c.waitMs) / 1000.0f), 1);
        ASSERT_EQ(m_scheduler.ExecutePlayableStopCommand(pipe, 1), 1);
        auto wait = Granted(KRT_QUEUE_GENERAL);
        EXPECT_EQ(wait->m_uiWaitMs, c.waitMs);
        m_scheduler.FinishCommand(*wait);
        // The last millisecond that must still be refused; for the wait of 1 ms this is the start
        // time itself.
        m_clock.Set(c.start + c.waitMs - 1);
        EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
        // The unsigned sum wraps just as the clock does, for example 0xFFFFFFFF + 1 = 0.
        m_clock.Set(c.start + c.waitMs);
        auto stop = Granted(KRT_QUEUE_GENERAL);
        m_scheduler.FinishCommand(*stop);
        ++pipe;
    }
}

TEST_F(PipeSequencerTest, AClearDuringAWaitEndsItDropsThePipesEntriesAndRestartsAtOne) {
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(3, 0.5f), 1);                         // 3:1
    ASSERT_EQ(m_scheduler.ExecutePlayableStartCommand(3, 42), 1);                  // 3:2
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(3, 8, 2, L"http://h/a.krt", 7), 1); // 3:3
    // Gets tick 3:4. This call takes the window before the station, the other way round from the
    // import, so both count for station 8 and window 2.
    ASSERT_EQ(m_scheduler.ExecuteLoadImageCommand(3, 2, 8, L"img", L"http://h/i.png"), 1);
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(6, 8, 2, L"http://h/b.krt", 7), 1); // 6:1
    // The two imports and the image make 3, and one of them belongs to pipe 6, which the clear
    // must leave alone.
    EXPECT_EQ(m_downloads.Count(8, 2), 3);
    auto wait = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.FinishCommand(*wait);
    m_clock.Advance(100);

    // Comes 100 ms into a wait of 500, so the pipe is still held at this moment.
    EXPECT_EQ(m_scheduler.ExecuteClearCommand(3), 1);
    EXPECT_EQ(m_downloads.Count(8, 2), 1) << "the two cancelled loads of pipe 3 gave theirs back";
    EXPECT_TRUE(m_scheduler.GetPipeStatus().AllFree()) << "the wait is over";
    // Cancelled entries are not removed at once: they stay in the queue with code 0, listed as
    // Unknown(0), until a take comes across them.
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_IMPORT).DumpQueue(),
              L"Pipe[3:3] CMD[Unknown(0)]\nPipe[3:4] CMD[Unknown(0)]\n"
              L"Pipe[6:1] CMD[KRT_COMMAND_IMPORT]\n");

    // The numbering of pipe 3 has restarted, so this entry gets tick 1 although the leftovers
    // carry 2 to 4.
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(3, 5), 1);
    // The leftover start is deleted on the way; the new entry has tick 1 and runs at once.
    auto unload = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(unload->m_eCommand, KRT_COMMAND_UNLOAD);
    EXPECT_EQ(unload->m_uiTick, 1u);
    m_scheduler.FinishCommand(*unload);
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_GENERAL).Size(), 0);

    auto other = Granted(KRT_QUEUE_IMPORT);
    EXPECT_EQ(other->m_ulPipeID, 6u) << "the cancelled imports were deleted on the way";
    m_scheduler.FinishCommand(*other);
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_IMPORT).Size(), 0);
    // The count was lowered when the clear cancelled the loads; deleting the emptied entries must
    // not lower it again.
    EXPECT_EQ(m_downloads.Count(8, 2), 1) << "given back once only";
}

// A clear can cancel what is queued but not what a worker is already running. Were the pipe freed
// by the clear, two entries of it could run at the same time.
TEST_F(PipeSequencerTest, ARunningEntryKeepsItsPipeThroughAClearUntilItsRelease) {
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(2, 1), 1);
    auto running = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.ClearPipeCommand(2);
    // It has tick 1 of the new numbering and so is next in line, but it is refused while the old
    // entry holds the pipe.
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(2, 2), 1);
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
    m_scheduler.FinishCommand(*running);
    auto next = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(next->m_ulInstanceID, 2u);
    m_scheduler.FinishCommand(*next);
}

TEST_F(PipeSequencerTest, OnlyTheEntryHoldingAPipeFreesIt) {
    // A wait granted, cleared, and an entry of the new numbering granted: the wait's late
    // release must not free the pipe under the running entry.
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(2, 10.0f), 1);
    // Granted but not finished yet: its release comes late, after the clear and the next grant.
    auto wait = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.ClearPipeCommand(2);
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(2, 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(2, 2), 1);
    // Granted although the wait has not been finished: unlike a running entry, a wait loses its
    // pipe at the clear.
    auto first = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(first->m_uiTick, 1u);
    // This release comes from an entry that no longer holds the pipe, so it must change nothing;
    // the state and the refusal below show that the first unload still does.
    m_scheduler.FinishCommand(*wait);
    EXPECT_EQ(Status(2).m_eState, KRT_PIPE_EXECUTING);
    EXPECT_EQ(Take(KRT_QUEUE_GENERAL).what, Taken::Refused);
    m_scheduler.FinishCommand(*first);
    auto second = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.FinishCommand(*second);
}

TEST_F(PipeSequencerTest, AnEntryNumberedBeforeAClearIsDroppedNotLeftInFront) {
    // A clear does not cancel the network queue. The old register of pipe 0 sits in front
    // with a tick of the old numbering; were it only refused, it would stay in front for
    // ever and hold everything behind it.
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(0, 1), 1);           // 0:1
    ASSERT_EQ(m_scheduler.ExecuteRegisterCommand(0, 9, L"1;"), 1);  // 0:2
    auto unload = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.FinishCommand(*unload);
    m_scheduler.ClearPipeCommand(0);
    // The register is still in the network queue after the clear, with its old tick 2.
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_NETWORK).Size(), 1);
    ASSERT_EQ(m_scheduler.ExecuteSetProfileCommand(0, 9, L"<p/>"), 1); // 0:1 again
    // The new numbering gives out tick 2 again, so the old register and this entry carry the same
    // number and cannot be told apart by tick.
    ASSERT_EQ(m_scheduler.ExecuteUnregisterCommand(0, 9, L"1;"), 1);   // 0:2 again
    // One take drops the stale register from the front and goes on to the entry behind it.
    auto profile = Granted(KRT_QUEUE_NETWORK);
    EXPECT_EQ(profile->m_eCommand, KRT_COMMAND_SETPROFILE);
    m_scheduler.FinishCommand(*profile);
    auto unregister = Granted(KRT_QUEUE_NETWORK);
    EXPECT_EQ(unregister->m_eCommand, KRT_COMMAND_UNREGISTER);
    m_scheduler.FinishCommand(*unregister);
    EXPECT_EQ(m_scheduler.GetQueue(KRT_QUEUE_NETWORK).Size(), 0);

    // An entry made by hand, whose tick was set and not drawn from the sequencer. Request tells
    // Stale apart from a plain refusal, while RequestExecutePipeCommand answers false.
    KRT_CommandEntry old;
    old.m_eCommand = KRT_COMMAND_UNLOAD;
    old.m_eKind = KRT_CMD_KIND_GENERAL;
    old.m_uiTick = 3;
    EXPECT_EQ(m_scheduler.GetPipeStatus().Request(old), KRTPipeVerdict::Stale);
    EXPECT_FALSE(m_scheduler.RequestExecutePipeCommand(old));
}

TEST_F(PipeSequencerTest, AnEntryWithoutACommandPassesItsTurnWithoutRunning) {
    auto empty = std::make_unique<KRT_CommandEntry>();
    empty->m_ulPipeID = 8;
    empty->m_eCommand = KRT_COMMAND_UNLOAD; // queued as general, then emptied
    // The queue is chosen by the code, so the entry is accepted and numbered although its kind is
    // still none.
    ASSERT_EQ(m_scheduler.QueueCommand(std::move(empty)), 1);
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(8, 3), 1);
    auto none = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(none->m_eKind, KRT_CMD_KIND_NONE);
    // The empty entry holds tick 1, so it must be granted and finished like any other, or tick 2
    // would wait for it without end.
    m_scheduler.FinishCommand(*none);
    auto unload = Granted(KRT_QUEUE_GENERAL);
    EXPECT_EQ(unload->m_uiTick, 2u);
    m_scheduler.FinishCommand(*unload);
}

TEST_F(PipeSequencerTest, TheRunStateIsForgottenAndTheNumberingKept) {
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(1, 1.0f), 1);
    auto wait = Granted(KRT_QUEUE_GENERAL);
    m_scheduler.FinishCommand(*wait);
    EXPECT_FALSE(m_scheduler.GetPipeStatus().AllFree());
    // Drops the pipe's wait before its 1000 ms are over, without moving the clock.
    m_scheduler.GetPipeStatus().CleanCmdPipeStatusMap();
    EXPECT_TRUE(m_scheduler.GetPipeStatus().AllFree());
    EXPECT_FALSE(m_scheduler.GetPipeStatus().GetPipelineStatus(1).has_value());
    // The wait had taken tick 1. Keeping the counter matters because entries still queued hold
    // ticks from it.
    EXPECT_EQ(m_scheduler.GetPipeStatus().GetNextPipeTickCounter(1), 2u);
}

TEST_F(PipeSequencerTest, ThePipeCountersAreLoggedInPipeOrder) {
    quelm::test::ScopedCacheDir cache;
    KRTError error;
    error.SetConsoleOutput(true);
    // Pipe 12 gets its counter first, so the order of the log lines comes from the pipe number and
    // not from the order of use.
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(12, 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(3, 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteUnloadCommand(3, 1), 1);
    m_scheduler.GetPipeStatus().GetPipelineStatus(40); // a pipe without a counter
    testing::internal::CaptureStdout();
    m_scheduler.GetPipeStatus().DumpPipeCounter();
    const std::string out = testing::internal::GetCapturedStdout();
    // Two unloads leave pipe 3 at next number 3, and one leaves pipe 12 at 2. Pipe 40 drew no tick
    // and has no line.
    EXPECT_EQ(out, "[WINFO       ] : Process Info [Next number for pipe 3 = 3]\n"
                   "[WINFO       ] : Process Info [Next number for pipe 12 = 2]\n");
}

} // namespace

} // namespace KRTCommandPipeStatus_test
