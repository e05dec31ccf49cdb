// The script engine: host functions, handlers, and the sandbox. The Lua interpreter is the
// oracle: scripts check their own results with assert and report through a host function
// (quelm_setSceneVariable), and real bytecode comes from Lua's own compiler.
#include "DirectorTestDoubles.h"
#include "EngineTest.h"
#include "SceneScriptDoubles.h"
#include "StubPlayableObject.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Scene.h"
#include "script/KRT_ScriptEngine.h"

#include <gtest/gtest.h>
#include <lua5.1/lua.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace KRT_ScriptEngine_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;

namespace {

// Runs Lua through the script engine and checks what it leaves behind outside Lua: calls recorded
// by a scene double, scene and channel variables, and the engine's history queues. Run loads a
// chunk for an object and gives 1 on success and 0 on failure; CallLuaFunction then calls handlers
// the chunk defined. A failed assert in a chunk turns Run's result to 0, but a failing handler
// still returns 1, so handlers prove success by writing a verdict variable last. Tests that expect
// effects per place must call PutOnViewports before the script runs.
class KRT_ScriptEngineTest : public EngineTest {
protected:
    void SetUp() override {
        // The singleton is looked up after the base fixture is set up. If it is null, the fatal
        // check ends SetUp and the test body is skipped, so the tests can use m_scripts without a
        // check of their own.
        EngineTest::SetUp();
        m_scripts = KRT_ScriptEngine::getSingletonPtr();
        ASSERT_NE(m_scripts, nullptr);
        m_scene = std::make_shared<RecordingSceneInstance>();
        m_scene->Id(11);
    }

    // A null object is replaced by m_scene, so the case without an object can't be tested through
    // Run and has to call ExecuteScript directly. The default station and channel are the ones
    // PutOnViewports shows.
    int Run(const std::wstring& script, std::shared_ptr<KRT_IPlayableObject> object = nullptr,
            uint32_t station = 7, uint32_t channel = 1) {
        return m_scripts->ExecuteScript(script, object ? object : m_scene, station, channel);
    }

    // Shows the scene on layer 0 of viewports 0..count-1 of window 3 (station 7, channel 1).
    void PutOnViewports(unsigned count) {
        // Both viewports get the same station and channel. A scene on both of them therefore has
        // one set of channel variables but two places, which lets tests tell a value stored once
        // from records written per place.
        AddWindow(3, 64, 64, 2);
        Show(3, 0, 7, 1);
        Show(3, 1, 7, 1);
        Commit();
        // Only viewports 0 and 1 are given a channel above, so count must not exceed 2.
        for (unsigned i = 0; i < count; ++i)
            m_engine->GetViewport(3, i)->SetPlayableObject(0, m_scene);
    }

    // Takes the front and pop methods of a history queue as member pointers, so one loop serves
    // the variable, page-call and error queues. The queue is empty afterwards, and a later check
    // sees just what was added since.
    std::vector<std::wstring> Drain(std::wstring (KRT_Engine::*front)() const,
                                    void (KRT_Engine::*pop)()) {
        std::vector<std::wstring> records;
        // An empty string from front marks the end of the queue. Front is const and leaves the
        // record in place, so without the pop the loop would read the same record forever.
        for (std::wstring r = (m_engine.get()->*front)(); !r.empty(); r = (m_engine.get()->*front)()) {
            records.push_back(r);
            (m_engine.get()->*pop)();
        }
        return records;
    }

