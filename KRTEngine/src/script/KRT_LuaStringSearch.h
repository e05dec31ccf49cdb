#pragma once
// string.find, string.match, string.gmatch and string.gsub for scene scripts: Lua 5.1's
// behaviour on the bounded matcher of KRT_LuaPatternMatcher, with every match step charged
// to the script's instruction budget. A pattern the matcher refuses is a script error.
struct lua_State;

namespace lua_string_search {

// Sets the four functions in the table at index.
void Register(lua_State* L, int index);

} // namespace lua_string_search
