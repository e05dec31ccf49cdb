#pragma once
// Compiles scene scripts and the texts they hand to loadstring and load. Lua's compiler
// takes tens of nanoseconds a byte and a text can be as long as the memory limit allows, so
// the text is charged before it is compiled (one instruction a byte) and the compiler reads
// it in pieces, looking at the time between them. Binary chunks are refused.
#include <cstddef>

struct lua_State;

namespace lua_chunk {

constexpr size_t kPieceBytes = size_t{64} << 10;
constexpr const char* kBinaryRefused = "binary chunks are not accepted";

// As luaL_loadbuffer: pushes the compiled function and answers 0, or pushes the message and
// answers the error status. Stops the script (a Lua error) past its limits.
int Load(lua_State* L, const char* text, size_t length, const char* chunkName);

} // namespace lua_chunk
