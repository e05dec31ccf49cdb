// The Execute operations: what entry each queues where, what they refuse, and the download
// count they raise.
#include "CommandTestDoubles.h"

#include "KRTCommandPayload.h"
#include "KRTCommandScheduler.h"
#include "output/KRT_IdGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace KRTCommandScheduler_test {

namespace {

using quelm::test::CountingDownloads;
using quelm::test::ManualClock;
using EntryPtr = KRTCommandScheduler::EntryPtr;

// The tests queue through the Execute operations and take entries off with Fetch, which does not
// ask the sequencer, so an entry can be looked at without running the ones before it.
class SchedulerTest : public ::testing::Test {
protected:
    // The next entry of queue, taken off as it is (granted or not).
    EntryPtr Fetch(KRT_COMMAND_QUEUE queue) { return m_scheduler.GetQueue(queue).FetchCommand(); }
    // Sums the four queues, so a test can show that nothing was queued anywhere, not just that one
    // queue is empty.
    int Queued() {
        return m_scheduler.GetQueue(KRT_QUEUE_IMPORT).Size() +
               m_scheduler.GetQueue(KRT_QUEUE_LOCAL_IMPORT).Size() +
               m_scheduler.GetQueue(KRT_QUEUE_GENERAL).Size() +
               m_scheduler.GetQueue(KRT_QUEUE_NETWORK).Size();
    }

