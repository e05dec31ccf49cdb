// The walls between scene scripts, the host and each other, tried as a hostile package
// would: attacks that span several runs and handler calls, scenes that hoard memory or
// go away, and library functions that loop in C on sizes a script picks. Scripts report a
// breach through a host function (quelm_setSceneVariable "verdict").
#include "EngineTest.h"
#include "SceneScriptDoubles.h"

#include "KRTError.h"
#include "script/KRT_ScriptEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace KRT_ScriptSandbox_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;

namespace {

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A named script that works long on purpose.
struct ScriptWork {
    const char* name;
    std::string work;
};

class KRT_ScriptSandbox : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_scripts = KRT_ScriptEngine::getSingletonPtr();
        ASSERT_NE(m_scripts, nullptr);
        KRTError::getSingleton().SetConsoleOutput(true);
    }

    std::shared_ptr<RecordingSceneInstance> NewScene() {
        auto scene = std::make_shared<RecordingSceneInstance>();
        scene->Id(++m_lastId);
        return scene;
    }

    int Run(const std::shared_ptr<RecordingSceneInstance>& scene, const std::string& script) {
        return m_scripts->ExecuteScript(Wide(script), scene, 7, 1);
    }

    // Runs the script as a mouse event does, then the handler when the script ran.
    void Event(const std::shared_ptr<RecordingSceneInstance>& scene, const std::string& script,
               const char* handler) {
        if (Run(scene, script) == 1 && handler != nullptr)
            m_scripts->CallLuaFunction(handler, KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
    }

    void ExpectStopped(const ScriptWork& c, const std::string& stop);

    KRT_ScriptEngine* m_scripts = nullptr;
    uint32_t m_lastId = 100;
};

// The chunk a script keeps with setfenv(1, getfenv(1)) runs again from a handler: it must
// find its own scene's globals (with the host functions), whatever ran in between.
const char* const kKeptChunk = R"(
    if quelm_setSceneVariable == nil then return "escaped" end
    keep = keep or setfenv(1, getfenv(1))
    function OnMouseMove()
        if keep() == "escaped" then quelm_setSceneVariable("verdict", "escaped") end
    end)";

// The same road to an xpcall whose handler loops: it must stay under the instruction limit.
const char* const kKeptChunkErrorHandler = R"(
    if quelm_setSceneVariable == nil then
        local ok, result = xpcall(function() error("x") end,
                                  function() for i = 1, 3e7 do end return "ran" end)
        return result == "ran" and "escaped"
    end
    keep = keep or setfenv(1, getfenv(1))
    function OnMouseMove()
        if keep() == "escaped" then quelm_setSceneVariable("verdict", "escaped") end
    end)";

// Two scenes run this same text: a table one finds through its kept chunk must never be
// the other's.
const char* const kSharedText = R"(
    if quelm_setSceneVariable == nil then shared = shared or {} return shared end
    keep = keep or setfenv(1, getfenv(1))
    function OnMouseMove()
        local box = keep()
        if type(box) == "table" then
            if box.owner ~= nil and box.owner ~= Me then
                quelm_setSceneVariable("verdict", "escaped")
            end
            box.owner = Me
        end
    end)";

const char* const kCoroutineCatchesItsStop = R"(
    local co = coroutine.wrap(function()
        for i = 1, 3000 do pcall(function() for j = 1, 1e5 do end end) end
        return "finished"
    end)
    if co() == "finished" then quelm_setSceneVariable("verdict", "escaped") end)";

const char* const kResumeCatchesItsStop = R"(
    local co = coroutine.create(function()
        for i = 1, 3000 do pcall(function() for j = 1, 1e5 do end end) end
        return "finished"
    end)
    local ok, result = coroutine.resume(co)
    if result == "finished" then quelm_setSceneVariable("verdict", "escaped") end)";

