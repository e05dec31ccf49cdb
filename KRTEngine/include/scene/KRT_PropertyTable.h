#pragma once
// What a property code binds on each kind of object: the type and number of values at
// the address GetDataPointer hands out. A channel may only write through a binding whose
// type matches its own and whose width covers its frame size.
#include "import/KRT_Token.h"

#include <cstdint>
#include <optional>

enum class KRT_ValueKind : uint8_t {
    Float, // 32-bit float
    Int32,
    UInt32,
    UInt16,
    Bool,   // one byte
    Word32, // a 32-bit parameter whose meaning belongs to the text effect
};

struct KRT_PropertyField {
    KRT_ValueKind kind;
    uint8_t count; // consecutive values at the bound address
};

// Codes that bind no field but are still meaningful.
constexpr uint32_t KRT_CODE_WHOLE_OBJECT = 149;
constexpr uint32_t KRT_CODE_GEOMETRY_FIRST = 38;
constexpr uint32_t KRT_CODE_GEOMETRY_LAST = 41;

// The field a code binds on an object of this kind, or nothing when it binds none.
std::optional<KRT_PropertyField> GetPropertyField(KRT_TOKEN token, uint32_t code);