    // The scheduler is built from the clock and the counter, so they are declared first and
    // outlive it.
    ManualClock m_clock;
    CountingDownloads m_downloads;
    KRTCommandScheduler m_scheduler{m_clock, &m_downloads};
};

// Every Execute operation once: its queue, code, kind and fields.
TEST_F(SchedulerTest, EachOperationQueuesItsEntry) {
    KRTCommandScheduler& s = m_scheduler;
    // Each row pairs a call with the queue, code and kind its entry must have. Kind and code vary
    // independently: KRT_COMMAND_SHOW appears with the SCL kind and with the playable kind, so
    // whoever runs an entry has to look at both.
    const struct {
        const char* name;
        std::function<int()> execute;
        KRT_COMMAND_QUEUE queue;
        KRT_COMMAND code;
        KRT_CMD_KIND kind;
        // Looks at the fields that matter for the operation. Take-out has no code of its own: it
        // queues KRT_COMMAND_TAKEIN, and instance 0 is what marks it.
        std::function<void(const KRT_CommandEntry&)> check;
    } cases[] = {
        {"import", [&] { return s.ExecuteImportCommand(1, 10, -3, L"http://h/a.krt", 99); },
         KRT_QUEUE_IMPORT, KRT_COMMAND_IMPORT, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             EXPECT_EQ(e.m_ulStationID, 10u);
             // The negative window shows that the number is kept signed, unlike the ids around it.
             EXPECT_EQ(e.m_iWindow, -3);
             EXPECT_EQ(e.m_strText, L"http://h/a.krt");
             EXPECT_EQ(e.m_ulSceneID, 99u);
         }},
        {"load", [&] { return s.ExecuteLoadCommand(1, 10, 99, L"first"); }, KRT_QUEUE_LOCAL_IMPORT,
         KRT_COMMAND_LOAD, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             EXPECT_EQ(e.m_ulStationID, 10u);
             EXPECT_EQ(e.m_ulSceneID, 99u);
             // The instance id is not passed in but worked out from station, scene and name. The
             // test computes it again, so the generator has to give the same id for the same three
             // inputs.
             EXPECT_EQ(e.m_ulInstanceID,
                       KRT_IdGenerator::GeneratePlayableObjectID(10, 99, L"first"));
         }},
        {"image", [&] { return s.ExecuteLoadImageCommand(1, 4, 10, L"logo", L"http://h/l.png"); },
         KRT_QUEUE_IMPORT, KRT_COMMAND_LOADIMAGE, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             // The call takes the window before the station, 4 and then 10, while the import takes
             // the station first. Two different values make a mix-up visible.
             EXPECT_EQ(e.m_iWindow, 4);
             EXPECT_EQ(e.m_ulStationID, 10u);
             EXPECT_EQ(e.m_strText2, L"logo");
             EXPECT_EQ(e.m_strText, L"http://h/l.png");
         }},
        {"playlist",
         [&] { return s.ExecuteLoadPlaylistCommand(1, 4, 10, 55, L"http://h/p.xml", true, 2.5f); },
         KRT_QUEUE_IMPORT, KRT_COMMAND_PLAYLIST_LOAD, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             EXPECT_EQ(e.m_ulInstanceID, 55u);
             EXPECT_EQ(e.m_strText, L"http://h/p.xml");
             // The flag and the number come from the last two arguments of the call, true and 2.5.
             EXPECT_TRUE(e.m_bFlag);
             EXPECT_EQ(e.m_fValue, 2.5f);
         }},
        {"playlist scene",
         [&] { return s.ExecuteLoadSceneCommand(1, 10, 4, L"http://h/s.krt", 7, 8, 55); },
         KRT_QUEUE_IMPORT, KRT_COMMAND_PLAYLIST_LOADSCENE, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             // Three ids travel in three fields: 7 is the scene, 8 the instance and 55 the owner,
             // the same value the playlist load above stores as its own instance.
             EXPECT_EQ(e.m_ulSceneID, 7u);
             EXPECT_EQ(e.m_ulInstanceID, 8u);
             EXPECT_EQ(e.m_ulOwnerID, 55u);
             EXPECT_EQ(e.m_iWindow, 4);
         }},
        {"playlist video", [&] { return s.ExecuteLoadVideoCommand(1, 10, 4, L"http://h/v", 55); },
         KRT_QUEUE_IMPORT, KRT_COMMAND_PLAYLIST_LOADVIDEO, KRT_CMD_KIND_IMPORT,
         [](const KRT_CommandEntry& e) {
             // The video call passes no scene or instance id, just the address and the owner.
             EXPECT_EQ(e.m_strText, L"http://h/v");
             EXPECT_EQ(e.m_ulOwnerID, 55u);
         }},
        {"unload", [&] { return s.ExecuteUnloadCommand(1, 66); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_UNLOAD, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_ulInstanceID, 66u); }},
        {"take-in", [&] { return s.ExecuteTakeInCommand(1, 10, 2, 1, 66); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_TAKEIN, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) {
             // Channel 2, layer 1 and instance 66 differ from each other, so swapped arguments
             // would fail here.
             EXPECT_EQ(e.m_ulChannelID, 2u);
             EXPECT_EQ(e.m_uiLayer, 1u);
             EXPECT_EQ(e.m_ulInstanceID, 66u);
         }},
        {"take-out", [&] { return s.ExecuteTakeOutCommand(1, 10, 2, 1); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_TAKEIN, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_ulInstanceID, 0u); }},
        {"show by scl",
         [&] { return s.ExecuteAnimationCommandBySCL(1, KRT_COMMAND_SHOW, 10, 2, 1, L"d", 1.5f); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SHOW, KRT_CMD_KIND_SCL,
         [](const KRT_CommandEntry& e) {
             // The director's name goes to the first text field, and the time shares m_fValue with
             // the playlist load's number.
             EXPECT_EQ(e.m_strText, L"d");
             EXPECT_EQ(e.m_fValue, 1.5f);
             EXPECT_EQ(e.m_uiLayer, 1u);
         }},
        {"stop by instance",
         [&] { return s.ExecuteAnimationCommandByInstId(1, KRT_COMMAND_STOP, 66, L"*", 0.0f); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_STOP, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText, L"*"); }},
        {"reverse by scl", [&] { return s.ExecuteSetReverseCommandBySCL(1, 10, 2, 0, L"d", true); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETREVERSE, KRT_CMD_KIND_SCL,
         [](const KRT_CommandEntry& e) { EXPECT_TRUE(e.m_bFlag); }},
        {"reverse by instance",
         [&] { return s.ExecuteSetReverseCommandByInstId(1, 66, L"d", true); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_SETREVERSE, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) { EXPECT_TRUE(e.m_bFlag); }},
        {"show tag", [&] { return s.ExecuteShowTagCommandBySCL(1, 10, 2, 0, L"d", L"t"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SHOWTAG, KRT_CMD_KIND_SCL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText2, L"t"); }},
        {"play to tag", [&] { return s.ExecutePlayToTagCommandByInstId(1, 66, L"d", L"t"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_PLAYTOTAG, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText2, L"t"); }},
        {"play to time", [&] { return s.ExecutePlayToTimeCommandBySCL(1, 10, 2, 0, L"d", 3.0f); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_PLAYTOTIME, KRT_CMD_KIND_SCL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_fValue, 3.0f); }},
        {"tag data", [&] { return s.ExecuteSetTagDataCommandByInstId(1, 66, L"d", L"t", L"data"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETTAGDATA, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) {
             // Director, tag and data fill the three text fields in the order of the arguments.
             EXPECT_EQ(e.m_strText, L"d");
             EXPECT_EQ(e.m_strText2, L"t");
             EXPECT_EQ(e.m_strText3, L"data");
         }},
        {"downloading by instance",
         [&] {
             return s.ExecuteSetDownloadingSceneCommandByInstId(1, 4, 66, L"p", L"io", L"n", 7);
         },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) {
             EXPECT_EQ(e.m_iWindow, 4);
             EXPECT_EQ(e.m_strText3, L"n");
             EXPECT_TRUE(e.m_bFlag);
         }},
        {"streaming by scl",
         [&] { return s.ExecuteSetStreamingSceneCommandBySCL(1, 10, 66, L"p", L"io"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETSTREAMING, KRT_CMD_KIND_SCL,
         [](const KRT_CommandEntry& e) {
             // A streaming entry of the SCL kind carries its station. The in/out text is the
             // fourth text-bearing field's neighbour of the progress text, stored second.
             EXPECT_EQ(e.m_ulStationID, 10u);
             EXPECT_EQ(e.m_strText2, L"io");
         }},
        {"setvar", [&] { return s.ExecuteSetVariableCommand(1, 10, 2, L"a:b", L"x$y"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETVAR, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText3, L"a::b$x$$y"); }},
        {"setcontrol by instance",
         [&] { return s.ExecuteSetControlDataCommandByInstId(1, 66, L"k", L"v"); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SETCONTROL, KRT_CMD_KIND_INSTANCE,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText3, L"k$v"); }},
        {"playable show", [&] { return s.ExecutePlayableShowCommand(1, 66, 4.0f); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_SHOW, KRT_CMD_KIND_PLAYABLE,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_fValue, 4.0f); }},
        {"playable reset", [&] { return s.ExecutePlayableResetCommand(1, 66); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_RESET, KRT_CMD_KIND_PLAYABLE,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_ulInstanceID, 66u); }},
        {"playlist previous", [&] { return s.ExecutePlaylistPreviousCommand(1, 66, 3); },
         KRT_QUEUE_GENERAL, KRT_COMMAND_PLAYLIST_PREVIOUS, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_ulSceneID, 3u); }},
        {"wait", [&] { return s.ExecuteWaitCommand(1, 0.25f); }, KRT_QUEUE_GENERAL,
         KRT_COMMAND_WAIT, KRT_CMD_KIND_GENERAL,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_uiWaitMs, 250u); }},
        {"login", [&] { return s.ExecuteLoginCommand(1, 10, L"<profile/>", L"<caps/>"); },
         KRT_QUEUE_NETWORK, KRT_COMMAND_LOGIN, KRT_CMD_KIND_NETWORK,
         [](const KRT_CommandEntry& e) {
             // The profile and the capabilities are kept as they were given, without the escaping
             // that variable and control payloads get.
             EXPECT_EQ(e.m_strText, L"<profile/>");
             EXPECT_EQ(e.m_strText2, L"<caps/>");
         }},
        {"register", [&] { return s.ExecuteRegisterCommand(1, 10, L"1;2;"); }, KRT_QUEUE_NETWORK,
         KRT_COMMAND_REGISTER, KRT_CMD_KIND_NETWORK,
         [](const KRT_CommandEntry& e) { EXPECT_EQ(e.m_strText, L"1;2;"); }},
    };
    // The cases share one scheduler and pipe 1, so the expected tick goes up by one per row
    // although no entry is ever run.
    uint32_t tick = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.execute(), 1);
        EntryPtr entry = Fetch(c.queue);
        // Null here means that the entry went to another queue; stopping at once keeps the lines
        // below from dereferencing it.
        ASSERT_NE(entry, nullptr);
        // With the one entry taken off, an empty total shows that the call queued it once and in
        // no second queue.
        EXPECT_EQ(Queued(), 0);
        EXPECT_EQ(entry->m_eCommand, c.code);
        EXPECT_EQ(entry->m_eKind, c.kind);
        EXPECT_EQ(entry->m_ulPipeID, 1u);
        EXPECT_EQ(entry->m_uiTick, ++tick);
        c.check(*entry);
    }
}

