// Load runs inside scripts and the host's protected steps and leaves by Lua errors: it keeps
// no C++ object with a destructor alive. The reader runs inside the compiler, which catches
// Lua errors as its own: it never raises, it ends the text early and the stop comes after.
#include "KRT_LuaChunkLoader.h"

#include "KRT_LuaBudget.h"

#include <lua.hpp>

namespace lua_chunk {

namespace {

constexpr uint64_t kStepsPerByte = 1;

struct Pieces {
    lua_State* L;
    const char* next;
    size_t left;
    bool outOfTime;
};

const char* ReadPiece(lua_State*, void* data, size_t* size) {
    Pieces& pieces = *static_cast<Pieces*>(data);
    if (pieces.left == 0 || lua_budget::OutOfTime(pieces.L)) {
        pieces.outOfTime = pieces.left != 0;
        *size = 0;
        return nullptr;
    }
    const char* piece = pieces.next;
    *size = pieces.left < kPieceBytes ? pieces.left : kPieceBytes;
    pieces.next += *size;
    pieces.left -= *size;
    return piece;
}

} // namespace

int Load(lua_State* L, const char* text, size_t length, const char* chunkName) {
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushstring(L, kBinaryRefused);
        return LUA_ERRSYNTAX;
    }
    lua_budget::Charge(L, static_cast<uint64_t>(length) * kStepsPerByte);
    Pieces pieces{L, text, length, false};
    const int status = lua_load(L, ReadPiece, &pieces, chunkName);
    if (pieces.outOfTime)
        lua_budget::CheckTime(L);
    return status;
}

} // namespace lua_chunk
