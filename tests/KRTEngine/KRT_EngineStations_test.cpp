// The station and channel registry: its rebuild from the viewports, the records for the
// caller, the station-to-windows map and the lookups.
#include "EngineTest.h"

#include "output/KRT_RenderViewport.h"

#include <gtest/gtest.h>

#include <vector>

namespace KRT_EngineStations_test {

using quelm::test::EngineTest;

namespace {

using Records = std::vector<StationChannelToRegister>;

// Third field of an expected record: kIn for a pair that entered the registry, kOut for one that
// left it.
constexpr bool kIn = true;
constexpr bool kOut = false;

class KRT_EngineStations : public EngineTest {
protected:
    // The (station, channel) pairs of the registry, in list order.
    std::vector<std::pair<uint32_t, uint32_t>> Registry() {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        // GetStationList hands out a pointer into the engine's own list, so the whole walk stays
        // between lock and unlock and only the ids are copied out.
        m_engine->LockRenderWindowList();
        for (const auto& station : *m_engine->GetStationList())
            for (const auto& channel : station->GetServerChannelList())
                pairs.emplace_back(station->GetStationID(), channel->GetChannelID());
        m_engine->UnlockRenderWindowList();
        return pairs;
    }
    size_t ChannelViewports(uint32_t station, uint32_t channel) {
        m_engine->LockRenderWindowList();
        const KRT_ServerChannel* found = m_engine->GetServerChannel(station, channel);
        // A pair that is not registered counts as 0, just like a channel without live viewports,
        // so 0 alone does not prove that the channel is gone. The pointer is used only while the
        // lock is held.
        const size_t count = found ? found->GetLiveRenderViewports().size() : 0;
        m_engine->UnlockRenderWindowList();
        return count;
    }
};

TEST_F(KRT_EngineStations, FirstCommitRegistersEachNewPairOnce) {
    auto window = AddWindow(1, 320, 240, 2);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    EXPECT_EQ(Commit(), (Records{{7, 1, kIn}, {7, 2, kIn}}));
    // Both viewports of the window show station 7, yet the window is listed once.
    EXPECT_EQ(m_engine->GetRenderWindowListByStation(7), (KRT_RenderWindowList{window}));
    EXPECT_EQ(ChannelViewports(7, 1), 1u);
    EXPECT_EQ(ChannelViewports(7, 2), 1u);

    // Starts as the opposite of the expected value, so the check below proves that the commit
    // wrote it.
    bool done = false;
    EXPECT_EQ(Commit(64, &done), Records{}) << "nothing changed";
    EXPECT_TRUE(done);
    EXPECT_EQ(m_engine->GetRenderWindowListByStation(7).size(), 1u);
}

TEST_F(KRT_EngineStations, AMovedViewportRegistersTheNewPairThenUnregistersTheOld) {
    AddWindow(1, 320, 240, 2);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    Commit();
    Show(1, 1, 7, 3);
    // New pairs are entered before the sweep for unused ones. Viewport 1 goes from (7, 2) to (7,
    // 3), so (7, 3) is reported in first and then (7, 2) out, while viewport 0 keeps (7, 1)
    // unreported.
    EXPECT_EQ(Commit(), (Records{{7, 3, kIn}, {7, 2, kOut}}));
    EXPECT_EQ(Registry(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}, {7, 3}}));
}

TEST_F(KRT_EngineStations, AStationWithoutViewportsLeavesAfterItsChannels) {
    AddWindow(1, 320, 240, 3);
    Show(1, 0, 7, 1);
    Show(1, 1, 8, 1);
    Show(1, 2, 8, 2);
    Commit();
    // Both viewports join a pair that already exists, so the commit has nothing to report as
    // entered, only the two channels of station 8 that lost their last viewport.
    Show(1, 1, 7, 1);
    Show(1, 2, 7, 1);
    // The sweep walks stations and channels from the last to the first.
    EXPECT_EQ(Commit(), (Records{{8, 2, kOut}, {8, 1, kOut}}));
    EXPECT_EQ(Registry(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}}));
    EXPECT_EQ(ChannelViewports(7, 1), 3u);
}

TEST_F(KRT_EngineStations, AWindowIsListedUnderTheStationOfItsFirstViewportOnly) {
    auto window = AddWindow(1, 320, 240, 2);
    Show(1, 0, 7, 1);
    Show(1, 1, 8, 1);
    Commit();
    EXPECT_EQ(m_engine->GetRenderWindowListByStation(7).size(), 1u);
    // Station 8 is registered through viewport 1, but the window is filed by viewport 0, which
    // shows station 7. An empty window list therefore does not mean that the station is unknown.
    EXPECT_TRUE(m_engine->GetRenderWindowListByStation(8).empty());
    EXPECT_TRUE(m_engine->GetRenderWindowListByStation(99).empty());
    // Looking a station up never enters it.
    EXPECT_TRUE(m_engine->GetRenderWindowListByStation(99).empty());
}

TEST_F(KRT_EngineStations, AFullRecordArrayStopsTheCommitAfterTheChangesThatFitted) {
    AddWindow(1, 320, 240, 2);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    bool done = true;
    // Room for one record: (7, 1) takes it, and (7, 2) finds the array full, which ends the commit
    // with done set to false.
    EXPECT_EQ(Commit(1, &done), (Records{{7, 1, kIn}}));
    EXPECT_FALSE(done);
    EXPECT_NE(m_engine->GetServerChannel(7, 1), nullptr) << "the first pair stays registered";
    // The pair that did not fit was not made: the next commit reports it.
    EXPECT_EQ(Commit(), (Records{{7, 2, kIn}}));
}