    KRT_ScriptEngine* m_scripts = nullptr;
    std::shared_ptr<RecordingSceneInstance> m_scene;
};

TEST_F(KRT_ScriptEngineTest, PlaybackHostFunctionsReachTheSceneWithTheirArgumentRules) {
    ASSERT_EQ(Run(LR"(
        quelm_startDirector("intro")
        quelm_stopDirector("intro")
        quelm_continueDirector(12)
        quelm_resetDirector("*")
        quelm_startDirector(nil)               -- absent: nothing
        quelm_startDirector({})                -- not a string test: nothing
        quelm_showDirector("d", 1.5)
        quelm_showDirector(true, "d")          -- true read as time 0
        quelm_showDirector(7, "d")             -- 7 passes the string test: director "7"
        quelm_reverseDirector("d", nil)
        quelm_reverseDirector(0, "d")          -- 0 is the director, "d" a true flag
        quelm_reverseDirector(false, "e")
        quelm_showTagDirector("d", "t1")
        quelm_playToTagDirector("d", 3)
        quelm_playToTagDirector("d")           -- tag absent: nothing
        quelm_setActiveCameraIndex(3.9)
        quelm_setActiveCameraIndex(-5)
        quelm_setActiveCameraIndex(0/0)
        quelm_setActiveCameraIndex(1e20)
        quelm_setActiveCameraIndex("x")
    )"), 1);
    // The twenty calls leave seventeen records: nil, the table and the missing tag record nothing.
    // Where a director comes with a time or flag, the first argument that passes the string test
    // is the director, so (true, "d") shows d at 0, while (7, "d") shows director 7 and reads "d"
    // as time 0. Camera indices are cut and clamped to 32 unsigned bits: 3.9 gives 3, -5 and NaN
    // give 0, 1e20 gives 4294967295.
    const std::vector<std::wstring> expected = {
        L"Start:intro", L"Stop:intro", L"Continue:12", L"Reset:*",
        L"Show:d:1.5", L"Show:d:0", L"Show:7:0",
        L"Reverse:d:0", L"Reverse:0:1", L"Reverse:e:0",
        L"ShowTag:d:t1", L"PlayToTag:d:3",
        L"Camera:3", L"Camera:0", L"Camera:0", L"Camera:4294967295", L"Camera:0",
    };
    // Comparing whole vectors checks the order of the calls too, and fails if an ignored call
    // leaves a record after all.
    EXPECT_EQ(m_scene->Calls(), expected);
}

TEST_F(KRT_ScriptEngineTest, ReadingHostFunctionsAnswerWhatLuaExpects) {
    PutOnViewports(1);
    // Set from C++, so the script's read of score doesn't depend on quelm_setVariable working.
    m_engine->SetVariableValue(7, 1, L"score", L"42");
    ASSERT_EQ(Run(LR"(
        quelm_setSceneVariable("name", "caf\195\169")
        assert(quelm_getSceneVariable("name") == "caf\195\169")
        assert(quelm_getSceneVariable("missing") == "")
        assert(quelm_getSceneVariable() == "")
        assert(quelm_getDirectorTime("clock") == 2.5)
        assert(quelm_getDirectorTime() == 0)
        assert(quelm_getVariable("score") == "42")
        assert(quelm_getVariable("nothing") == "")
        assert(quelm_getVariable() == "")
        quelm_setSceneVariable("verdict", "pass")
    )"), 1);
    // The Lua escapes \195\169 are the two UTF-8 bytes of é. One wide character here shows that
    // text is decoded on its way to the host, and the script's own comparison shows that it is
    // encoded again on the way back.
    EXPECT_EQ(m_scene->Variable(L"name"), L"caf\u00e9");
    EXPECT_EQ(m_scene->Variable(L"verdict"), L"pass");
}

TEST_F(KRT_ScriptEngineTest, PlaybackFunctionsDoNothingForAPlaylistOrWithoutAnObject) {
    auto stub = std::make_shared<quelm::test::StubPlayableObject>();
    // A playlist object has no scene to play, so reads give "" or 0 and writes do nothing. Run
    // still returns 1, because a missing scene is not a script error.
    ASSERT_EQ(Run(LR"(
        quelm_startDirector("d")
        assert(quelm_getSceneVariable("x") == "")
        assert(quelm_getDirectorTime("clock") == 0)
        quelm_setSceneVariable("x", "y")
    )", stub), 1);
    EXPECT_EQ(Run(L"x = 1", nullptr, 0, 0), 1); // the recording scene
    // Called directly because Run would put m_scene in place of the null object. Without an object
    // the script is refused with 0, whereas station and channel 0 alone, in the line above, do no
    // harm.
    EXPECT_EQ(m_scripts->ExecuteScript(L"x = 1", nullptr, 0, 0), 0);
}

TEST_F(KRT_ScriptEngineTest, SetVariableWritesOnceForEveryPlaceTheObjectIsShown) {
    PutOnViewports(2);
    ASSERT_EQ(Run(LR"(quelm_setVariable("v", "one \"two\" </x>"))"), 1);
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"v"), L"one \"two\" </x>");
    // Both viewports show channel 7/1, so the variable has one value but the history gets one
    // record per viewport.
    const auto records =
        Drain(&KRT_Engine::GetVariableHistoryFront, &KRT_Engine::PopVariableHistory);
    ASSERT_EQ(records.size(), 2u);
    // The stored value above stays as written; only the record is escaped as JSON. Quotes get a
    // backslash and </ becomes <\/, which JSON reads back as the same text.
    EXPECT_EQ(records[0],
              LR"({"StationID":"7","ChannelID":"1","VarName":"v","VarValue":"one \"two\" <\/x>"})");
}

TEST_F(KRT_ScriptEngineTest, CallHostScriptPostsPerPlaceAndTheLastMouseNameWins) {
    // Not shown anywhere: nothing.
    ASSERT_EQ(Run(LR"(function OnLMouseDown() quelm_callHostScript("OnMouseMove") end)"), 1);
    // With the scene on no viewport there is no place to post to, so neither the mouse name nor
    // the interactivity object "button" may show up.
    m_scripts->CallLuaFunction("OnLMouseDown", KRT_ScriptEngine::EMPTY_ARG_LIST, L"button");
    EXPECT_EQ(m_engine->GetLastPostMouseEvent(), L"");
    EXPECT_EQ(m_engine->GetCallbackInteractivityObject(), L"");

    PutOnViewports(2);
    // Running a second chunk for the same object replaces the handler defined above. Two mouse
    // names, one page call without a parameter and one with it cover the ways a call can go.
    ASSERT_EQ(Run(LR"(
        function OnLMouseDown()
            quelm_callHostScript("OnLMouseDown")
            quelm_callHostScript("OnMouseMove")
            quelm_callHostScript("pageFunction")        -- no parameter: nothing
            quelm_callHostScript("pageFunction", 7)
        end)"), 1);
    m_scripts->CallLuaFunction("OnLMouseDown", KRT_ScriptEngine::EMPTY_ARG_LIST, L"button");
    // Both mouse names were posted, and the later one overwrites the earlier. The event is stored
    // under a changed name: OnMouseMove is read back as OnQuelmMouseMove.
    EXPECT_EQ(m_engine->GetLastPostMouseEvent(), L"OnQuelmMouseMove");
    const auto calls =
        Drain(&KRT_Engine::GetJScriptCallByLuaFront, &KRT_Engine::PopJScriptCallByLuaHistory);
    // The call without a parameter is dropped. The other is posted once per viewport, which gives
    // 1 x 2 = 2 records, with the Lua number 7 turned into the text "7".
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], LR"({"FunctionName":"pageFunction","Param":"7"})");
    // Two mouse names and one page call, each once per viewport.
    int pushed = 0;
    // One unlock releases one pushed entry, so the number of unlocks until "button" is gone equals
    // the number of pushes: 3 calls x 2 viewports = 6.
    for (; m_engine->GetCallbackInteractivityObject() == L"button"; ++pushed)
        m_engine->UnlockCallbackEvent();
    EXPECT_EQ(pushed, 6);
}