TEST_F(SchedulerTest, TicksFollowTheCallsWhateverTheQueue) {
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(7, 1, 0, L"http://h/a.krt", 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteTakeInCommand(7, 1, 1, 0, 2), 1);
    ASSERT_EQ(m_scheduler.ExecuteRegisterCommand(7, 1, L"1;"), 1);
    // The network queue's first entry has tick 3, not 1: the counter belongs to the pipe and not
    // to the queue, which lets the sequencer order work across workers.
    EXPECT_EQ(Fetch(KRT_QUEUE_IMPORT)->m_uiTick, 1u);
    EXPECT_EQ(Fetch(KRT_QUEUE_GENERAL)->m_uiTick, 2u);
    EXPECT_EQ(Fetch(KRT_QUEUE_NETWORK)->m_uiTick, 3u);
}

TEST_F(SchedulerTest, RefusedOperationsQueueNothingAndDrawNoTick) {
    KRTCommandScheduler& s = m_scheduler;
    const struct {
        const char* name;
        std::function<int()> execute;
        // Refusals come in two values: -1 for an empty tag, control key or variable name, and 0
        // for missing tag data, progress or in/out texts and for a code that is no animation.
        // Callers that test for success should compare with 1.
        int result;
    } cases[] = {
        {"show tag, empty tag", [&] { return s.ExecuteShowTagCommandByInstId(2, 1, L"d", L""); }, -1},
        {"show tag by scl", [&] { return s.ExecuteShowTagCommandBySCL(2, 1, 1, 0, L"d", L""); }, -1},
        {"play to tag", [&] { return s.ExecutePlayToTagCommandBySCL(2, 1, 1, 0, L"d", L""); }, -1},
        {"play to tag by instance",
         [&] { return s.ExecutePlayToTagCommandByInstId(2, 1, L"d", L""); }, -1},
        {"control key", [&] { return s.ExecuteSetControlDataCommandBySCL(2, 1, 1, 0, L"", L"v"); }, -1},
        {"control key by instance",
         [&] { return s.ExecuteSetControlDataCommandByInstId(2, 1, L"", L"v"); }, -1},
        {"variable name", [&] { return s.ExecuteSetVariableCommand(2, 1, 1, L"", L"v"); }, -1},
        {"tag data, no director",
         [&] { return s.ExecuteSetTagDataCommandBySCL(2, 1, 1, 0, L"", L"t", L"x"); }, 0},
        {"tag data, no tag",
         [&] { return s.ExecuteSetTagDataCommandByInstId(2, 1, L"d", L"", L"x"); }, 0},
        {"tag data, no data",
         [&] { return s.ExecuteSetTagDataCommandByInstId(2, 1, L"d", L"t", L""); }, 0},
        {"downloading, no progress",
         [&] { return s.ExecuteSetDownloadingSceneCommandBySCL(2, 1, 1, L"", L"io", L"n"); }, 0},
        {"downloading, no in/out",
         [&] {
             // Progress is given and the in/out text is empty, so it is the second text that
             // causes the refusal.
             return s.ExecuteSetDownloadingSceneCommandByInstId(2, 1, 1, L"p", L"", L"n", 0);
         },
         0},
        {"streaming, no in/out",
         [&] { return s.ExecuteSetStreamingSceneCommandBySCL(2, 1, 1, L"p", L""); }, 0},
        {"streaming by instance, no progress",
         [&] { return s.ExecuteSetStreamingSceneCommandByInstId(2, 1, 1, L"", L"io", 1); }, 0},
        {"animation with another code",
         [&] { return s.ExecuteAnimationCommandByInstId(2, KRT_COMMAND_TAKEIN, 1, L"", 0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.execute(), c.result);
        EXPECT_EQ(Queued(), 0);
    }
    // A valid command on the same pipe 2 must get the first tick. Had a refusal drawn one, the
    // sequencer would wait for a number that no entry carries and the pipe would stand still.
    ASSERT_EQ(s.ExecuteShowTagCommandByInstId(2, 1, L"d", L"t"), 1);
    EXPECT_EQ(Fetch(KRT_QUEUE_GENERAL)->m_uiTick, 1u) << "the refusals drew no tick";
    EXPECT_EQ(s.QueueCommand(nullptr), 0);
    // A default entry has code 0. Since the queue is chosen by the code, there is nowhere to put
    // it.
    auto none = std::make_unique<KRT_CommandEntry>();
    EXPECT_EQ(s.QueueCommand(std::move(none)), 0) << "code 0 belongs to no queue";
    // This call draws a tick itself; it gets 2 because the one accepted show tag has taken 1.
    EXPECT_EQ(s.GetPipeStatus().GetNextPipeTickCounter(2), 2u);
}

// The static Create functions build an entry without queueing it. They skip the check for an empty
// tag that makes the Execute operation return -1, so the decision is left to their caller.
TEST_F(SchedulerTest, TheTagTwinsAcceptAnEmptyTag) {
    EntryPtr entry = KRTCommandScheduler::CreateShowTagCommandBySCL(1, 2, 3, 0, L"dir", L"");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_uiTick, 0u) << "numbered only when queued";
    // QueueCommand does not check the tag either. It draws the tick at this point, so ticks follow
    // the order of queueing, not of creation.
    EXPECT_EQ(m_scheduler.QueueCommand(std::move(entry)), 1);
    EXPECT_EQ(Fetch(KRT_QUEUE_GENERAL)->m_uiTick, 1u);
}

TEST_F(SchedulerTest, WaitLengthsAreWholeMillisecondsWithinThirtyTwoBits) {
    // The product is formed in float. 0.01f lies just below 0.01, yet times 1000 it rounds to 10,
    // not 9.99. Near 2^32 floats are 256 apart, so 4294967000 becomes 4294967040. Past the range
    // the result stops at 4294967295, and negative lengths and NaN give 0, which keeps the
    // conversion to an unsigned number defined.
    const struct {
        float seconds;
        uint32_t milliseconds;
    } cases[] = {{-2.0f, 0},
                 {0.0f, 0},
                 {0.25f, 250},
                 {0.01f, 10},
                 {1.0005f, 1000},
                 {4294967.0f, 4294967040u}, // the nearest float to 4294967 s, in ms
                 {5e9f, 4294967295u},
                 {std::numeric_limits<float>::infinity(), 4294967295u},
                 {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KRTCommandScheduler::WaitMilliseconds(c.seconds), c.milliseconds) << c.seconds;
}

// Of the six loads, the import, the image and the playlist raise the count. The load from the
// cache and the playlist's scene and video are queued without raising it.
TEST_F(SchedulerTest, LoadsThatDownloadRaiseTheCountBeforeTheyAreQueued) {
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(1, 42, 3, L"http://h/a.krt", 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadImageCommand(1, 3, 42, L"i", L"http://h/i.png"), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadPlaylistCommand(1, 0, 42, 5, L"http://h/p.xml", false, 0), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadCommand(1, 42, 1, L""), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadSceneCommand(1, 42, 3, L"http://h/s.krt", 1, 2, 5), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadVideoCommand(1, 42, 3, L"http://h/v", 5), 1);
    // The import and the image, both for station 42 and window 3. The playlist was queued for
    // window 0 and is counted there.
    EXPECT_EQ(m_downloads.Count(42, 3), 2);
    EXPECT_EQ(m_downloads.Count(42, 0), 1);
    EXPECT_EQ(m_downloads.Increases(), 3);

    // Nothing to count with: the operations still queue.
    KRTCommandScheduler uncounted(m_clock);
    EXPECT_EQ(uncounted.ExecuteImportCommand(1, 42, 3, L"http://h/a.krt", 1), 1);
    // The clear cancels a queued import, which would normally give its count back; without a
    // counter this step has to be skipped.
    uncounted.ClearPipeCommand(1);
}

TEST_F(SchedulerTest, TheClearHookRunsWithThePipeBeforeTheEntriesAreCancelled) {
    std::vector<std::wstring> seen;
    // The hook lists the queue at the moment it is called, so the text records whether the entries
    // had been cancelled yet.
    m_scheduler.SetClearHook([&](uint32_t pipe) {
        seen.push_back(std::to_wstring(pipe) + L":" +
                       m_scheduler.GetQueue(KRT_QUEUE_IMPORT).DumpQueue());
    });
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(3, 1, 0, L"http://h/a.krt", 1), 1);
    EXPECT_EQ(m_scheduler.ExecuteClearCommand(3), 1);
    // The import still has its name in the listing. After the cancelling it would read Unknown(0),
    // and a hook that looks for the pipe's entries would find nothing to go by.
    EXPECT_EQ(seen, std::vector<std::wstring>{L"3:Pipe[3:1] CMD[KRT_COMMAND_IMPORT]\n"});
}

TEST_F(SchedulerTest, AClearSeesTheEntryGrantedBeforeItAndDropsThoseAfter) {
    // The import worker notes its entry's pipe as the entry is granted; a clear of that
    // pipe then stops its download. Granting and clearing one pipe never interleave.
    std::atomic<uint32_t> current{0};
    std::vector<uint32_t> stopped;
    // Reads what the note below wrote. In this test both run on one thread, one after the other,
    // so the outcome does not depend on timing.
    m_scheduler.SetClearHook([&](uint32_t pipe) {
        if (current.load() == pipe)
            stopped.push_back(pipe);
    });
    auto note = [&](const KRT_CommandEntry& entry) { current = entry.m_ulPipeID; };
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(3, 1, 0, L"http://h/a.krt", 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(3, 1, 0, L"http://h/b.krt", 2), 1);
    // TakeCommand calls the note with the granted entry before it returns, so current is 3 by the
    // time of the clear.
    KRTCommandQueue::Taken first = m_scheduler.TakeCommand(KRT_QUEUE_IMPORT, note);
    ASSERT_EQ(first.what, KRTCommandQueue::Taken::Granted);
    // Acts on both imports in different ways: the hook reports the running one as stopped, and the
    // queued one is cancelled.
    m_scheduler.ClearPipeCommand(3);
    EXPECT_EQ(stopped, std::vector<uint32_t>{3});
    m_scheduler.FinishCommand(*first.entry);
    // The answer is Empty and not Refused: the take deletes the cancelled import on its way and
    // finds nothing behind it.
    EXPECT_EQ(m_scheduler.TakeCommand(KRT_QUEUE_IMPORT, note).what,
              KRTCommandQueue::Taken::Empty) << "the second import was cancelled";
    // Two imports raised the count to 2 and the cancelled one gave 1 back. FinishCommand did not
    // lower it for the first, so whoever runs an import has to do that.
    EXPECT_EQ(m_downloads.Count(1, 0), 1) << "the running import gives its own back";
}

// A host waits for a pipe to be idle before it looks at what the pipe's commands did: idle
// only once every entry of the pipe that can still run has run, whatever queue holds it.
TEST_F(SchedulerTest, APipeIsIdleOnceEveryEntryThatCanRunHasRun) {
    EXPECT_TRUE(m_scheduler.IsPipeIdle(3)) << "nothing was ever queued";
    // Pipe 3 gets an import, a take-in and a wait across two queues, and pipe 4 one take-in that
    // stays queued to the end of the first part.
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(3, 1, 0, L"http://h/a.krt", 1), 1);
    ASSERT_EQ(m_scheduler.ExecuteTakeInCommand(3, 1, 2, 0, 5), 1);
    ASSERT_EQ(m_scheduler.ExecuteWaitCommand(3, 0.5f), 1);
    ASSERT_EQ(m_scheduler.ExecuteTakeInCommand(4, 1, 2, 0, 5), 1);
    EXPECT_FALSE(m_scheduler.IsPipeIdle(3));

    // Plays one turn of a worker. The failed assertion inside would leave just this lambda, which
    // is why it returns nothing.
    auto run = [&](KRT_COMMAND_QUEUE queue) {
        KRTCommandQueue::Taken taken = m_scheduler.TakeCommand(queue);
        ASSERT_EQ(taken.what, KRTCommandQueue::Taken::Granted);
        // The entry is off its queue at this point, so the pipe must count as busy through its run
        // state alone.
        EXPECT_FALSE(m_scheduler.IsPipeIdle(taken.entry->m_ulPipeID)) << "it is running";
        m_scheduler.FinishCommand(*taken.entry);
    };
    run(KRT_QUEUE_IMPORT);
    EXPECT_FALSE(m_scheduler.IsPipeIdle(3)) << "the take-in waits in the general queue";
    // The take-in, tick 2. Pipe 3 is first in the general queue, so pipe 4's entry is not reached
    // by this turn or the next.
    run(KRT_QUEUE_GENERAL);
    run(KRT_QUEUE_GENERAL); // the wait holds the pipe for its time
    EXPECT_FALSE(m_scheduler.IsPipeIdle(3));
    // The wait was 0.5 s. No take happens between this line and the next check, so IsPipeIdle has
    // to look at the clock itself.
    m_clock.Advance(500);
    EXPECT_TRUE(m_scheduler.IsPipeIdle(3)) << "the wait is over";
    EXPECT_FALSE(m_scheduler.IsPipeIdle(4)) << "pipes are counted apart";

    // Cancelled entries never run: a cleared pipe is idle at once.
    ASSERT_EQ(m_scheduler.ExecuteImportCommand(4, 1, 0, L"http://h/b.krt", 2), 1);
    // Cancels both the new import and the take-in that pipe 4 has had queued since the start.
    // Neither has to be taken off its queue for the pipe to count as idle.
    m_scheduler.ClearPipeCommand(4);
    EXPECT_TRUE(m_scheduler.IsPipeIdle(4));
}