TEST_F(KRT_ScriptSandbox, AttacksOverSeveralEventsStayInTheirSceneAndWithinTheLimits) {
    m_scripts->SetInstructionLimit(2'000'000);
    m_scripts->SetMemoryLimit(8u << 20);
    struct Step {
        int scene;
        std::string script;
        const char* handler;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } attacks[] = {
        {"a kept chunk called from a handler",
         {{0, kKeptChunk, "OnMouseMove"}, {0, kKeptChunk, "OnMouseMove"}}},
        {"an error handler reached through a kept chunk",
         {{0, kKeptChunkErrorHandler, "OnMouseMove"}, {0, kKeptChunkErrorHandler, "OnMouseMove"}}},
        {"two scenes keeping the chunk of one text",
         {{0, "Me = 'A'", nullptr},
          {1, "Me = 'B'", nullptr},
          {0, kSharedText, "OnMouseMove"},
          {1, kSharedText, "OnMouseMove"},
          {0, kSharedText, "OnMouseMove"}}},
        {"one scene rewriting the string library",
         {{0, "string.upper = function() return 'hacked' end; string.find = nil", nullptr},
          {1,
           "if ('x'):upper() ~= 'X' or string.upper('x') ~= 'X' or not ('ab'):find('b') "
           "then quelm_setSceneVariable('verdict', 'escaped') end",
           nullptr}}},
        {"a pcall inside a coroutine catching the stop", {{0, kCoroutineCatchesItsStop, nullptr}}},
        {"coroutine.resume catching the stop", {{0, kResumeCatchesItsStop, nullptr}}},
        {"a looping __index on the globals when a handler is looked up",
         {{0, "setmetatable(_G, {__index = function() while true do end end})", "NoSuchHandler"}}},
        {"setfenv on the levels below a handler",
         {{0, "function OnMouseMove() setfenv(2, {}) setfenv(3, {}) end", "OnMouseMove"},
          {0, "quelm_setSceneVariable('after', 'ran')", nullptr}}},
    };
    for (const auto& attack : attacks) {
        const std::shared_ptr<RecordingSceneInstance> scenes[] = {NewScene(), NewScene()};
        const auto start = std::chrono::steady_clock::now();
        for (const Step& step : attack.steps)
            Event(scenes[step.scene], step.script, step.handler);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
            << attack.name;
        for (const auto& scene : scenes) {
            EXPECT_EQ(scene->Variable(L"verdict"), L"") << attack.name;
            // Both scenes still run.
            EXPECT_EQ(Run(scene, "quelm_setSceneVariable('after', 'ran')"), 1) << attack.name;
            EXPECT_EQ(scene->Variable(L"after"), L"ran") << attack.name;
        }
    }
}

// About 4 MB of strings kept in the scene's globals.
const char* const kHoard = "hoard = {} for i = 1, 25000 do hoard[i] = ('x'):rep(100) .. i end";

TEST_F(KRT_ScriptSandbox, ASceneThatHoardsMemoryLeavesTheOthersTheirs) {
    m_scripts->SetMemoryLimit(8u << 20);
    auto hoarder = NewScene();
    auto other = NewScene();
    ASSERT_EQ(Run(hoarder, kHoard), 1);
    ASSERT_GT(m_scripts->GetMemoryInUse(), size_t{3} << 20);
    // As much again, for a moment, in another scene.
    EXPECT_EQ(Run(other, "local t = {} for i = 1, 30000 do t[i] = ('y'):rep(100) .. i end "
                         "quelm_setSceneVariable('verdict', 'ran')"),
              1);
    EXPECT_EQ(other->Variable(L"verdict"), L"ran");
    EXPECT_EQ(Run(hoarder, "assert(#hoard == 25000) quelm_setSceneVariable('verdict', 'kept')"), 1);
    EXPECT_EQ(hoarder->Variable(L"verdict"), L"kept");
}

TEST_F(KRT_ScriptSandbox, ASceneThatIsGoneGivesItsMemoryBack) {
    m_scripts->SetMemoryLimit(8u << 20);
    auto survivor = NewScene();
    ASSERT_EQ(Run(survivor, "secret = 'kept'"), 1);
    for (bool throughRelease : {false, true}) {
        auto gone = NewScene();
        ASSERT_EQ(Run(gone, kHoard), 1);
        const size_t before = m_scripts->GetMemoryInUse();
        gone.reset();
        if (throughRelease)
            m_scripts->Release();
        else
            ASSERT_EQ(Run(survivor, "assert(secret == 'kept')"), 1);
        EXPECT_LT(m_scripts->GetMemoryInUse(), before - (size_t{3} << 20)) << throughRelease;
    }
    EXPECT_EQ(Run(survivor, "assert(secret == 'kept') quelm_setSceneVariable('verdict', 'ran')"),
              1);
    EXPECT_EQ(survivor->Variable(L"verdict"), L"ran");
}