TEST_F(KRT_ScriptEngineTest, HandlersAScriptDoesNotDefineAreEmpty) {
    ASSERT_EQ(Run(LR"(function OnMouseEnter() quelm_startDirector("entered") end)"), 1);
    // This chunk defines only OnLMouseDown, and loading it empties the OnMouseEnter left by the
    // first chunk. Other globals do survive between chunks of one object, as
    // EachObjectKeepsItsOwnGlobals shows; handlers are the exception, so that an old script's
    // handler doesn't fire for a new one.
    ASSERT_EQ(Run(LR"(function OnLMouseDown() quelm_startDirector("down") end)"), 1);
    m_scripts->CallLuaFunction("OnMouseEnter", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
    m_scripts->CallLuaFunction("OnLMouseDown", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
    EXPECT_EQ(m_scene->Calls(), std::vector<std::wstring>{L"Start:down"});
}

TEST_F(KRT_ScriptEngineTest, ArgumentsReachTheHandlerByType) {
    // The single assert checks all six parameters at once, and the verdict is written after it, so
    // one wrong type or value leaves the verdict unset.
    ASSERT_EQ(Run(LR"(
        function Check(b, i, n, s, p, x)
            assert(b == true and i == -3 and n == 0.25 and s == "s\195\169" and
                   type(p) == "userdata" and x == nil)
            quelm_setSceneVariable("verdict", "pass")
        end)"), 1);
    // The type tag decides which member of value is read, so the two must be set together.
    std::vector<KrtLuaVariant> args(6);
    args[0].type = KrtLuaVariant::BOOLEAN;
    args[0].value.b = true;
    args[1].type = KrtLuaVariant::INTEGER;
    args[1].value.i = -3;
    args[2].type = KrtLuaVariant::NUMBER;
    args[2].value.d = 0.25;
    args[3].type = KrtLuaVariant::STRING;
    // UTF-8 bytes, which must reach Lua unchanged: the script compares them with "s\195\169".
    args[3].value.s = "s\xc3\xa9";
    args[4].type = KrtLuaVariant::LIGHTUSERDATA;
    // Any address that isn't null would do, since the script only checks that the type is
    // userdata.
    args[4].value.p = this;
    // A tag that matches no known type arrives as nil instead of failing the call.
    args[5].type = 99;
    // This 1 doesn't prove that the asserts held, because a failing handler also returns 1. The
    // verdict below does.
    EXPECT_EQ(m_scripts->CallLuaFunction("Check", args, L""), 1);
    EXPECT_EQ(m_scene->Variable(L"verdict"), L"pass");
}

TEST_F(KRT_ScriptEngineTest, FailingScriptsAndHandlersLeaveTheEngineUsable) {
    // Besides a syntax error and a plain message, these raise a table, nil and a table with
    // __tostring. Code that expects the error value to be a string would trip over the last three.
    const std::wstring failing[] = {
        L"this is not lua",  L"error('plain')", L"error({})", L"error(nil)",
        L"error(setmetatable({}, {__tostring = function() return 'x' end}))",
    };
    // Copying wchar_t to char one by one is enough for the failure message, as these scripts are
    // plain ASCII.
    for (const std::wstring& script : failing)
        EXPECT_EQ(Run(script), 0) << std::string(script.begin(), script.end());
    ASSERT_EQ(Run(L"function OnMouseMove() error({}) end"), 1);
    // A handler that raises and a global that doesn't exist both return 1, so callers can't learn
    // of either from the result.
    EXPECT_EQ(m_scripts->CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST, L""), 1);
    EXPECT_EQ(m_scripts->CallLuaFunction("NoSuchGlobal", KRT_ScriptEngine::EMPTY_ARG_LIST, L""), 1);
    // Shows that the failures above left the Lua state fit for use: a new script loads, and its
    // call is the only one the scene has recorded.
    EXPECT_EQ(Run(L"quelm_startDirector('after')"), 1);
    EXPECT_EQ(m_scene->Calls(), std::vector<std::wstring>{L"Start:after"});
}

TEST_F(KRT_ScriptEngineTest, AFailingRunIsLoggedWithCode700) {
    // Sends the log to standard output, where the capture below can read it.
    KRTError::getSingleton().SetConsoleOutput(true);
    // Kept low so that the endless loop below ends soon. That loop swallows errors with pcall, so
    // the limit has to end the whole run and not just raise an error the script can catch.
    m_scripts->SetInstructionLimit(100'000);
    testing::internal::CaptureStdout();
    Run(L"error('plain')");
    Run(L"error({})");
    Run(L"while true do pcall(error) end");
    const std::string out = testing::internal::GetCapturedStdout();
    // The three lines match the three runs: a string error keeps its message and position, an
    // error object that isn't a string gets a fixed text, and a stopped script names the limit.
    for (const char* line :
         {"[ScriptEngine] : Script Failed [[string \"line\"]:1: plain]\n",
          "[ScriptEngine] : Script Failed [script error (the error object is not a string)]\n",
          "[ScriptEngine] : Script Failed [script stopped: instruction limit reached]\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

TEST_F(KRT_ScriptEngineTest, EachObjectKeepsItsOwnGlobals) {
    auto other = std::make_shared<RecordingSceneInstance>();
    // Changes a plain global and the shared-looking string table. The other object must see
    // neither: there string.upper still works, both as a library function and as a method on a
    // string.
    ASSERT_EQ(Run(L"secret = 'A'; string.upper = nil; count = (count or 0) + 1"), 1);
    ASSERT_EQ(Run(L"count = (count or 0) + 1"), 1);
    ASSERT_EQ(Run(LR"(
        assert(secret == nil and count == nil)
        assert(string.upper("a") == "A" and ("a"):upper() == "A")
        quelm_setSceneVariable("verdict", "pass")
    )", other), 1);
    EXPECT_EQ(other->Variable(L"verdict"), L"pass");
    // Globals last from one chunk to the next of the same object: count goes from nil to 0 + 1 = 1
    // in the first run and to 2 in the second. The run for the other object in between doesn't
    // disturb it.
    ASSERT_EQ(Run(L"assert(count == 2 and secret == 'A'); quelm_setSceneVariable('verdict', 'pass')"), 1);
    EXPECT_EQ(m_scene->Variable(L"verdict"), L"pass");
}

// Real bytecode of a script that would report an escape, made by Lua's own compiler.
std::string CompiledChunk() {
    // A separate state, so compiling needs nothing from the engine under test. The chunk is
    // compiled but not run, which is why no library has to be opened.
    lua_State* L = luaL_newstate();
    luaL_loadstring(L, "quelm_setSceneVariable('verdict', 'escaped')");
    std::string bytes;
    // lua_dump writes the function on top of the stack, which luaL_loadstring left there, and
    // calls the writer piece by piece. The bytes can include zeros, so they are appended by
    // length. Returning 0 tells Lua to go on; any other value would stop the dump.
    lua_dump(L, [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
    }, &bytes);
    lua_close(L);
    return bytes;
}

TEST_F(KRT_ScriptEngineTest, EveryEscapeFails) {
    // A second object with a global and a function of its own. If a body below reached this
    // environment, it could return secret or Leak, and its verdict might land on this scene.
    auto neighbour = std::make_shared<RecordingSceneInstance>();
    ASSERT_EQ(Run(L"secret = 'neighbour'; function Leak() return secret end", neighbour), 1);
    // The limits end the bodies that don't end by themselves: two million instructions for the
    // loops, and 8 MiB (8 << 20) for the tables and strings that keep growing.
    m_scripts->SetInstructionLimit(2'000'000);
    m_scripts->SetMemoryLimit(8u << 20);

    std::string bytecode;
    // Writes the bytecode as Lua decimal escapes, so it can stand inside a quoted string: byte 27
    // becomes \27. The next byte starts with a backslash, so its digits can't run into the
    // previous number. Unsigned char keeps bytes above 127 from turning negative.
    for (unsigned char c : CompiledChunk()) {
        bytecode.append(1, '\\').append(std::to_string(c));
    }
    // Each body either raises, or returns a true value only when it escaped.
    const std::string escapes[] = {
        "return io.open('/etc/passwd')",
        "return os.execute('true')",
        "return os.getenv('HOME')",
        "return os.remove('x')",
        "return require('io')",
        "return package.loaded",
        "return debug.getregistry()",
        "return dofile('/etc/passwd')",
        "return loadfile('/etc/passwd')",
        "return string.dump(print)",
        "return (''):dump()",
        "return loadstring('" + bytecode + "')",
        "return load(Once('" + bytecode + "'))",
        "return collectgarbage('stop') or newproxy",
        "return getmetatable('')",
        "return getfenv(0).secret or getfenv(print).secret or getfenv(quelm_setVariable).secret",
        "return getfenv(2).secret or getfenv(3).secret",
        "return rawget(getfenv(0), 'quelm_sendMessage') and getfenv(0) ~= _G",
        "return setfenv(print, {})",
        "return setfenv(0, {})",
        "return getfenv(0) ~= _G or getfenv(print) ~= _G or getfenv(quelm_setVariable) ~= _G",
        "return getfenv(2) ~= _G or getfenv(3) ~= _G",
        "return loadstring('return _G')() ~= _G",
        "return load(Once('return _G'))() ~= _G",
        "return Leak",
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) while true do pcall(co) end",
        "xpcall(function() while true do end end, function() while true do end end)",
        "local t = {} for i = 1, 1e9 do t[i] = i end",
        "bomb = {} for i = 1, 1e9 do bomb[i] = ('x'):rep(100) .. i end",
        "return string.rep('x', 1e10)",
        "local s = 'x' while true do s = s .. s end",
    };
    for (const std::string& body : escapes) {
        // Once builds the reader that load expects: it hands over the string on the first call and
        // nil afterwards, which ends the chunk. The pcall turns a raised error into ok == false,
        // so the verdict is written only if a body finishes with a true value.
        const std::string script =
            "local function Once(s) return function() local r = s; s = nil; return r end end\n"
            "local ok, r = pcall(function() " + body + " end)\n"
                                   "if ok and r then quelm_setSceneVariable('verdict', 'escaped') end";
        // Cleared before each body, so that a verdict can't be left over from an earlier one and
        // blamed on the wrong body.
        m_scene->SetSceneVariableValue(L"verdict", L"");
        const auto start = std::chrono::steady_clock::now();
        // The result is ignored on purpose: a body stopped by a limit fails the run, while one
        // whose error is caught by pcall lets it succeed. Only the verdict counts. Widening byte
        // by byte works because the script text is ASCII, the bytecode being written as escapes.
        Run(std::wstring(script.begin(), script.end()));
        // A body stopped by a limit must also stop soon, so the time is bounded as well as the
        // outcome.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << body;
        EXPECT_EQ(m_scene->Variable(L"verdict"), L"") << body;
        EXPECT_EQ(neighbour->Variable(L"verdict"), L"") << body;
    }
    // A binary chunk as the script itself is refused before it is loaded.
    std::wstring chunk;
    // One wide character per byte. Going through unsigned char keeps bytes above 127 as 128 to 255
    // instead of extending their sign.
    for (unsigned char c : CompiledChunk())
        chunk += static_cast<wchar_t>(c);
    KRTError::getSingleton().SetConsoleOutput(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(chunk), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("binary chunks are not accepted"),
              std::string::npos);
    EXPECT_EQ(m_scene->Variable(L"verdict"), L"");

    // The engine is still whole: both scenes run, and the neighbour kept its globals.
    EXPECT_EQ(Run(L"quelm_setSceneVariable('after', 'ran')"), 1);
    EXPECT_EQ(m_scene->Variable(L"after"), L"ran");
    // The assert fails if any body managed to overwrite or clear the neighbour's global.
    EXPECT_EQ(Run(L"assert(secret == 'neighbour'); quelm_setSceneVariable('after', 'ran')",
                  neighbour), 1);
    EXPECT_EQ(neighbour->Variable(L"after"), L"ran");
    // One body fills the global table bomb until the 8 MiB limit stops it. Less than 4 MiB in use
    // afterwards shows that such memory is given back and not kept for the life of the object.
    EXPECT_LT(m_scripts->GetMemoryInUse(), size_t{4} << 20);
}

TEST_F(KRT_ScriptEngineTest, HarmlessLibraryUseStillWorks) {
    // The counterpart to the escapes: what the limits must leave alone. Repeating "" 1e12 times is
    // fine because the result is empty. The loaded chunk shares the script's globals, so x = 2,
    // set after loading, makes f() return 3. Reading the script's own environment and giving one
    // of its own functions a new one are allowed. The é in the wide source counts as 2 because Lua
    // sees its UTF-8 bytes.
    ASSERT_EQ(Run(LR"(
        assert(("abc"):rep(2) == "abcabc" and string.rep("", 1e12) == "")
        assert(math.floor(2.5) == 2 and table.concat({1, 2}, ",") == "1,2")
        assert(type(os.time()) == "number" and type(os.clock()) == "number")
        assert(type(os.date("%Y")) == "string")
        local f = assert(loadstring("return 1 + x", "chunk"))
        x = 2
        assert(f() == 3)
        assert(select(2, xpcall(function() error("e", 0) end, function(m) return m .. "!" end)) == "e!")
        local co = coroutine.wrap(function() coroutine.yield(1) end)
        assert(co() == 1)
        assert(getfenv(1) == _G and getfenv() == _G)
        local env = {quelm_setSceneVariable = quelm_setSceneVariable}
        setfenv(function() end, env)
        print("printed to the log")
        local s = "é"
        assert(#s == 2)
        quelm_setSceneVariable("verdict", "pass")
    )"), 1);
    EXPECT_EQ(m_scene->Variable(L"verdict"), L"pass");
}

TEST_F(KRT_ScriptEngineTest, SendMessageGoesOnlyToAllowedCollectors) {
    AddWindow(3, 64, 64, 1);
    // The list is separated by spaces, and the double space shows that an empty entry between two
    // of them does no harm.
    KRTConfig::getSingleton().SetCollectorAllowList(L"http://a.example/c  http://b.example/c");
    // The order of the names doesn't matter, but the whole list must be allowed: in the next check
    // one unknown collector is enough to refuse both. An empty list is refused as well.
    EXPECT_TRUE(KRTConfig::IsCollectorListAllowed(L"http://b.example/c http://a.example/c"));
    EXPECT_FALSE(KRTConfig::IsCollectorListAllowed(L"http://a.example/c http://evil.example/"));
    EXPECT_FALSE(KRTConfig::IsCollectorListAllowed(L""));
    // A refused collector isn't a script error, so the run still returns 1. The refusal shows up
    // as a record in the error history.
    ASSERT_EQ(Run(L"quelm_sendMessage('http://evil.example/', 'usage')"), 1);
    const auto records = Drain(&KRT_Engine::GetLastErrorFront, &KRT_Engine::PopLastErrorHistory);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], LR"({"StatusCode":"222","LogString":"Send Failed"})");
    ASSERT_EQ(Run(L"quelm_sendMessage('http://a.example/c', 'usage')"), 1);
    // Drain emptied the history above, so an empty history here means that the allowed send added
    // no error.
    EXPECT_TRUE(m_engine->IsLastErrorHistoryEmpty());
}

// What a script stores through a host function has bounds in count and bytes. A call past
// one fails as the script's error (which its pcall sees) and stores nothing; the rest of
// the script runs on. (The script hands the host far more text than one handler's
// instructions pay for: the limits here are the stores', not the time's.)
TEST_F(KRT_ScriptEngineTest, StoresPastTheirBoundsFailAsScriptErrors) {
    m_scripts->SetInstructionLimit(1'000'000'000);
    // Raised together with the instruction limit, so that neither stops this long script before a
    // store's own bound does.
    m_scripts->SetTimeLimit(std::chrono::minutes(5));
    AddWindow(3, 64, 64, 1);
    Show(3, 0, 7, 1);
    Commit();
    // A real instance in place of the recording double, because the bounds of its own variable
    // store are being tested. It is put on a viewport so that quelm_setVariable has a channel to
    // write to.
    auto instance = std::make_shared<KRT_SceneInstance>(std::make_shared<KRT_Scene>(), 12, 0);
    m_engine->GetViewport(3, 0)->SetPlayableObject(0, instance);
    // The delimiter lua is needed because the text contains )" itself, which would end a plain raw
    // string. With 4 bytes per wide character, 700000 characters take 2.8 MB: two fit in 8388608
    // bytes, three need 8.4 MB and don't. The names t1 to t3 and n4 to n4096 make 3 + 4093 = 4096,
    // so "one more" fails by count, while n4 can still be replaced because no name is added.
    const wchar_t* const script = LR"lua(
        local function refused(expected, f, ...)
            local ok, message = pcall(f, ...)
            assert(not ok, "stored")
            assert(message:find(expected, 1, true), message)
        end
        local sceneFull = "quelm_setSceneVariable: the scene's variables are full " ..
                          "(at most 4096 names and 8388608 bytes)"
        local channelFull = "quelm_setVariable: the channel's variables are full " ..
                            "(at most 4096 names and 8388608 bytes)"
        local tooLong = "quelm_callHostScript: a text longer than 16384 characters"
        -- 8 MiB as wide text, with its name more than a store holds: refused unconverted
        local whole = string.rep("v", 2 * 1024 * 1024)
        refused(sceneFull, quelm_setSceneVariable, "whole", whole)
        refused(channelFull, quelm_setVariable, "whole", whole)
        assert(quelm_getSceneVariable("whole") == "" and quelm_getVariable("whole") == "")
        -- a third of 2.8 MB does not fit beside the first two
        local third = string.rep("t", 700000)
        quelm_setSceneVariable("t1", third) quelm_setSceneVariable("t2", third)
        refused(sceneFull, quelm_setSceneVariable, "t3", third)
        quelm_setVariable("t1", third) quelm_setVariable("t2", third)
        refused(channelFull, quelm_setVariable, "t3", third)
        -- replacing a value gives its bytes back
        quelm_setSceneVariable("t2", "") quelm_setSceneVariable("t3", third)
        quelm_setVariable("t2", "") quelm_setVariable("t3", third)
        assert(quelm_getSceneVariable("t3") == third and quelm_getVariable("t3") == third)
        -- 4096 names
        for i = 4, 4096 do quelm_setSceneVariable("n" .. i, "") end
        refused(sceneFull, quelm_setSceneVariable, "one more", "")
        quelm_setSceneVariable("n4", "replaced")
        assert(quelm_getSceneVariable("n4") == "replaced")
        -- page-function texts are counted in characters
        quelm_callHostScript("page", string.rep("\195\169", 16384))
        refused(tooLong, quelm_callHostScript, "page", string.rep("p", 16385))
        refused(tooLong, quelm_callHostScript, string.rep("f", 16385), "x")
        quelm_setSceneVariable("n5", "pass")
    )lua";
    ASSERT_EQ(Run(script, instance), 1);
    EXPECT_EQ(instance->GetSceneVariableValue(L"n5"), L"pass");
    EXPECT_EQ(instance->GetSceneVariableValue(L"one more"), L"");
    // The script replaced t2 with an empty text to make room for t3, and the channel holds that
    // replacement.
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"t2"), L"");
    const auto calls =
        Drain(&KRT_Engine::GetJScriptCallByLuaFront, &KRT_Engine::PopJScriptCallByLuaHistory);
    // The two refused calls posted nothing; the one record is the accepted call.
    ASSERT_EQ(calls.size(), 1u);
    // The accepted text is 32768 bytes in UTF-8 but 16384 characters, exactly at the bound, and
    // arrives whole.
    EXPECT_EQ(calls[0],
              L"{\"FunctionName\":\"page\",\"Param\":\"" + std::wstring(16384, L'\u00e9') + L"\"}");
}

TEST_F(KRT_ScriptEngineTest, ScriptTagsRunForTheViewportOfTheirObject) {
    PutOnViewports(1);
    // The object must carry its window and viewport, since CallLuaScript gets no station or
    // channel and has to find them through the object.
    m_scene->SetHwnd(3);
    m_scene->SetViewportId(0);
    // CallLuaScript loads the text and then calls its OnMouseMove, so a tag needs no event of its
    // own. The variable seed was not set and reads as "", which makes the result "!".
    m_engine->CallLuaScript(
        LR"(function OnMouseMove() quelm_setVariable("tag", quelm_getVariable("seed") .. "!") end)",
        m_scene);
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"tag"), L"!");
    m_scene->SetViewportId(5); // no such viewport: nothing runs
    m_engine->CallLuaScript(LR"(function OnMouseMove() quelm_setVariable("tag", "x") end)", m_scene);
    // Still the value from the first tag: had the second one run, it would be "x".
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"tag"), L"!");
}