TEST_F(SchedulerTest, TheListingNamesTheCodesItKnows) {
    // A code without a listing name is shown as its number, whether it is a known command such as
    // the wait, 29, or lies outside the range, such as 34 or -5.
    const struct {
        KRT_COMMAND code;
        const wchar_t* name;
    } cases[] = {{KRT_COMMAND_IMPORT, L"KRT_COMMAND_IMPORT"},
                 {KRT_COMMAND_PLAYLIST_LOAD, L"KRT_COMMAND_PLAYLIST_LOAD"},
                 {KRT_COMMAND_PLAYLIST_LOADSCENE, L"Unknown(5)"},
                 {KRT_COMMAND_PLAYLIST_PREVIOUS, L"KRT_COMMAND_PLAYLIST_PREVIOUS"},
                 {KRT_COMMAND_SETVAR, L"KRT_COMMAND_SETVAR"},
                 {KRT_COMMAND_SETVARLIST, L"Unknown(18)"},
                 {KRT_COMMAND_SETTAGDATA, L"KRT_COMMAND_SETTAGDATA"},
                 {KRT_COMMAND_SETDOWNLOADING, L"Unknown(23)"},
                 {KRT_COMMAND_SETCONTROL, L"KRT_COMMAND_SETCONTROL"},
                 {KRT_COMMAND_SETCONTROLLIST, L"Unknown(26)"},
                 {KRT_COMMAND_PUBLISH, L"KRT_COMMAND_PUBLISH"},
                 {KRT_COMMAND_WAIT, L"Unknown(29)"},
                 {KRT_COMMAND_SETPROFILE, L"Unknown(33)"},
                 {static_cast<KRT_COMMAND>(34), L"Unknown(34)"},
                 {static_cast<KRT_COMMAND>(-5), L"Unknown(-5)"}};
    for (const auto& c : cases)
        EXPECT_EQ(KRT_CommandCodes::ListingName(c.code), c.name);

    ASSERT_EQ(m_scheduler.ExecuteAnimationCommandBySCL(3, KRT_COMMAND_START, 1, 1, 0, L"", 0), 1);
    ASSERT_EQ(m_scheduler.ExecuteLoadCommand(0, 1, 1, L""), 1);
    // A queue by itself has no sequencer: it accepts entries from different queues and lists them
    // in the order pushed, with the pipe and tick they were given earlier.
    KRTCommandQueue mixed;
    mixed.PushCommand(Fetch(KRT_QUEUE_GENERAL));
    mixed.PushCommand(Fetch(KRT_QUEUE_LOCAL_IMPORT));
    EXPECT_EQ(mixed.DumpQueue(),
              L"Pipe[3:1] CMD[KRT_COMMAND_START]\nPipe[0:1] CMD[KRT_COMMAND_LOAD]\n");
    // An empty queue lists as empty text, without a line break.
    EXPECT_EQ(KRTCommandQueue().DumpQueue(), L"");
}