TEST_F(KRT_EngineStations, WithoutRecordsAnyNumberOfChangesCommits) {
    AddWindow(1, 320, 240, 4);
    for (uint32_t i = 0; i < 4; ++i)
        Show(1, i, 10 + i, 1);
    // A null array with a size of 100 and a real array with a size of 0 both mean that no records
    // are wanted. Neither counts as a full array, so the result is true. The first call already
    // enters the four pairs (10, 1) to (13, 1), and the second finds nothing to change.
    EXPECT_TRUE(m_engine->CommitViewportChanges(0, nullptr, 100));
    StationChannelToRegister unused{};
    EXPECT_TRUE(m_engine->CommitViewportChanges(0, &unused, 0));
    EXPECT_EQ(Registry().size(), 4u);
}

TEST_F(KRT_EngineStations, ViewportsWithoutAStationAreRegisteredLikeAnyOther) {
    // Show is not called, so the viewport keeps station 0 and channel 0, and that pair is entered
    // as it stands.
    AddWindow(1, 320, 240, 1);
    EXPECT_EQ(Commit(), (Records{{0, 0, kIn}}));
    EXPECT_EQ(Registry(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
}

TEST_F(KRT_EngineStations, ANewViewportSetTakesTheOldViewportsOutOfTheRegistry) {
    AddWindow(1, 320, 240, 1);
    Show(1, 0, 7, 1);
    Commit();
    auto second = m_engine->CreateRenderWindow(2, 2, 100, 100, 0, false);
    m_engine->CreateViewport(2, 1);
    m_engine->SetViewportStationAndChannel(2, 0, 7, 1);
    Commit();
    EXPECT_EQ(ChannelViewports(7, 1), 2u);
    // Removing a window takes its viewports out at once; the channel keeps the other one.
    m_engine->RemoveRenderWindow(second.get());
    EXPECT_EQ(ChannelViewports(7, 1), 1u);
    EXPECT_EQ(m_engine->GetRenderWindowListByStation(7).size(), 1u);
}

TEST_F(KRT_EngineStations, RemovalByHandleLeavesTheViewportsRegisteredUntilTheNextCommit) {
    AddWindow(1, 320, 240, 1);
    Show(1, 0, 7, 1);
    Commit();
    // Unlike removal by pointer, this only takes the window out of the lookup by handle. The
    // channel goes on counting the viewport until the sweep of the next commit reports (7, 1) out.
    EXPECT_EQ(m_engine->RemoveRenderWindow(1), 1);
    EXPECT_EQ(m_engine->GetRenderWindowByParentHandle(1), nullptr);
    EXPECT_EQ(ChannelViewports(7, 1), 1u);
    EXPECT_EQ(Commit(), (Records{{7, 1, kOut}}));
    EXPECT_EQ(m_engine->RemoveRenderWindow(1), 0);
}

TEST_F(KRT_EngineStations, VariablesLiveAsLongAsTheirChannel) {
    AddWindow(1, 320, 240, 1);
    Show(1, 0, 7, 1);
    Commit();
    m_engine->SetVariableValue(7, 1, L"score", L"10");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"score"), L"10");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"other"), L"");
    EXPECT_EQ(m_engine->GetVariableValue(7, 2, L"score"), L"");
    // Moving the only viewport away and committing drops channel (7, 1) with its variables; moving
    // it back makes a new, empty channel. Without the commit in between, the channel would never
    // leave and the score would survive.
    Show(1, 0, 7, 2);
    Commit();
    Show(1, 0, 7, 1);
    Commit();
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"score"), L"") << "the channel left and came back";
}

TEST_F(KRT_EngineStations, ActivatingByStationReachesEveryViewportOfTheChannel) {
    AddWindow(1, 320, 240, 2);
    AddWindow(2, 320, 240, 1);
    Show(1, 1, 7, 1);
    Show(2, 0, 7, 1);
    Commit();
    EXPECT_EQ(m_engine->SetViewportActive(7u, 1u, false), 1);
    // Viewport 0 of window 1 was never given a station, so it is not on channel (7, 1) and stays
    // active.
    EXPECT_TRUE(m_engine->GetViewport(1, 0)->GetActive());
    EXPECT_FALSE(m_engine->GetViewport(1, 1)->GetActive());
    EXPECT_FALSE(m_engine->GetViewport(2, 0)->GetActive());
    // Channel 5 is not registered, and the result is 0 instead of 1.
    EXPECT_EQ(m_engine->SetViewportActive(7u, 5u, true), 0);
}

TEST_F(KRT_EngineStations, RemovingAViewportWithoutOneIsAProgrammingError) {
    // The death test runs the call in a child process, so the engine of this process is untouched
    // and can be used on the next line.
    EXPECT_DEATH(m_engine->RemoveRenderViewportFromStationAndChannel(nullptr), "pViewport");
    EXPECT_EQ(m_engine->PostMessageToStation(3, 7), 1);
}

} // namespace

} // namespace KRT_EngineStations_test