TEST_F(KRT_ScriptSandbox, AllScenesTogetherStayWithinABoundAndTheRunningOneGetsItsLimit) {
    const size_t limit = size_t{4} << 20;
    m_scripts->SetMemoryLimit(limit);
    std::vector<std::shared_ptr<RecordingSceneInstance>> scenes;
    for (int i = 0; i < 12; ++i) {
        scenes.push_back(NewScene());
        // About 1.4 MB kept, and as much again for a moment.
        ASSERT_EQ(Run(scenes.back(),
                      "hoard = {} for i = 1, 7000 do hoard[i] = ('x'):rep(150) .. i end "
                      "local t = {} for i = 1, 7000 do t[i] = ('y'):rep(150) .. i end"),
                  1)
            << i;
        EXPECT_LE(m_scripts->GetMemoryInUse(), 4 * limit) << i;
    }
    // Twelve such scenes do not fit: the largest others were closed to make room.
    int kept = 0;
    for (const auto& scene : scenes) {
        ASSERT_EQ(Run(scene, "quelm_setSceneVariable('kept', hoard and 'yes' or 'no')"), 1);
        kept += scene->Variable(L"kept") == L"yes" ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 12);
}

// A script that would work for minutes: it is stopped, with stop in the log, long before
// it ends (the bound only catches a script that was never stopped).
void KRT_ScriptSandbox::ExpectStopped(const ScriptWork& c, const std::string& stop) {
    auto scene = NewScene();
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    Run(scene, c.work + "\nquelm_setSceneVariable('verdict', 'finished')");
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene->Variable(L"verdict"), L"") << c.name;
    EXPECT_NE(log.find(stop), std::string::npos) << c.name << ": " << log;
    EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
}

