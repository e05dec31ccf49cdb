// The command-line page: each page call is one JSON line, read back by Python's json.
#include "JsonLinesPage.h"
#include "PythonOracle.h"
#include "RecordingPage.h"
#include "RunLoopClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace JsonLinesPage_test {

namespace {

using hostkit::WebScriptValue;

// The rewind also meets C's rule that a stream open for update is repositioned between writing and
// reading. Chunks are appended by their count, so zero bytes survive; a read error ends the loop
// just as the end of the file does.
std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(JsonLinesPage, EveryCallIsOneJsonLineThatPythonReadsBack) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    hostkit::VirtualClock clock;
    // The clock is not advanced again, so all three records must carry the same time, 1500 ms read
    // back as 1.5.
    clock.Advance(std::chrono::milliseconds(1500));
    hostkit::JsonLinesPage page(out, &clock);

    page.callWebScriptMethod("MacInit", {WebScriptValue::TextFromUtf8("player1")});
    // 4294967295.0 must come back as an integer, the quote, newline and backslash need escapes,
    // and the unpaired 0xD800 is expected as U+FFFD. NaN has no JSON form, so like null and the
    // default value it is expected as None.
    page.callWebScriptMethod(
        "MacVarChange",
        {WebScriptValue::TextFromUtf8("player1"), WebScriptValue::Number(4294967295.0),
         WebScriptValue::Number(-2.5), WebScriptValue::TextFromUtf8("Name \"quoted\"\n\\ é"),
         WebScriptValue::Text(u"\U0001F3AC lone\xD800"), WebScriptValue::Boolean(true),
         WebScriptValue::Null(), WebScriptValue(), WebScriptValue::Number(std::nan(""))});
    page.callWebScriptMethod("OnQuelmMouseMove", {});
    // Closing a tmpfile deletes it, so its text is copied out first.
    const std::string lines = ReadAll(out);
    std::fclose(out);

    // Python prints, per line, the function and the repr of the arguments it parsed.
    const std::string parsed = quelm::test::RunPython(R"(
import json, sys
for line in sys.stdin.read().split("\n")[:-1]:
    record = json.loads(line)
    print(record["time"], record["function"], ascii(record["arguments"]))
)",
                                                      lines);
    EXPECT_EQ(parsed,
              "1.5 MacInit ['player1']\n"
              "1.5 MacVarChange ['player1', 4294967295, -2.5, 'Name \"quoted\"\\n\\\\ \\xe9', "
              "'\\U0001f3ac lone\\ufffd', True, None, None, None]\n"
              "1.5 OnQuelmMouseMove []\n");
    // One line per call: nothing inside a record breaks the line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
}

TEST(JsonLinesPage, WithoutAClockTheTimeIsLeftOut) {
    hostkit::JsonLinesPage page(stdout);
    // The 3 is expected without a fraction, and the returned line without a newline at its end.
    EXPECT_EQ(page.LineFor("MacUserScript", {WebScriptValue::TextFromUtf8("f"),
                                             WebScriptValue::Number(3)}),
              R"({"function":"MacUserScript","arguments":["f",3]})");
}

TEST(RecordingPage, KeepsEveryCallInOrder) {
    hostkit::RecordingPage page;
    page.callWebScriptMethod("MacInit", {WebScriptValue::TextFromUtf8("a")});
    page.callWebScriptMethod("OnQuelmLMouseDown", {});
    page.callWebScriptMethod("MacInit", {WebScriptValue::TextFromUtf8("b")});
    // ASSERT rather than EXPECT, because indexing a shorter list below would run past its end.
    ASSERT_EQ(page.Calls().size(), 3u);
    EXPECT_EQ(page.Calls()[1].name, "OnQuelmLMouseDown");
    const auto inits = page.CallsOf("MacInit");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].arguments[0].TextAsUtf8(), "b");
}

} // namespace

} // namespace JsonLinesPage_test
