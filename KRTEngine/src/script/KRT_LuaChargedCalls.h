#pragma once
// Every C function a scene script can call runs through a charged wrapper: the library
// functions, the host functions and the functions they hand out (the iterators of pairs and
// ipairs, coroutine.wrap's function). The wrapper charges the script's instruction budget one
// instruction per call, one more per kValuesPerStep values passed and returned, and what the
// function's cost rule says its work grows with; every charge looks whether the time is up
// (KRT_LuaBudget.h). So a loop in C that calls functions (table.sort, table.foreachi,
// string.gsub, an error handler) is charged per call, whatever it calls.
//
// The wrapper calls the function in its own frame, as Lua would have: error messages name
// the function as Lua 5.1 names it, and a yield passes through. The function's upvalues come
// first in the wrapper's closure (C functions among them charged in turn), so it finds them
// where it expects them; the rule comes after them.
#include <cstdint>

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace lua_charged {

constexpr uint64_t kValuesPerStep = 16;
// A host function's work in the engine, in instructions: per call (places looked up, records
// written, a log line: tens of microseconds), and per byte of text it is given (converted,
// escaped into records, logged) or returns (converted).
constexpr uint64_t kHostStepsPerCall = 1024;
constexpr uint64_t kHostStepsPerByteGiven = 16;
constexpr uint64_t kHostStepsPerByteReturned = 1;
// os.date calls the system's strftime for each conversion of its format.
constexpr uint64_t kDateStepsPerFormatByte = 16;
// At most this many upvalues in a function that is charged.
constexpr int kMostUpvalues = 3;

// What a function's work grows with, beyond the call and its values (bytes are charged at the
// rates of KRT_LuaBudget.h).
enum class Cost : unsigned char {
    kCall,          // nothing: its work is fixed, or the function charges it itself
    kReadsTexts,    // each byte of its text arguments, before it runs (upper, tonumber)
    kMakesTexts,    // each byte of the texts it returns (sub, char)
    kFormat,        // string.format: its format before, its result after
    kConcat,        // table.concat: each position of its range and each byte of its result
    kErrorMessage,  // error: the message it raises (its first argument)
    kAssertMessage, // assert: the message it raises when its first argument is false
    kDate,          // os.date: its format (kDateStepsPerFormatByte a byte), then its result
    kHost,          // a host function: per call, per byte of text given and returned
};

// Pops the count values on the stack's top and pushes a charged C closure of the function
// that has them as its upvalues.
void PushClosure(lua_State* L, lua_CFunction function, int upvalues, Cost cost);
// Pushes the C function at index charged by the rule, with its upvalues.
void PushCharged(lua_State* L, int index, Cost cost);
// Whether the value at index is a charged function.
bool IsCharged(lua_State* L, int index);

} // namespace lua_charged