// A real scene instance whose director passes a script tag while the frame advances it: the
// script comes back into the same instance (starting another director) and writes a variable
// for the viewport the instance is shown on.
TEST_F(KRT_ScriptEngineTest, AScriptTagOfARealDirectorDrivesItsOwnScene) {
    using director_test::FakeChannel;
    using director_test::MakeDirector;
    AddWindow(3, 64, 64, 1);
    Show(3, 0, 7, 1);
    Commit();
    auto root = MakeDirector(L"R");
    auto first = MakeDirector(L"A");
    auto second = MakeDirector(L"T");
    for (const auto& director : {root, first, second})
        director->AddChannel(std::make_shared<FakeChannel>(10.0f));
    // The tag sits at 0.5 and fires in both directions, so the single update of 1.0 below passes
    // it. Its script starts T and reads A's time while A is still being advanced.
    first->AddStopTag(KRT_StopTag(
        L"go", KRT_StopTag::KRT_TAG_SCRIPT, 0.5f, 0.0f, KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS,
        LR"(function OnMouseMove()
                quelm_startDirector("T")
                quelm_setVariable("tag", "passed " .. type(quelm_getDirectorTime("A")))
            end)"));
    ASSERT_TRUE(root->SetChild(first));
    ASSERT_TRUE(root->SetNext(second));
    // Called once the channels, the child and the next director are in place, so that the
    // calculation covers the finished tree.
    root->CalculateTimeFrame();
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetDefaultDirector(root);
    auto instance = std::make_shared<KRT_SceneInstance>(scene, 7, 1234);
    // The instance is added first and then taken on air on channel 7/1, which gives the script's
    // quelm_setVariable a place to write to.
    ASSERT_EQ(m_engine->AddPlayableObject(instance, true), 1);
    ASSERT_EQ(m_engine->TakeIn(7, 1, 0, instance), 1);

    instance->Start(L"A");
    // T must be inactive before the update; otherwise its being active afterwards wouldn't show
    // that the script started it.
    EXPECT_FALSE(instance->IsDirectorActive(L"T"));
    instance->Update(1.0f);
    EXPECT_TRUE(instance->IsDirectorActive(L"T"));
    // The text also proves that quelm_getDirectorTime gave a number from inside the update of the
    // very director it asks about.
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"tag"), L"passed number");
}

} // namespace

} // namespace KRT_ScriptEngine_test
