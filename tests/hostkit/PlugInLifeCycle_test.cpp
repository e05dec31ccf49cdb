// Tag attributes and the browser's order of life-cycle calls.
#include "PlugInLifeCycleDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PlugInLifeCycle_test {

namespace {

using hostkit::PlugInArguments;
using hostkit::PlugInLifeCycleDriver;
using ::testing::ElementsAre;

TEST(PlugInArguments, AttributesAreReadByTheirLeadingInteger) {
    // Leading spaces are skipped and reading ends at the first character that is no digit, so
    // "12.9" gives 12. A sign counts only right before a digit, so "- 5" gives 0, as does text
    // with no number. Values out of range stop at the nearest limit: "2147483648" gives INT32_MAX.
    const std::pair<const char*, int32_t> rows[] = {
        {"100", 100},          {"100%", 100},         {"  42px", 42},  {"+7", 7},
        {"-5", -5},            {"", 0},               {"abc", 0},      {"- 5", 0},
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN}, {"12.9", 12},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(PlugInArguments::LeadingInteger(text), value) << text;
}

TEST(PlugInArguments, NamesAreCaseInsensitiveAndMissingOnesGiveZero) {
    PlugInArguments arguments;
    arguments.SetAttribute("WIDTH", "640");
    arguments.SetAttribute("id", "player");
    EXPECT_TRUE(arguments.HasAttribute("width"));
    EXPECT_EQ(arguments.IntegerValue("width"), 640);
    // A missing attribute and one of "0" both read as 0 here; HasAttribute, or the empty optional
    // from Attribute, tells them apart.
    EXPECT_EQ(arguments.IntegerValue("height"), 0);
    EXPECT_EQ(arguments.Attribute("Id"), "player");
    EXPECT_FALSE(arguments.Attribute("server").has_value());
    EXPECT_TRUE(arguments.HasPlugInContainer());
}

// A view that writes each call it receives into a shared log.
class LoggingView : public hostkit::WebPlugIn {
public:
    // Construction is logged as well as the calls, so the test sees when the driver makes the
    // view, before webPlugInInitialize.
    LoggingView(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {
        m_log->push_back(m_name + " init");
    }
    ~LoggingView() override { m_log->push_back(m_name + " deleted"); }
    void webPlugInInitialize() override { m_log->push_back(m_name + " initialize"); }
    void webPlugInStart() override { m_log->push_back(m_name + " start"); }
    void webPlugInStop() override { m_log->push_back(m_name + " stop"); }
    void webPlugInDestroy() override { m_log->push_back(m_name + " destroy"); }

private:
    std::string m_name;
    // Not owned. The log must outlive the view, whose destructor still writes to it.
    std::vector<std::string>* m_log;
};

TEST(PlugInLifeCycleDriver, CallsComeInTheBrowsersOrder) {
    // Declared outside the block below, because the driver's end deletes the remaining view, which
    // logs its last calls here.
    std::vector<std::string> log;
    {
        // The return type is spelled out because the two returns, nullptr and a pointer to
        // LoggingView, have different types.
        PlugInLifeCycleDriver driver([&](const PlugInArguments& arguments)
                                         -> std::unique_ptr<hostkit::WebPlugIn> {
            const auto id = arguments.Attribute("id");
            if (!id)
                return nullptr; // no view can be made
            return std::make_unique<LoggingView>(*id, &log);
        });
        PlugInArguments a, b;
        a.SetAttribute("id", "a");
        b.SetAttribute("id", "b");
        // Embed makes, initializes and starts the view in one call and returns its index. The
        // later calls use 0 and 1, so a wrong index ends the test.
        ASSERT_EQ(driver.Embed(a), 0u);
        ASSERT_EQ(driver.Embed(b), 1u);
        // With no id the factory returns nullptr, and Embed then gives no index and leaves no
        // entry in the log.
        EXPECT_FALSE(driver.Embed(PlugInArguments()).has_value());

        // A refused call reaches no view: the expected log has no second "a start" here, nor a
        // second "a stop" for the repeated Hide.
        EXPECT_FALSE(driver.Show(0)); // running already
        EXPECT_TRUE(driver.Hide(0));
        EXPECT_FALSE(driver.Hide(0));
        EXPECT_TRUE(driver.Show(0));
        EXPECT_TRUE(driver.Hide(1));
        EXPECT_TRUE(driver.Remove(1)); // stopped: no second stop
        EXPECT_FALSE(driver.Remove(1));
        EXPECT_FALSE(driver.Show(1));
        // The view is gone after Remove, yet its index can still be asked for its state.
        EXPECT_EQ(driver.View(1), nullptr);
        EXPECT_EQ(driver.StateOf(1), PlugInLifeCycleDriver::State::Destroyed);
        EXPECT_EQ(driver.LiveCount(), 1u);
        // Marks the end of the block in the log: "a" is still running, so the driver's destructor
        // must stop, destroy and delete it, in that order, after this entry.
        log.push_back("-- page unloads");
    }
    EXPECT_THAT(log, ElementsAre("a init", "a initialize", "a start", "b init", "b initialize",
                                 "b start", "a stop", "a start", "b stop", "b destroy", "b deleted",
                                 "-- page unloads", "a stop", "a destroy", "a deleted"));
}

} // namespace

} // namespace PlugInLifeCycle_test
