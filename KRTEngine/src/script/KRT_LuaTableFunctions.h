#pragma once
// The table functions whose loops in C a script sizes: unpack, table.insert, table.remove,
// table.sort and table.maxn, with Lua 5.1's results but work bounded by the script's budget.
// Lua 5.1's own unpack overruns the stack on a range whose length overflows; its insert and
// remove shift as many elements as the position is far from the end, and the length of a
// sparse table can be in the hundreds of millions; its quicksort takes quadratic time on
// inputs made for it, and each of its comparisons of two texts costs as much as the bytes
// they share (a C call per zero byte); its maxn walks the whole table. These check the range,
// charge the shifts, the comparisons and the walk, look at the time while they shift, and
// sort by heapsort.
struct lua_State;

namespace lua_table_functions {

int Unpack(lua_State* L);
int Insert(lua_State* L);
int Remove(lua_State* L);
int Sort(lua_State* L);
int Maxn(lua_State* L);

} // namespace lua_table_functions