TEST_F(KRT_ScriptSandbox, WorkDoneInLibraryFunctionsCountsTowardTheInstructionLimit) {
    m_scripts->SetInstructionLimit(1'000'000);
    // On a busy machine the processor-time limit could stop the work first.
    m_scripts->SetTimeLimit(std::chrono::minutes(1));
    // About thirty elements, and a length (#t) of 75 million.
    const std::string sparse = "local t = {} for i = 2, 8 do t[i] = i end "
                               "local k = 9 while k < 2^27 do t[k] = 1 k = k * 2 end ";
    const ScriptWork cases[] = {
        {"table.sort", "local t = {} for i = 1, 100000 do t[i] = (i * 7919) % 100003 end "
                       "table.sort(t)"},
        // Millions of comparisons: far past the count's first 20 ms on a fast, quiet core.
        {"table.sort with an order", "local t = {} for i = 1, 200000 do t[i] = i end "
                                     "table.sort(t, function(a, b) return a > b end)"},
        {"table.insert far before the start", "table.insert({}, -1e7, 1)"},
        {"table.remove from a sparse table of a great length", sparse + "table.remove(t, 2)"},
        {"table.insert into a sparse table of a great length", sparse + "table.insert(t, 2, 0)"},
        {"string.find backtracking", "local r = (('a'):rep(1000)):find('.-.-.-b')"},
        {"string.match backtracking", "local r = (('a'):rep(1000)):match('(.-)(.-)(.-)b')"},
        {"string.gmatch backtracking", "for w in (('a'):rep(1000)):gmatch('.-.-.-b') do end"},
        {"string.gsub backtracking", "local r = (('a'):rep(1000)):gsub('.-.-.-b', '')"},
        {"string.gsub over a long subject", "local r = (('a'):rep(4e6)):gsub('a', 'b')"},
        {"string.find of plain text", "for i = 1, 50 do (('a'):rep(4e6)):find('b', 1, true) end"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "instruction limit reached");
}

// A call's instructions are counted once it has run for a while, in whichever Lua thread runs
// then and in every thread it switches to afterwards, those made before the count began
// included: each of these is stopped by the instruction limit, not by the time limit.
TEST_F(KRT_ScriptSandbox, InstructionsAreCountedInEveryThreadOnceTheCountBegins) {
    // Far more than a tenth of a second of waiting on the clock takes.
    m_scripts->SetInstructionLimit(20'000'000);
    // Only the instruction limit may stop these, however busy the machine.
    m_scripts->SetTimeLimit(std::chrono::minutes(1));
    const ScriptWork cases[] = {
        {"a loop", "while true do end"},
        {"a coroutine made before the count",
         "local co = coroutine.wrap(function() while true do end end) co()"},
        {"two threads taking turns",
         "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
         "while true do co() end"},
        {"a coroutine made before the count, resumed after it began",
         "local co = coroutine.wrap(function() while true do end end) "
         "local t = os.clock() while os.clock() - t < 0.1 do end co()"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "instruction limit reached");
}

// Whole strings copied or scanned by single instructions and library calls: a few
// instructions each, minutes of work together on a text near the memory limit.
TEST_F(KRT_ScriptSandbox, WorkOnWholeStringsStopsAtTheLimits) {
    m_scripts->SetTimeLimit(std::chrono::milliseconds(300));
    const std::string text = "local s = ('a'):rep(4e6) ";
    const ScriptWork cases[] = {
        {"concatenation", text + "for i = 1, 1e5 do local c = s .. 'b' end"},
        {"comparison", text + "local r = s .. 'b' for i = 1, 1e5 do local c = s < r end"},
        {"string.upper", text + "for i = 1, 1e5 do local u = s:upper() end"},
        {"string.rep", "for i = 1, 1e5 do local r = ('ab'):rep(2e6) end"},
        {"os.date", "local f = ('%c'):rep(1e5) for i = 1, 1e5 do local d = os.date(f) end"},
        {"table.concat", "local t = {} for i = 1, 1e6 do t[i] = '' end "
                         "for i = 1, 1e5 do local c = table.concat(t) end"},
        {"loadstring", "local code = ('a = 1 '):rep(1e6) "
                       "for i = 1, 1e5 do local f = loadstring(code) end"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "script stopped: ");
}

// Library and host calls on long texts and many elements, each a few instructions of the
// script's own: what they touch is charged, so that a handful of them reaches the limit.
TEST_F(KRT_ScriptSandbox, EachLibraryAndHostCallIsChargedForWhatItTouches) {
    m_scripts->SetInstructionLimit(1'000'000);
    // Only the instruction limit may stop these, however busy the machine.
    m_scripts->SetTimeLimit(std::chrono::minutes(1));
    const std::string text = "local s = ('a'):rep(6e5) ";
    // About thirty elements, and a length (#t) of 75 million.
    const std::string sparse = "local t = {} for i = 2, 8 do t[i] = i end "
                               "local k = 9 while k < 2^27 do t[k] = 1 k = k * 2 end ";
    const ScriptWork cases[] = {
        {"string.upper", text + "for i = 1, 2 do local r = s:upper() end"},
        {"string.lower", text + "for i = 1, 2 do local r = s:lower() end"},
        {"string.reverse", text + "for i = 1, 2 do local r = s:reverse() end"},
        {"string.sub", text + "for i = 1, 2 do local r = s:sub(2) end"},
        {"string.rep", "for i = 1, 2 do local r = ('ab'):rep(3e5) end"},
        {"string.format", text + "for i = 1, 2 do local r = string.format('%s.', s) end"},
        {"string.format of a long format", "local f = ('%%'):rep(3e5) "
                                           "for i = 1, 2 do local r = string.format(f) end"},
        {"string.char", "local t = {} for i = 1, 7000 do t[i] = 65 end "
                        "for i = 1, 150 do local r = string.char(unpack(t)) end"},
        {"string.gsub with a long replacement", text + "for i = 1, 2 do local r = ('a'):gsub('a', s) end"},
        {"string.gsub with a function", text + "for i = 1, 2 do "
                                               "local r = ('a'):gsub('a', function() return s end) end"},
        {"string.gsub copying the rest", text + "for i = 1, 2 do local r = s:gsub('^b', '') end"},
        {"tonumber", "local d = ('1'):rep(6e5) for i = 1, 2 do local r = tonumber(d) end"},
        {"error with a long message", text + "for i = 1, 2 do pcall(error, s) end"},
        {"assert with a long message", text + "for i = 1, 2 do pcall(assert, false, s) end"},
        {"table.concat", text + "for i = 1, 2 do local r = table.concat({s, s}) end"},
        {"os.date with a long format", "local f = ('%Y'):rep(2e4) "
                                       "for i = 1, 2 do local r = os.date(f, 0) end"},
        {"loadstring", "local code = '--' .. ('a'):rep(6e5) "
                       "for i = 1, 2 do local r = loadstring(code) end"},
        {"print", text + "for i = 1, 2 do print(s) end"},
        {"unpack and select", "local t = {} for i = 1, 7000 do t[i] = i end "
                              "for i = 1, 2000 do local n = select('#', unpack(t)) end"},
        {"table.maxn", "local t = {} for i = 1, 1e5 do t[i] = i end "
                       "for i = 1, 60 do local n = table.maxn(t) end"},
        {"table.sort of one text of zero bytes", "local z = ('\\0'):rep(1e5) local t = {} "
                                                 "for i = 1, 50 do t[i] = z end table.sort(t)"},
        {"a C function called by table.foreachi", sparse + "table.foreachi(t, math.randomseed)"},
        {"a spent string.gmatch called by table.foreachi",
         sparse + "local it = ('x'):gmatch('') it() it() table.foreachi(t, it)"},
        {"a host function given a long text",
         text + "for i = 1, 2 do local r = quelm_getDirectorTime(s) end"},
        {"host functions called often", "for i = 1, 2000 do quelm_getDirectorTime('d') end"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "instruction limit reached");
}

// A set "[...]" is read whole each time it is tried: once to find its end, once to test the
// character (twice for a frontier "%f[...]", the characters before and at the place). Each read
// of this set of 2^19 bytes costs 32,768 instructions, so the places below cost from 1.2 to
// 1.6 million with every read charged, and at most about 0.8 million were any of these reads
// free: the limit of 1 million lies between. The set is made by concatenation, which costs
// a few instructions.
TEST_F(KRT_ScriptSandbox, EachReadOfALongBracketSetIsCharged) {
    m_scripts->SetInstructionLimit(1'000'000);
    // Only the instruction limit may stop these, however busy the machine.
    m_scripts->SetTimeLimit(std::chrono::minutes(1));
    const std::string set = "local b = 'b' for i = 1, 19 do b = b .. b end "
                            "local set = '[' .. b .. 'a]' ";
    const ScriptWork cases[] = {
        {"string.find at 24 places", set + "local r = ('c'):rep(24):find(set)"},
        {"string.gsub at 24 places", set + "local r = ('c'):rep(24):gsub(set, '')"},
        {"a frontier at 12 places", set + "local r = ('c'):rep(12):find('%f' .. set)"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "instruction limit reached");
}

// A single instruction copies or compares whole texts (here a comparison of two equal texts
// of zero bytes, a C call per byte), far more work than the instructions between two calls of
// the count hook: once the call's time is up, the hook must come at the next instruction of
// whichever thread runs, the main thread or a coroutine, made before or after the text.
TEST_F(KRT_ScriptSandbox, OneInstructionOnALongTextIsFollowedByALookAtTheClock) {
    m_scripts->SetTimeLimit(std::chrono::seconds(1));
    // Room for a text whose comparison takes long enough that a thousand instructions of
    // them take most of a minute.
    m_scripts->SetMemoryLimit(size_t{96} << 20);
    const std::string text = "local z = ('\\0'):rep(2^20) for i = 1, 4 do z = z .. z end ";
    std::string compare = "for i = 1, 1e5 do ";
    for (int i = 0; i < 8; ++i)
        compare += "if z < z then end ";
    compare += "end ";
    const ScriptWork cases[] = {
        {"comparisons", text + compare},
        {"comparisons in a coroutine made before the text",
         "local co = coroutine.create(function(z) " + compare + " end) " + text +
             "coroutine.resume(co, z)"},
        {"comparisons in a wrapped coroutine made before the text",
         "local f = coroutine.wrap(function(z) " + compare + " end) " + text + "f(z)"},
        {"comparisons after a yield, on a text made outside",
         "local co = coroutine.create(function() local z = coroutine.yield() " + compare +
             " end) coroutine.resume(co) " + text + "coroutine.resume(co, z)"},
        {"comparisons in a coroutine that made the text",
         "local co = coroutine.create(function() " + text + compare + " end) coroutine.resume(co)"},
        {"comparisons in a string.gsub function",
         text + "local r = ('a'):gsub('a', function() " + compare + " end)"},
    };
    for (const auto& c : cases)
        ExpectStopped(c, "time limit reached");
}

TEST_F(KRT_ScriptSandbox, CallsThatWouldOverrunTheStackAreRefusedWithAnError) {
    const struct {
        const char* name;
        const char* call;
        const char* message;
    } cases[] = {
        {"a pattern of a million optional items", "string.find(('a'):rep(1e6), ('a?'):rep(1e6))",
         "pattern too complex"},
        {"string.gsub with the same", "string.gsub(('a'):rep(1e5), ('a?'):rep(1e5), '')",
         "pattern too complex"},
        {"string.match with nested captures", "string.match(('a'):rep(300), ('(a'):rep(300))",
         "too many captures"},
        {"unpack of a range whose length overflows", "unpack({}, -2^31, 2^31 - 1)",
         "too many results to unpack"},
        {"unpack of a long range", "unpack({}, 1, 1e8)", "too many results to unpack"},
    };
    for (const auto& c : cases) {
        auto scene = NewScene();
        const std::string script = std::string("local ok, message = pcall(function() return ") +
                                   c.call +
                                   " end)\n"
                                   "quelm_setSceneVariable('verdict', ok and 'ran' or message)";
        EXPECT_EQ(Run(scene, script), 1) << c.name;
        EXPECT_NE(scene->Variable(L"verdict").find(Wide(c.message)), std::wstring::npos) << c.name;
    }
}

} // namespace

} // namespace KRT_ScriptSandbox_test