TEST_F(SchedulerTest, EveryCodeHasItsQueue) {
    // Starts at 0 and runs past the last code, 33, so that the values on both sides are shown to
    // have no queue.
    for (int code = 0; code <= 35; ++code) {
        // QueueOf goes by the code alone and so names the import queue for codes 1 to 6. Sending
        // an entry to the local import queue instead depends on its address too and is decided
        // when it is queued.
        const KRT_COMMAND_QUEUE queue = KRT_CommandCodes::QueueOf(static_cast<KRT_COMMAND>(code));
        const KRT_COMMAND_QUEUE expected = code >= 1 && code <= 6     ? KRT_QUEUE_IMPORT
                                           : code >= 7 && code <= 29  ? KRT_QUEUE_GENERAL
                                           : code >= 30 && code <= 33 ? KRT_QUEUE_NETWORK
                                                                      : KRT_QUEUE_NONE;
        EXPECT_EQ(queue, expected) << code;
        // Codes 1, 3 and 4 are the import, the image and the playlist load. The same rule has to
        // hold for raising the count and for giving it back, or the count would drift.
        EXPECT_EQ(KRT_CommandCodes::RaisesDownloadCount(static_cast<KRT_COMMAND>(code)),
                  code == 1 || code == 3 || code == 4)
            << code;
    }
}

} // namespace

} // namespace KRTCommandScheduler_test
