// Taking a group's oldest record for one window: records of other windows stay in order,
// records made for no window go to whoever asks first.
#include "runtime/EngineHistory.h"

#include <gtest/gtest.h>

namespace EngineHistoryWindows_test {

namespace {

TEST(EngineHistoryWindows, EachWindowTakesItsOwnOldestRecord) {
    EngineHistory history;
    const auto group = EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA;
    history.push_log(group, L"a1", 1);
    history.push_log(group, L"b1", 2);
    history.push_log(group, L"a2", 1);

    EXPECT_EQ(history.take_window_log(group, 2), std::optional<std::wstring>(L"b1"));
    EXPECT_EQ(history.take_window_log(group, 2), std::nullopt) << "none left for window 2";
    EXPECT_EQ(history.take_window_log(group, 1), std::optional<std::wstring>(L"a1"));
    EXPECT_EQ(history.size(group), 1u);
    EXPECT_EQ(history.get_log(group), L"a2");
}

TEST(EngineHistoryWindows, ARecordForNoWindowGoesToTheFirstWindowThatAsks) {
    EngineHistory history;
    const auto group = EngineHistory::HISTORY_VARIABLE;
    history.push_log(group, L"any");
    history.push_log(group, L"mine", 7);
    EXPECT_EQ(history.take_window_log(group, 7), std::optional<std::wstring>(L"any"));
    EXPECT_EQ(history.take_window_log(group, 7), std::optional<std::wstring>(L"mine"));
    EXPECT_TRUE(history.check_empty(group));
    EXPECT_EQ(history.take_window_log(EngineHistory::HISTORY_TIMELINE, 7), std::nullopt);
}

} // namespace

} // namespace EngineHistoryWindows_test
