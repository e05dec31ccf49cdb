// The functions that scene scripts get in place of Lua's own (pattern matching, unpack,
// table.insert, table.sort, table.maxn, xpcall, coroutine.wrap, load) and those they get
// charged for their work answer as Lua 5.1 does, errors named after the function as Lua
// names them: one Lua program runs in a scene and on the lua5.1 interpreter, and every
// result (values and errors) must be the same.
#include "EngineTest.h"
#include "PythonOracle.h"
#include "SceneScriptDoubles.h"

#include "script/KRT_ScriptEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_ScriptLibraryOracle_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;

namespace {

// Writes one line per call: a label and the call's results (or its error), in hexadecimal
// for strings, to the scene variable "out". Nothing in the reporting itself matches a pattern.
const char* const kProgram = R"LUA(
local out = {}
local function hex(s)
    local t = {}
    for i = 1, #s do t[i] = string.format("%02x", string.byte(s, i)) end
    return table.concat(t)
end
local function ser(...)
    local parts = {}
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        local kind = type(v)
        if kind == "string" then parts[i] = "s" .. hex(v)
        elseif kind == "number" or kind == "boolean" or kind == "nil" then
            parts[i] = string.sub(kind, 1, 1) .. tostring(v)
        else parts[i] = kind end
    end
    return table.concat(parts, ",")
end
local function try(label, f, ...) out[#out + 1] = label .. "=" .. ser(pcall(f, ...)) end

local cases = {
    {"hello world", "o w"}, {"hello world", "o", 6}, {"hello", "l+"}, {"hello", "l*"},
    {"hello", "l-"}, {"hello", "x?h"}, {"  key = value  ", "^%s*(%w+)%s*=%s*(%w+)%s*$"},
    {"THE (quick) fox", "%((%a+)%)"}, {"f(a(b)c)d", "%b()"}, {"f(a(b)c", "%b()"},
    {"THE (quick) fox", "%f[%a]%a+"}, {"THE (quick) fox", "%f[%A]"}, {"hello", "()ll()"},
    {"abcabc", "(a)(b)(c)%1%2%3"}, {"x = 1, y = 22", "(%w+) = (%d+)"}, {"", ""}, {"abc", ""},
    {"abc", "", 10}, {"abc", "b", -1}, {"abc", "b", -10}, {"abc", "b", 1.9}, {"abc", "^b"},
    {"abc", "^a"}, {"abc", "c$"}, {"a$c", "$c"}, {"ab$", "b$"}, {"a.b", "%."}, {"a.b", "."},
    {"a+b", "[+-]"}, {"a]b", "[]]"}, {"a^b", "[]^]"}, {"a-b", "[a-]"}, {"a-b", "[%a-]"},
    {"aXb", "[^%l]"}, {"0x1F", "%x+"}, {"tab\there", "%c"}, {"a\0b", "%z"}, {"a\0b", "[%z]"},
    {"a\0b", "\0b"}, {"a\0b", "a\0."}, {"punct!?", "%p+"}, {"MiXeD", "%u%l"}, {"MiXeD", "%U+"},
    {"12ab34", "%D+"}, {"one two", "%S+"}, {"one two", "%W"}, {"aaa", "a-b"}, {"aaab", "a-b"},
    {"aaa", "^a-$"}, {"[[x]]", "%[%[(.-)%]%]"}, {"abc", "((a)(b))"}, {"abc", "(a"},
    {"abc", "a)"}, {"abc", ")"}, {"abc", "%"}, {"abc", "[a"}, {"abc", "[a-"}, {"abc", "[%"},
    {"abc", "%1"}, {"abc", "(a)%2"}, {"abc", "(a%1)"}, {"abc", "%b"}, {"abc", "%ba"},
    {"abc", "%f"}, {"abc", "%fx"}, {"abc", "%g"}, {"\195\169 \195\188", "[\128-\255]+"},
    {"x", "[%]"}, {"a%b", "%%"}, {"hello", ".-l"}, {"hello", ".-l$"}, {"aaa", "a?a?a?aaa"},
    {"key=val;k2=v2", "(%w+)=(%w+)"}, {"abc", "()", 2}, {"abc", "%w*", 4}, {"a,b,,c", "([^,]*)"},
    {"  trim  ", "^%s*(.-)%s*$"}, {"x1y22z333", "%d+"}, {"aaa", "(a*(.))%w(%s*)"},
    {"hello", "(h)(e)(l)(l)(o)"}, {"abab", "(ab)%1"}, {"a(b", "%("}, {"date 2024-01-31", "(%d+)-(%d+)-(%d+)"},
    {"abc", "[b-a]"}, {"abc", "[c-c]"}, {"a-z", "[a%-z]+"}, {"THE END", "%f[%w]%w+%f[%W]"},
    {"aaa", "a*?"}, {"ab", "a+-"}, {"**", "%*+"}, {"x", "[^]"}, {"x]", "[^]]"},
}
for i, c in ipairs(cases) do
    local s, p, init = c[1], c[2], c[3]
    try(i .. " find", string.find, s, p, init)
    try(i .. " find plain", string.find, s, p, init, true)
    try(i .. " match", string.match, s, p, init)
    try(i .. " gsub", string.gsub, s, p, "<%0|%1>")
    try(i .. " gmatch", function()
        local found = {}
        for a, b in string.gmatch(s, p) do found[#found + 1] = ser(a, b) end
        return table.concat(found, ";")
    end)
end

try("gsub function", string.gsub, "hello world", "%w+", function(w) return string.upper(w) end)
try("gsub function false", string.gsub, "hello world", "%w+",
    function(w) if w == "world" then return false end return 7 end)
try("gsub function table", string.gsub, "a", "a", function() return {} end)
try("gsub table", string.gsub, "$name is $age", "%$(%w+)", {name = "Ann", age = 7})
try("gsub table bad", string.gsub, "$name", "%$(%w+)", {name = {}})
try("gsub table meta", string.gsub, "ab", "%w",
    setmetatable({}, {__index = function(t, k) return k .. k end}))
try("gsub max", string.gsub, "aaaa", "a", "b", 2)
try("gsub max fraction", string.gsub, "aaaa", "a", "b", 2.7)
try("gsub max negative", string.gsub, "aaaa", "a", "b", -1)
try("gsub empty", string.gsub, "abc", "", "-")
try("gsub anchored", string.gsub, "aaa", "^a", "b")
try("gsub anchored empty", string.gsub, "hello", "^", "J")
try("gsub percent", string.gsub, "abc", "b", "%%%x%")
try("gsub positions", string.gsub, "abc", "()b()", "%1-%2")
try("gsub number", string.gsub, "abc", "b", 42)
try("gsub boolean", string.gsub, "abc", "b", true)
try("gsub no replacement", string.gsub, "abc", "b")
try("gsub capture index", string.gsub, "abc", "(b)", "%2")
try("gsub unfinished", string.gsub, "abc", "(b", "x")
try("gsub nested", string.gsub, "a b", "%w", function(w) return (string.gsub(w, "%w", "%0%0")) end)
try("find numbers", string.find, 12345, 34)
try("find no pattern", string.find, "abc")
try("methods", function() return ("x=1"):match("(%w)=(%d)") end)
try("gmatch anchor", function()
    local r = {} for w in string.gmatch("^a^a", "^a") do r[#r + 1] = w end return table.concat(r, ",") end)
try("gmatch resumes", function()
    local it = string.gmatch("one two three", "%a+")
    return it(), it(), it(), it()
end)

local function list(t, n)
    local r = {}
    for i = 1, n or #t do r[i] = ser(t[i]) end
    return table.concat(r, " ")
end
for _, position in ipairs({1, 2, 4, 5, 9, 0, -1}) do
    try("insert " .. position, function()
        local t = {"a", "b", "c", "d"}
        table.insert(t, position, "x")
        return list(t, 10), t[0], t[-1], t[-2]
    end)
end
for _, position in ipairs({1, 2, 4, 5, 0, -1}) do
    try("remove " .. position, function()
        local t = {"a", "b", "c", "d"}
        local removed = table.remove(t, position)
        return removed, list(t, 6)
    end)
end
try("remove last", function() local t = {1, 2, 3} return table.remove(t), list(t) end)
try("remove empty", function() local t = {} return table.remove(t), #t end)
try("remove not a table", table.remove, "x")
try("insert at the end", function() local t = {1, 2} table.insert(t, 3) return list(t) end)
try("insert too many", table.insert, {}, 1, 2, 3)
try("insert too few", table.insert, {})
try("insert not a table", table.insert, "x", 1)
try("insert fraction", function() local t = {1, 2} table.insert(t, 1.9, "x") return list(t) end)
for _, range in ipairs({{}, {2}, {2, 3}, {3, 2}, {-1, 1}, {1, 5}, {0, 0}, {2.5, 3.5}}) do
    try("unpack " .. table.concat(range, ":"), unpack, {"a", "b", "c"}, range[1], range[2])
end
try("unpack nil", unpack, {"a", "b"}, nil, nil)
try("unpack not a table", unpack, "abc")

local inputs = {
    {3, 1, 2}, {5, 4, 3, 2, 1, 0, -1}, {"b", "a", "c", "B", "aa"}, {}, {1}, {2, 2, 1, 1},
    {1.5, -2, 1e10, 0, -0.5},
}
local big = {}
local seed = 7
for i = 1, 500 do seed = (seed * 1103515245 + 12345) % 2147483648 big[i] = seed % 1000 end
inputs[#inputs + 1] = big
for i, t in ipairs(inputs) do
    local copy = {unpack(t)}
    try("sort " .. i, function() table.sort(t) return list(t) end)
    try("sort down " .. i, function()
        table.sort(copy, function(a, b) return a > b end) return list(copy) end)
end
try("sort lessthan", function()
    local meta = {__lt = function(a, b) return a.v < b.v end}
    local t = {}
    for i, v in ipairs({4, 2, 9, 1}) do t[i] = setmetatable({v = v}, meta) end
    table.sort(t)
    return t[1].v, t[2].v, t[3].v, t[4].v
end)
try("sort mixed", function() return (pcall(table.sort, {1, "x", 2})) end)
try("sort bad order", table.sort, {1, 2}, 3)
try("sort not a table", table.sort, "x")
try("sort order error", table.sort, {1, 2, 3}, function() error("no", 0) end)

-- xpcall with handlers that fail, and errors named by the function that raised them (called
-- from Lua code, not as a tail call, so that Lua can name them).
try("xpcall handler raises", xpcall, function() error("x") end, function(e) error("y") end)
try("xpcall handler not a function", xpcall, function() error("x") end, 42)
try("xpcall handler nil", xpcall, function() error("x") end, nil)
try("xpcall fine with a bad handler", xpcall, function() return 1, 2 end, 42)
try("xpcall handler fails twice", function()
    local n = 0
    return xpcall(function() error("x", 0) end,
                  function(e) n = n + 1 if n < 3 then error(e .. n, 0) end return e .. "!" end)
end)
try("xpcall handler", xpcall, function() error("x", 0) end, function(e) return e .. "!", 2 end)
try("xpcall handler of a table", xpcall, function() error({}) end, type)
try("xpcall handler without results", xpcall, error, function() end)
try("xpcall without a handler", function() local r = xpcall(print) return r end)
try("name upper", function() local r = string.upper() return r end)
try("name rep", function() local r = ("x"):rep() return r end)
try("name floor", function() local r = math.floor("x") return r end)
try("name concat", function() local r = table.concat({{}}) return r end)
try("name tonumber", function() local r = tonumber() return r end)
try("name setmetatable", function() local r = setmetatable(1) return r end)
try("name byte", function() local r = ("x"):byte({}) return r end)
try("name format", function() local r = string.format("%d", "x") return r end)
try("name date", function() local r = os.date({}) return r end)
try("name pairs", function() local r = pairs(1) return r end)
try("wrap", function()
    local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    return f(1), f(5)
end)
try("wrap dead", function() local f = coroutine.wrap(function() end) f() local r = f() return r end)
try("wrap error", function()
    local f = coroutine.wrap(function() error("inside", 0) end) local r = f() return r end)
try("wrap error object", function()
    local f = coroutine.wrap(function() error({}) end) local r = f() return r end)
try("wrap a C function", function() local r = coroutine.wrap(print) return r end)
try("resume not a coroutine", function() local r = coroutine.resume(1) return r end)
try("resume dead", function()
    local co = coroutine.create(function() return 1 end)
    return coroutine.resume(co), coroutine.resume(co)
end)
try("resume itself", function()
    local co
    co = coroutine.create(function() return coroutine.resume(co) end)
    return coroutine.resume(co)
end)
try("status", function()
    local co = coroutine.create(function() coroutine.yield() end)
    local before = coroutine.status(co)
    coroutine.resume(co)
    return before, coroutine.status(co)
end)
try("pairs", function() local n = 0 for k, v in pairs({a = 1, b = 2}) do n = n + v end return n end)
try("ipairs", function() local n = 0 for i, v in ipairs({4, 5, 6}) do n = n + i * v end return n end)
try("maxn", table.maxn, {1, 2, [10] = 3, [12.5] = 1, x = 1, [-3] = 2})
try("maxn negative", table.maxn, {[-1] = 1})
try("maxn not a table", function() local r = table.maxn(1) return r end)
try("load pieces", function()
    local parts, i = {"return ", "4", "2"}, 0
    return load(function() i = i + 1 return parts[i] end)()
end)
try("loadstring", function() return loadstring("return 1 + 1")() end)
try("loadstring syntax", loadstring, "x = = 1")
try("loadstring named", loadstring, "x = = 1", "=chunk")
try("foreachi", function()
    local r = {} table.foreachi({"a", "b"}, function(i, v) r[#r + 1] = i .. v end)
    return table.concat(r)
end)
try("sort of texts with zero bytes", function()
    local t = {"a\0b", "a\0a", "a", "a\0", "\0", ""} table.sort(t) return list(t) end)

try("rep", string.rep, "ab", 3)
try("rep none", string.rep, "ab", 0)
try("rep negative", string.rep, "ab", -2)
try("rep empty", string.rep, "", 5)
try("rep fraction", string.rep, "ab", 2.9)

quelm_setSceneVariable("out", table.concat(out, "\n"))
)LUA";

// Splits a text at each newline so that two outputs can be compared call by call. Empty lines in
// the middle are kept, because dropping one would shift every later index; a newline at the very
// end adds no further element. "a\n\nb\n" gives "a", "" and "b", and an empty text gives an empty
// vector, which the caller has to rule out itself since two empty vectors compare as equal.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The read itself is the loop condition, so a failed read at the end adds nothing. A last
    // piece without a newline still counts: with "a\nb" the second read meets the end of the text
    // but has taken "b", so it succeeds. The Lua program depends on this, since table.concat puts
    // newlines between its lines and none after the last.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Adds nothing to EngineTest and gives the tests their suite name. No instruction, memory or time
// limit is set here, so the program runs under whatever limits the engine has at that point. A
// heavy case added to it, such as a much longer list to sort, counts toward those limits and could
// end the whole run instead of failing one line.
class KRT_ScriptLibraryOracle : public EngineTest {};

// Runs the one program twice and compares the texts it builds. Each try() call passes its function
// through pcall and appends one line, so an error becomes data like any other result: try("rep",
// string.rep, "ab", 3) yields "rep=btrue,s616261626162". Strings go out as hexadecimal, so a
// newline or zero byte in a result cannot break the line structure. Tables and functions appear as
// their type name alone, because tostring would add an address that differs between runs. A new
// case needs a label without newlines, a result that does not depend on the order of pairs, and a
// place before the final call.
TEST_F(KRT_ScriptLibraryOracle, PatternAndTableFunctionsAnswerAsLua51Does) {
    // The program gets the scene script's chunk name there too, so that error positions
    // read alike.
    const std::string expected = quelm::test::RunOracleProgram(
        "lua5.1", "oracle.lua",
        "function quelm_setSceneVariable(name, value) io.write(value) end\n"
        "assert(loadstring(io.read('*a'), 'line'))()\n",
        kProgram);
    // The test keeps its own shared pointer to the scene, since the result is read back from this
    // object after the script has ended. It is a new instance, so "out" can hold nothing left by
    // an earlier run.
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(11);
    // Building the string from a plain pointer stops at the first zero byte, yet the program
    // arrives whole: in a raw literal an escape such as \0 stays as a backslash and a digit, which
    // Lua decodes later. The named copy also gives the wide string below a begin and an end from
    // the same object.
    const std::string program = kProgram;
    // The program is pure ASCII, with other bytes written as escapes like \195, so widening it
    // character by character changes nothing. Storing "out" is the program's last statement: a run
    // that breaks off earlier leaves no partial results to compare, which is why anything but 1
    // ends the test here.
    ASSERT_EQ(KRT_ScriptEngine::getSingleton().ExecuteScript(
                  std::wstring(program.begin(), program.end()), scene, 7, 1),
              1);
    // Narrowing the result character by character would lose anything beyond one byte. It loses
    // nothing here because the labels, type names, numbers and hexadecimal digits are all ASCII. A
    // label with other characters would break this, while a string result may hold any bytes, as
    // ser() has already encoded them.
    const std::wstring wide = scene->Variable(L"out");
    const std::vector<std::string> ours = Lines(std::string(wide.begin(), wide.end()));
    // Both texts go through the same splitter, so a newline at the end of just one of them makes
    // no difference.
    const std::vector<std::string> theirs = Lines(expected);
    // Guards against a comparison of nothing: with an empty answer from the interpreter and an
    // empty one from the scene, the sizes would match and the loop would check no line. The 92
    // entries of the pattern table give five lines each, 460 in all, so passing 500 also takes
    // results from the cases after it.
    ASSERT_GT(theirs.size(), 500u);
    // This has to end the test on a mismatch, because the loop uses one index for both vectors and
    // would read past the end of the shorter one.
    ASSERT_EQ(ours.size(), theirs.size());
    // Lines pair up by position, as both sides make the same calls in the same order. A difference
    // does not stop the loop, so one run lists all the calls that disagree, and the label at the
    // start of each line tells which call it was.
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]);
}

} // namespace

} // namespace KRT_ScriptLibraryOracle_test
