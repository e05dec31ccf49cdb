// The page's view of a plug-in's operations: exposure by selector text, page names and the
// conversion of arguments on the way in.
#include "WebScriptMethodTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WebScriptMethodTable_test {

namespace {

using hostkit::WebScriptArguments;
using hostkit::WebScriptMethodTable;
using hostkit::WebScriptType;
using hostkit::WebScriptValue;

// Builds a table in which the exposed selectors and the added operations deliberately do not match
// up, so that both lists have to agree before a method is visible. The operations keep the log
// pointer, so the log must outlive the table.
WebScriptMethodTable ExampleTable(std::vector<std::string>* log) {
    WebScriptMethodTable table;
    for (const char* selector : {"TakeIn::::", "SetViewport::", "SetVariable::::",
                                 "ToggleFullscreen ", "GetFPS"})
        table.Expose(selector);
    // The number of types has to equal the number of colons in the selector; the death test below
    // shows what happens when it does not.
    table.AddOperation("TakeIn::::",
                       {WebScriptType::Unsigned32, WebScriptType::Unsigned32,
                        WebScriptType::Unsigned32, WebScriptType::Unsigned32},
                       [log](const WebScriptArguments& a) {
                           // The operation reads all four positions without checking how many the
                           // page passed, as the table fills in the missing ones.
                           log->push_back("TakeIn " + std::to_string(a.Unsigned32(0)) + " " +
                                          std::to_string(a.Unsigned32(1)) + " " +
                                          std::to_string(a.Unsigned32(2)) + " " +
                                          std::to_string(a.Unsigned32(3)));
                           return WebScriptValue();
                       });
    // The two text types differ for numbers: with TextOrNumber a 3 arrives as "3", whereas Text
    // would deliver an empty text.
    table.AddOperation("SetVariable::::",
                       {WebScriptType::Unsigned32, WebScriptType::Unsigned32, WebScriptType::Text,
                        WebScriptType::TextOrNumber},
                       [log](const WebScriptArguments& a) {
                           // Copying wide characters one by one into a narrow string keeps only
                           // ASCII intact, which is enough for the texts used here.
                           log->push_back("SetVariable " + std::string(a.Text(2).begin(), a.Text(2).end()) +
                                          "=" + std::string(a.Text(3).begin(), a.Text(3).end()));
                           // An undefined result still counts as a successful call: Invoke then
                           // returns an optional that holds the undefined value.
                           return WebScriptValue();
                       });
    table.AddOperation("ToggleFullscreen", {}, [](const WebScriptArguments&) {
        return WebScriptValue();
    });
    table.AddOperation("GetFPS", {}, [](const WebScriptArguments&) {
        return WebScriptValue::Number(66);
    });
    return table;
}

TEST(WebScriptMethodTable, ThePageSeesListedOperationsOnly) {
    std::vector<std::string> log;
    const WebScriptMethodTable table = ExampleTable(&log);
    // SetViewport is listed without an operation; ToggleFullscreen is listed with a trailing
    // blank, so its operation stays hidden.
    EXPECT_THAT(table.PageMethodNames(),
                ::testing::ElementsAre("GetFPS", "SetVariable", "TakeIn"));
    // An empty optional means that the page has no such method, which keeps it apart from a method
    // that returned undefined.
    EXPECT_FALSE(table.Invoke("SetViewport", {}).has_value());
    EXPECT_FALSE(table.Invoke("ToggleFullscreen", {}).has_value());
    // Page names are case-sensitive.
    EXPECT_FALSE(table.Invoke("takein", {}).has_value());

    // This query takes the full selector with its colons, not the page name, and true means
    // hidden.
    EXPECT_FALSE(table.isSelectorExcludedFromWebScript("TakeIn::::"));
    EXPECT_TRUE(table.isSelectorExcludedFromWebScript("ToggleFullscreen"));
    EXPECT_TRUE(table.isSelectorExcludedFromWebScript("webPlugInStart"));
    EXPECT_EQ(table.webScriptNameForSelector("TakeIn::::"), "TakeIn");

    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // An unknown selector yields an empty name and one line on the error stream. Both captures
    // have to start before this call, or the message would escape them.
    EXPECT_EQ(table.webScriptNameForSelector("drawRect:"), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid command:drawRect:\n");
}

TEST(WebScriptMethodTable, ArgumentsAreConvertedAndMissingOnesAreUndefined) {
    std::vector<std::string> log;
    const WebScriptMethodTable table = ExampleTable(&log);
    // Three arguments for four parameters: -5 becomes 0, 5e9 is held at 4294967295, and the text
    // "x" and the missing fourth, taken as undefined, both become 4294967295.
    ASSERT_TRUE(table.Invoke("TakeIn", {WebScriptValue::Number(-5), WebScriptValue::Number(5e9),
                                        WebScriptValue::TextFromUtf8("x")})
                    .has_value());
    // Five arguments for four parameters: the surplus null is ignored and the call still succeeds.
    ASSERT_TRUE(table.Invoke("SetVariable", {WebScriptValue::Number(1), WebScriptValue::Number(2),
                                             WebScriptValue::TextFromUtf8("Score"),
                                             WebScriptValue::Number(3), WebScriptValue::Null()})
                    .has_value());
    EXPECT_THAT(log, ::testing::ElementsAre("TakeIn 0 4294967295 4294967295 4294967295",
                                            "SetVariable Score=3"));
    EXPECT_EQ(*table.Invoke("GetFPS", {}), WebScriptValue::Number(66));
    // This call runs the operation too and appends another log line, so it has to come after the
    // check of the log.
    EXPECT_EQ(*table.Invoke("TakeIn", {}), WebScriptValue());
}

TEST(WebScriptMethodTableDeathTest, SelectorsMustMatchTheirParameterCount) {
    WebScriptMethodTable table;
    // Two colons against one type end the process. The statement runs in a child process, and the
    // empty pattern accepts whatever message it prints.
    EXPECT_DEATH(table.AddOperation("Load::", {WebScriptType::Unsigned32},
                                    [](const WebScriptArguments&) { return WebScriptValue(); }),
                 "");
}

} // namespace

} // namespace WebScriptMethodTable_test
